// The R functions' way into the pipeline: R's matrices into its requests,
// its outcomes into lists. A problem becomes an R error (cpp11 turns the
// C++ exception into one); the notes become warnings in the R code.
#include <cpp11.hpp>

#include <R_ext/Utils.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "job/partition_job.h"
#include "job/rda_job.h"
#include "job/scan_file.h"
#include "job/scores_job.h"
#include "job/seed.h"
#include "job/selection_job.h"
#include "job/storage.h"
#include "job/vegan_scores.h"
#include "report/biplot_geometry.h"
#include "table/site_names.h"

using namespace species_scores;

namespace {

// A count above zero is used as given, and zero or less asks for the machine's own number.
// hardware_concurrency() may return 0 where it cannot tell, so the maximum with 1 keeps the result
// positive: 4 gives 4, 0 gives 8 on a machine with 8 hardware threads, and 1 where the number is
// unknown.
int threads_of(int threads)
{
    return threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Being noreturn, this lets a caller such as take() go straight on with the success case after it.
// The exception unwinds the C++ stack, so storage and requests held by the caller are freed before
// R sees the error.
[[noreturn]] void raise(const Problem& problem) { throw std::runtime_error(problem.message()); }

// Unwraps a pipeline result: the value if there is one, else the Problem thrown through raise().
// The variant comes in by value and the T is moved out of it, which is what lets a move-only type
// such as the storage's unique_ptr pass through. A caller with a named variant has to std::move it
// in and must not read it afterwards.
template <class T> T take(std::variant<T, Problem> made)
{
    if (const auto* problem = std::get_if<Problem>(&made))
        raise(*problem);
    return std::move(std::get<T>(made));
}

// R packs a matrix's columns one after another, while the storage starts a column each `ld`
// doubles, so the copy goes column by column. With 3 rows and ld 4, column 1 is read from offset 3
// and written at offset 4. `ld` must be at least the number of rows, the target must hold
// `columns` such columns, and the padding below the rows is left as it was.
void copy_in(const cpp11::doubles_matrix<>& from, double* to, int ld)
{
    const int rows = from.nrow(), columns = from.ncol();
    const double* data = REAL(from.data());
    // The column index is widened before it is multiplied, because an offset can pass the range of
    // int: column 50000 of a table with 50000 rows starts at 2500000000, beyond 2147483647.
    for (int c = 0; c < columns; ++c)
        std::copy_n(data + static_cast<std::size_t>(c) * rows, rows, to + static_cast<std::size_t>(c) * ld);
}

// The reverse of copy_in: columns `ld` apart are packed into a new R matrix and the padding is
// dropped. With `columns` 0 the loop does not run and `from` is not read, so the data() of an
// empty vector may be passed. The callers for wa and for an absent species table rely on that.
cpp11::writable::doubles_matrix<> copy_out(const double* from, int ld, int rows, int columns)
{
    cpp11::writable::doubles_matrix<> out(rows, columns);
    double* data = REAL(out.data());
    for (int c = 0; c < columns; ++c)
        std::copy_n(from + static_cast<std::size_t>(c) * ld, rows, data + static_cast<std::size_t>(c) * rows);
    return out;
}

// Copies the texts into R strings in the same order, so the result can be paired by position with
// columns built from the same rows.
cpp11::writable::strings strings_of(const std::vector<std::string>& texts)
{
    cpp11::writable::strings out;
    for (const std::string& text : texts)
        out.push_back(text);
    return out;
}

// How the sites may be permuted, as the R code translated permute's how():
// blocks and plots as codes (or empty), the plots' type (0 none, 1 free,
// 2 series) and the within type (0 free, 1 series, 2 grid, 3 none).
PermutationRestrictions restrictions_of(const cpp11::list& from)
{
    PermutationRestrictions r;
    r.blocks = cpp11::as_cpp<std::vector<std::int32_t>>(from["blocks"]);
    r.plots = cpp11::as_cpp<std::vector<std::int32_t>>(from["plots"]);
    // These two tables fix what R's codes mean, whatever order the enums themselves are declared
    // in. A new type has to be added here at the position of its code, and the range check below
    // widened with it.
    constexpr PlotsType plots_types[] = {PlotsType::none, PlotsType::free, PlotsType::series};
    constexpr WithinType within_types[] = {WithinType::free, WithinType::series, WithinType::grid, WithinType::none};
    const int plots_type = cpp11::as_cpp<int>(from["plots_type"]);
    const int within = cpp11::as_cpp<int>(from["within"]);
    // The check has to come before the two lookups, which index the arrays unguarded. An NA
    // integer is refused here as well, since R stores it as the smallest int and it counts as
    // below 0.
    if (plots_type < 0 || plots_type > 2 || within < 0 || within > 3)
        throw std::runtime_error("the permutation design: a plots or within type out of range");
    r.plots_type = plots_types[plots_type];
    r.plots_mirror = cpp11::as_cpp<bool>(from["plots_mirror"]);
    r.within = within_types[within];
    r.mirror = cpp11::as_cpp<bool>(from["mirror"]);
    r.rows = cpp11::as_cpp<int>(from["rows"]);
    r.cols = cpp11::as_cpp<int>(from["cols"]);
    return r;
}

// The test's request: `permutations` drawn from the seed or, given a
// matrix, its rows (a permutation each, sites from 1); by 0 model, 1
// margin, 2 terms, 3 axis (TestBy's order).
TestRequest test_of(int permutations, SEXP permutation_matrix, int by, double cutoff, SEXP restrictions,
                    const std::string& seed, int n)
{
    TestRequest test;
    // The seed is checked whether or not it is used: a seed the command
    // line would refuse is refused here too.
    const auto drawn_from = seed_from_text(seed);
    if (!drawn_from)
        throw std::runtime_error("seed: expected a whole number from 0 to 18446744073709551615, found \"" + seed +
                                 "\"");
    // Without permutations the request goes back as it was default-made. Only the seed has been
    // looked at by then: `by`, the cutoff, the restrictions and the matrix are neither checked nor
    // read.
    if (permutations <= 0)
        return test;
    test.count = permutations;
    test.seed = *drawn_from;
    // The cast below takes the number as it stands, so the range is tested first and the
    // enumerators of TestBy must keep the values 0 to 3 in the order given above.
    if (by < 0 || by > 3)
        throw std::runtime_error("by: a test out of range");
    test.by = static_cast<TestBy>(by);
    test.cutoff = cutoff;
    if (restrictions != R_NilValue)
        test.restrictions = restrictions_of(cpp11::list(restrictions));
    // With a matrix, the count and the seed set above stay in the request and from_given marks
    // that the rows are to be used. The loops read `permutations` rows and `n` columns, so the
    // caller has to pass the matrix's own number of rows and one column a site.
    if (permutation_matrix != R_NilValue) {
        const cpp11::integers_matrix<> matrix(permutation_matrix);
        test.from_given = true;
        // The given permutations are laid out row by row, the opposite of R's order, so that one
        // permutation lies in one stretch. With 3 sites, permutation 1's entry for site 2 (both
        // from 0) lands at 1 * 3 + 2 = 5. The site numbers themselves are copied unshifted and
        // still count from 1.
        test.given.resize(static_cast<std::size_t>(permutations) * static_cast<std::size_t>(n));
        for (int k = 0; k < permutations; ++k)
            for (int s = 0; s < n; ++s)
                test.given[static_cast<std::size_t>(k) * n + s] = matrix(k, s);
    }
    return test;
}

// Named scores as a matrix, a row each.
cpp11::writable::doubles_matrix<> scores_matrix(const std::vector<NamedScores>& rows, int columns)
{
    // The names are dropped here; names_of() gives them in the same order where R wants them. Each
    // row must hold at least `columns` scores, as the index is not checked. No rows at all give a
    // 0 x `columns` matrix, so R still sees the number of axes.
    cpp11::writable::doubles_matrix<> out(static_cast<int>(rows.size()), columns);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int k = 0; k < columns; ++k)
            out(static_cast<int>(i), k) = rows[i].scores[static_cast<std::size_t>(k)];
    return out;
}

// Keeps the order of the rows, so that name i belongs to row i of the matrix scores_matrix() makes
// of the same vector.
std::vector<std::string> names_of(const std::vector<NamedScores>& rows)
{
    std::vector<std::string> names;
    for (const NamedScores& row : rows)
        names.push_back(row.name);
    return names;
}

// Rows of a matrix as named scores (the names are R's to keep).
std::vector<NamedScores> rows_of(const cpp11::doubles_matrix<>& m)
{
    // The reverse of scores_matrix(), with each name left empty. A matrix with rows but no columns
    // gives that many entries with empty scores, so the number of rows survives.
    std::vector<NamedScores> rows(static_cast<std::size_t>(m.nrow()));
    for (int i = 0; i < m.nrow(); ++i)
        for (int k = 0; k < m.ncol(); ++k)
            rows[static_cast<std::size_t>(i)].scores.push_back(m(i, k));
    return rows;
}

// A packed copy in R's own order, whose leading dimension is therefore the number of rows: in a 3
// x 2 matrix, column 1 starts at index 3. Being a copy, it can be held by a request or by
// VeganScores without regard to the R object's lifetime.
std::vector<double> column_major(const cpp11::doubles_matrix<>& m)
{
    const double* data = REAL(m.data());
    return std::vector<double>(data, data + static_cast<std::size_t>(m.nrow()) * static_cast<std::size_t>(m.ncol()));
}

// vegan's scores as R matrices, a row a site, species, design column or
// factor level, a column an axis.
cpp11::writable::list vegan_list(const VeganScores& s)
{
    // The score vectors are packed, so the leading dimension passed for each is its own number of
    // rows, n for the sites and p for the species. cpp_in_scaling reads these elements back by
    // name, so a renamed element has to be renamed there and in the R code too.
    cpp11::writable::list out;
    out.push_back(cpp11::named_arg("lc") = copy_out(s.lc.data(), s.n, s.n, s.k));
    // The weighted sums may be missing from the scores. They then become an n x 0 matrix, and
    // copy_out does not touch the empty vector; with k columns it would read past its end.
    out.push_back(cpp11::named_arg("wa") = copy_out(s.wa.data(), s.n, s.n, s.wa.empty() ? 0 : s.k));
    out.push_back(cpp11::named_arg("species") = copy_out(s.species.data(), s.p, s.p, s.k));
    out.push_back(cpp11::named_arg("biplot") = scores_matrix(s.biplot, s.k));
    out.push_back(cpp11::named_arg("centroids") = scores_matrix(s.centroids, s.k));
    out.push_back(cpp11::named_arg("constant") = s.constant);
    return out;
}

// The design as R's model.matrix() made it (see cpp_species_rda).
DesignMatrix design_of(const cpp11::doubles_matrix<>& x, const cpp11::strings& column_names,
                       const cpp11::integers& assign, const cpp11::strings& labels, const cpp11::list& levels,
                       const cpp11::list& codes, int conditions, const std::vector<bool>& condition_terms)
{
    // Sites and columns are counted from the matrix itself. `assign` and `column_names` have to be
    // parallel to its columns, and `levels`, `codes` and `condition_terms` parallel to `labels`,
    // because the loops below index them by the same c and t.
    const int n = x.nrow(), q = x.ncol();
    DesignMatrix design;
    design.n = n;
    design.q = q;
    design.conditions = conditions;
    design.x.assign(REAL(x.data()), REAL(x.data()) + static_cast<std::size_t>(n) * q);
    for (int c = 0; c < q; ++c) {
        // R counts terms from 1 and the pipeline from 0, so an `assign` of 1, 2, 2 becomes 0, 1,
        // 1. An intercept column, which model.matrix() assigns to 0, would come out as -1 and
        // belong to no term, which is why the caller leaves it out.
        design.term_of.push_back(assign[c] - 1);
        design.names.push_back(std::string(column_names[c]));
    }
    for (R_xlen_t t = 0; t < labels.size(); ++t) {
        Term term;
        term.name = std::string(labels[t]);
        term.condition = condition_terms[static_cast<std::size_t>(t)];
        // Collects the term's columns by scanning the whole assignment, which keeps them in the
        // design's order: with `assign` 1, 2, 2, term 0 gets column 0 and term 1 gets columns 1
        // and 2. A term to which no column is assigned stays in the design with an empty list, so
        // term numbers still match the labels.
        for (int c = 0; c < q; ++c)
            if (assign[c] - 1 == t)
                term.columns.push_back(c);
        // A non-empty set of levels is what marks a factor. The codes are read only then, so a
        // numeric term may have an empty element in both lists.
        if (Rf_length(levels[t]) > 0) {
            term.factor = true;
            term.levels = cpp11::as_cpp<std::vector<std::string>>(levels[t]);
            term.codes = cpp11::as_cpp<std::vector<std::int32_t>>(codes[t]);
        }
        design.terms.push_back(term);
    }
    return design;
}

// What every fit returns of its model: the site and species scores (p x
// m, leading dimension ld), the constrained eigenvalues, the residual
// part's axes (PC1 ..., a db-RDA's MDS1 ... then its imaginary iMDS1
// ...; a scan has none), the total and constrained variances.
void push_model(cpp11::writable::list& result, const RdaResult& rda, const RdaSummary& summary, const double* species,
                std::int64_t ld, int n, int p, int m)
{
    result.push_back(cpp11::named_arg("sites") = copy_out(rda.site_scores.data(), n, n, m));
    // With no species, as in a db-RDA of given distances, m is replaced by 0 as well, so R gets a
    // 0 x 0 matrix and the pointer is not read. Otherwise `ld` may exceed p, and copy_out strips
    // the padding.
    result.push_back(cpp11::named_arg("species") = copy_out(species, static_cast<int>(ld), p, p > 0 ? m : 0));
    // Only the first m eigenvalues are passed on, one for each column of the site scores above.
    // The vector must hold at least m of them, since the end is taken by pointer arithmetic and
    // not from its size.
    cpp11::writable::doubles eigenvalues(rda.eigenvalues.begin(), rda.eigenvalues.begin() + m);
    result.push_back(cpp11::named_arg("eigenvalues") = eigenvalues);
    cpp11::writable::doubles unconstrained;
    std::vector<std::string> unconstrained_names;
    // Values and names are gathered in one loop into two parallel vectors. A fit with no such axes
    // gives two empty vectors, and the elements are still in the list.
    for (const RdaAxis& axis : summary.unconstrained_axes) {
        unconstrained.push_back(axis.eigenvalue);
        unconstrained_names.push_back(axis.name);
    }
    result.push_back(cpp11::named_arg("unconstrained_eigenvalues") = unconstrained);
    result.push_back(cpp11::named_arg("unconstrained_names") = strings_of(unconstrained_names));
    result.push_back(cpp11::named_arg("total_variance") = rda.total_variance);
    result.push_back(cpp11::named_arg("constrained_variance") = rda.constrained_variance);
}

// The form for fits that work in a WorkStorage, whose `corr` holds the species scores once the run
// is over. The number of axes is read from the storage here, after the run, as the callers set
// only n and p in it themselves. The scan has no such storage and calls the longer form.
void push_model(cpp11::writable::list& result, const RdaOutcome& outcome, const WorkStorage& w, int n, int p)
{
    push_model(result, outcome.rda, outcome.summary, w.corr, w.ld_species, n, p, w.m);
}

// The design columns a fit used, the conditions' it used, and those it
// left out, from 1.
void push_columns(cpp11::writable::list& result, const RdaResult& rda)
{
    // The columns left out, of the conditions and of the rest, end up in one vector with the
    // conditions' last, so it need not be sorted: 4 left out of the rest and 0 of the conditions
    // come to R as 5, 1. The used ones stay in two vectors.
    cpp11::writable::integers used, left_out;
    for (const std::int32_t c : rda.used)
        used.push_back(c + 1);
    for (const std::int32_t c : rda.left_out)
        left_out.push_back(c + 1);
    for (const std::int32_t c : rda.conditions_left_out)
        left_out.push_back(c + 1);
    cpp11::writable::integers conditions_used;
    for (const std::int32_t c : rda.conditions_used)
        conditions_used.push_back(c + 1);
    result.push_back(cpp11::named_arg("used") = used);
    result.push_back(cpp11::named_arg("conditions_used") = conditions_used);
    result.push_back(cpp11::named_arg("left_out") = left_out);
}

// Whether the user has asked R to stop, asked without leaving C++.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
// R_CheckUserInterrupt() leaves by a long jump when Ctrl-C is pending, which would skip the
// destructors of the C++ frames it crosses. R_ToplevelExec() contains that jump and reports it as
// FALSE. The interrupt is used up by being seen, so the caller has to remember the answer. Both
// are R API calls and belong on R's main thread.
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

// Ctrl-C in R, asked for between a run's steps: once seen, every later
// step is told to stop, and the binding ends the call with an error.
struct Interruption {
    // Keeps the answer once an interrupt has been seen, because interrupt_pending() would report
    // the same Ctrl-C only once.
    bool stopped = false;
    // The function returned holds a pointer to this object, so the Interruption must outlive the
    // request it is given to and must not be copied or moved in between. The bindings keep it as a
    // local beside the request for that reason.
    std::function<bool()> keep_going()
    {
        return [this] {
            // The short circuit means that R is not asked again after the first interrupt, and
            // each later call answers false from the flag alone.
            stopped = stopped || interrupt_pending();
            return !stopped;
        };
    }
    // To be called after a run and before its result is unwrapped by take(). A run told to stop
    // may come back with a Problem or with a partial result, and asking here first makes the user
    // see "interrupted" in either case.
    void raise_if_stopped() const
    {
        if (stopped)
            throw std::runtime_error("interrupted");
    }
};

// The test's rows, as R's data frame takes them: a test by margin
// reports only the terms in margin_terms (and the residual).
void push_test(cpp11::writable::list& result, const RdaSummary& summary, int by, const cpp11::strings& margin_terms)
{
    cpp11::writable::strings terms;
    cpp11::writable::integers df;
    cpp11::writable::doubles variance, f, pvalue;
    const std::vector<std::string> margin(margin_terms.begin(), margin_terms.end());
    // The filter applies only to a test by margin; the other kinds pass each row through. With
    // "pH" as the one margin term, the rows pH, Moisture and Residual come out as pH and Residual.
    // Names are compared as the pipeline gives them, before the renaming below.
    const auto reported = [&](const TestRow& row) {
        return by != static_cast<int>(TestBy::margin) || row.term == "Residual" ||
               std::find(margin.begin(), margin.end(), row.term) != margin.end();
    };
    // A fit without a test skips the loop and still pushes the same elements below, with empty
    // columns, 0 permutations and complete false. The R code can therefore read them by name
    // without asking first whether a test was run.
    if (summary.test)
        for (const TestRow& row : summary.test->rows) {
            if (!reported(row))
                continue;
            terms.push_back(row.term == "model" ? "Model" : row.term);
            df.push_back(row.df);
            variance.push_back(row.variance);
            // F and p are optional in a row, and a row without one gets R's NA. The value has to
            // be pushed even then, or the columns would differ in length and no longer line up as
            // a data frame.
            f.push_back(row.f ? *row.f : NA_REAL);
            pvalue.push_back(row.p ? *row.p : NA_REAL);
        }
    // Counts go to R as doubles here and in the other results, as R's integers have only 32 bits
    // while a double holds whole numbers exactly up to 2 to the power 53.
    result.push_back(cpp11::named_arg("test_permutations") =
                         summary.test ? static_cast<double>(summary.test->permutations) : 0.0);
    result.push_back(cpp11::named_arg("test_complete") = summary.test ? summary.test->complete : false);
    result.push_back(cpp11::named_arg("test_terms") = terms);
    result.push_back(cpp11::named_arg("test_df") = df);
    result.push_back(cpp11::named_arg("test_variance") = variance);
    result.push_back(cpp11::named_arg("test_f") = f);
    result.push_back(cpp11::named_arg("test_p") = pvalue);
}

} // namespace

// Compares two tables' site names and gives an empty vector when there is nothing to report.
// Otherwise it gives two integers: the row of the first difference, from 1, and 1 or 0 for the
// mismatch's same_names flag. A mismatch at row 2 from 0 with the flag set becomes 3, 1.
[[cpp11::register]] cpp11::integers cpp_site_mismatch(cpp11::strings a, cpp11::strings b)
{
    std::vector<std::string> first(a.begin(), a.end()), second(b.begin(), b.end());
    const auto mismatch = first_site_mismatch(first, second);
    if (!mismatch)
        return cpp11::writable::integers();
    return cpp11::writable::integers({static_cast<int>(mismatch->row + 1), mismatch->same_names ? 1 : 0});
}

// The plain scores of species against fitted site scores, without a design. Both matrices are
// copied into one storage, the run leaves its result there, and the p x m block is copied out. The
// number of axes m is the number of fitted columns, and `fitted_names` names them.
[[cpp11::register]] cpp11::doubles_matrix<> cpp_species_scores(cpp11::doubles_matrix<> species,
                                                               cpp11::doubles_matrix<> fitted,
                                                               cpp11::strings fitted_names, int source,
                                                               int threads)
{
    const int n = species.nrow(), p = species.ncol(), m = fitted.ncol();
    auto w = take(storage_for(n, p, m));
    w->n = n, w->p = p, w->m = m;
    // Both tables have a row a site and share the leading dimension ld_sites, so `fitted` has to
    // have as many rows as `species`, whose count sized the storage.
    copy_in(species, w->mat1, w->ld_sites);
    copy_in(fitted, w->mat2, w->ld_sites);
    ScoresRequest request;
    // The request borrows the storage, which stays owned by `w`; `w` has to live until the scores
    // are copied out at the end.
    request.storage = w.get();
    request.source = static_cast<Source>(source);
    request.species.name = "species";
    request.fitted_name = "fitted";
    request.fitted_columns.assign(fitted_names.begin(), fitted_names.end());
    request.threads = threads_of(threads);
    // Here take() serves as the check for failure, and the value it returns is dropped: the scores
    // are read from the storage's `corr`, which is valid only once the run has succeeded.
    take(run_species_scores(request));
    return copy_out(w->corr, w->ld_species, p, m);
}

// The design as R's model.matrix() made it: its columns (the intercept
// left out), the first `conditions` of them those of the conditions
// (terms flagged in `condition_terms`), each column's term from 1, the
// terms' labels, and for each term that is a factor its levels and each
// site's level from 0 (an empty list element for a numeric term).
// margin_terms: the terms a test by margin reports, those the others'
// marginality lets it drop (R's drop.scope()); each term's test is its
// own, on the same permutations, so leaving the others out changes none.
[[cpp11::register]] cpp11::list cpp_species_rda(cpp11::doubles_matrix<> species, cpp11::doubles_matrix<> x,
                                                cpp11::strings column_names, cpp11::integers assign,
                                                cpp11::strings labels, cpp11::list levels, cpp11::list codes,
                                                int conditions, cpp11::logicals condition_terms,
                                                int transform, bool scale, int permutations,
                                                SEXP permutation_matrix, int by, double cutoff,
                                                SEXP restrictions, std::string seed, int threads,
                                                cpp11::integers flip, cpp11::strings margin_terms)
{
    const int n = species.nrow(), p = species.ncol();
    // Built before the storage, whose size depends on it, and kept as a local because the request
    // holds only a pointer to it.
    const DesignMatrix design =
        design_of(x, column_names, assign, labels, levels, codes, conditions,
                  std::vector<bool>(condition_terms.begin(), condition_terms.end()));
    auto w = take(rda_storage(n, p, design));
    w->n = n, w->p = p;
    copy_in(species, w->mat1, w->ld_sites);

    RdaRequest request;
    request.storage = w.get();
    request.design = &design;
    request.transform = static_cast<Transform>(transform);
    request.scale = scale;
    request.species.name = "species";
    // R may have no dimnames at all, or a list of row and column names in which either is NULL, so
    // both levels are asked. Element 1 is the column names, here the species. Without them
    // species_names stays empty and the request's own default applies.
    if (!Rf_isNull(species.attr("dimnames")) && !Rf_isNull(VECTOR_ELT(species.attr("dimnames"), 1)))
        request.species_names = cpp11::as_cpp<std::vector<std::string>>(VECTOR_ELT(species.attr("dimnames"), 1));
    request.env_name = "env";
    request.threads = threads_of(threads);
    request.flip.assign(flip.begin(), flip.end());
    // The list made at the end dereferences outcome.vegan_unscaled, so vegan's scores have to be
    // asked for here. The weighted sums are the `wa` part that vegan_list() passes on.
    request.vegan_scores = true;
    request.weighted_sums = true;
    request.test = test_of(permutations, permutation_matrix, by, cutoff, restrictions, seed, n);
    Interruption interruption;
    request.keep_going = interruption.keep_going();
    std::vector<std::string> notes;
    auto made = run_rda(request, notes);
    // The order of these two lines matters: the interrupt is reported first, and only then is a
    // Problem raised or the outcome moved out of `made`.
    interruption.raise_if_stopped();
    const RdaOutcome outcome = take(std::move(made));
    const RdaResult& rda = outcome.rda;
    const RdaSummary& summary = outcome.summary;

    cpp11::writable::list result;
    push_model(result, outcome, *w, n, p);
    result.push_back(cpp11::named_arg("r_squared") = summary.r_squared);
    // The summary leaves this empty where it has no such value, and R is given NA so that the
    // element exists in each result.
    result.push_back(cpp11::named_arg("adj_r_squared") =
                         summary.adjusted_r_squared ? *summary.adjusted_r_squared : NA_REAL);
    result.push_back(cpp11::named_arg("conditional_variance") =
                         summary.conditional_variance ? *summary.conditional_variance : NA_REAL);
    result.push_back(cpp11::named_arg("condition_rank") = rda.condition_rank);
    push_columns(result, rda);
    result.push_back(cpp11::named_arg("biplot") = scores_matrix(outcome.column_biplot, w->m));
    result.push_back(cpp11::named_arg("centroids") = scores_matrix(summary.centroids, w->m));
    result.push_back(cpp11::named_arg("centroid_names") = strings_of(names_of(summary.centroids)));
    result.push_back(cpp11::named_arg("notes") = strings_of(notes));
    result.push_back(cpp11::named_arg("vegan") = vegan_list(*outcome.vegan_unscaled));
    push_test(result, summary, by, margin_terms);
    return result;
}

// A db-RDA of the species table's distances by `method` (vegan's name),
// or of the distances given (an n x n matrix, species then 0 x 0): the
// design, its conditions first, and the test as for cpp_species_rda (the
// pipeline tests it from Gower's matrix). `add`: 0 none, 1 Lingoes, 2
// Cailliez.
[[cpp11::register]] cpp11::list cpp_species_dbrda(cpp11::doubles_matrix<> species, SEXP given,
                                                  cpp11::doubles_matrix<> x, cpp11::strings column_names,
                                                  cpp11::integers assign, cpp11::strings labels, cpp11::list levels,
                                                  cpp11::list codes, int conditions, cpp11::logicals condition_terms,
                                                  std::string method, bool binary, bool square_root, int add,
                                                  cpp11::strings site_names, int permutations,
                                                  SEXP permutation_matrix, int by, double cutoff, SEXP restrictions,
                                                  std::string seed, cpp11::strings margin_terms, int threads)
{
    // The sites are counted from the design and not from the species table, which is 0 x 0 when
    // the distances are given.
    const int n = x.nrow(), p = species.ncol();
    const DesignMatrix design =
        design_of(x, column_names, assign, labels, levels, codes, conditions,
                  std::vector<bool>(condition_terms.begin(), condition_terms.end()));
    // A db-RDA's axes are bounded by the sites, not by the species.
    auto w = take(storage_for(n, p, most_distance_axes(design)));
    w->n = n, w->p = p;
    if (p > 0)
        copy_in(species, w->mat1, w->ld_sites);
    DistanceRequest distance;
    // Declared outside the branch below because the distance request only points at it. The vector
    // has to stay alive, and must not be resized, until run_rda() has returned.
    std::vector<double> distances;
    if (given != R_NilValue) {
        const cpp11::doubles_matrix<> d(given);
        distances = column_major(d);
        distance.given = &distances;
    } else {
        // The method's name is looked up only when no distances are given, so with a given matrix
        // `method` is not checked. A name the program does not know comes back empty and is turned
        // into an error before anything is computed.
        distance.method = distance_method_named(method);
        if (!distance.method)
            throw std::runtime_error("distance: \"" + method + "\" is not a distance the program computes");
    }
    distance.binary = binary;
    distance.square_root = square_root;
    constexpr AdditiveConstant constants[] = {AdditiveConstant::none, AdditiveConstant::lingoes,
                                              AdditiveConstant::cailliez};
    // The constant is checked before it indexes the table above, whose order is the meaning of R's
    // codes: 1 picks lingoes and 2 picks cailliez.
    if (add < 0 || add > 2)
        throw std::runtime_error("add: a constant out of range");
    distance.add = constants[add];

    RdaRequest request;
    request.storage = w.get();
    request.design = &design;
    // The request gets its own copy of the settings, but the pointer in that copy still leads to
    // the local `distances`. Settings changed in `distance` after this line would not reach the
    // run.
    request.distance = distance;
    request.species.name = "species";
    if (p > 0 && !Rf_isNull(species.attr("dimnames")) && !Rf_isNull(VECTOR_ELT(species.attr("dimnames"), 1)))
        request.species_names = cpp11::as_cpp<std::vector<std::string>>(VECTOR_ELT(species.attr("dimnames"), 1));
    request.site_names.assign(site_names.begin(), site_names.end());
    request.env_name = "env";
    request.threads = threads_of(threads);
    request.test = test_of(permutations, permutation_matrix, by, cutoff, restrictions, seed, n);
    Interruption interruption;
    request.keep_going = interruption.keep_going();
    std::vector<std::string> notes;
    auto made = run_rda(request, notes);
    interruption.raise_if_stopped();
    const RdaOutcome outcome = take(std::move(made));
    const RdaResult& rda = outcome.rda;
    const RdaSummary& summary = outcome.summary;
    // Filled for a run that was given a distance, as this one is. It holds the figures particular
    // to a db-RDA, while `rda` and `summary` hold those shared with the ordinary RDA.
    const DbrdaResult& db = *outcome.dbrda;

    cpp11::writable::list result;
    push_model(result, outcome, *w, n, p);
    result.push_back(cpp11::named_arg("unconstrained_variance") = db.residual_variance);
    result.push_back(cpp11::named_arg("negative_constrained") = db.negative_constrained);
    result.push_back(cpp11::named_arg("negative_unconstrained") = db.negative_residual);
    result.push_back(cpp11::named_arg("r_squared") = summary.r_squared);
    result.push_back(cpp11::named_arg("adj_r_squared") =
                         summary.adjusted_r_squared ? *summary.adjusted_r_squared : NA_REAL);
    result.push_back(cpp11::named_arg("additive_constant") = db.additive_constant);
    result.push_back(cpp11::named_arg("divisor") = db.divisor);
    result.push_back(cpp11::named_arg("distance") = summary.distance);
    push_columns(result, rda);
    // Read straight from the fit, where cpp_species_rda reads the summary's optional value and
    // gives NA if that is empty.
    result.push_back(cpp11::named_arg("conditional_variance") = rda.conditional_variance);
    result.push_back(cpp11::named_arg("condition_rank") = rda.condition_rank);
    result.push_back(cpp11::named_arg("biplot") = scores_matrix(outcome.column_biplot, w->m));
    result.push_back(cpp11::named_arg("centroids") = scores_matrix(summary.centroids, w->m));
    result.push_back(cpp11::named_arg("centroid_names") = strings_of(names_of(summary.centroids)));
    result.push_back(cpp11::named_arg("notes") = strings_of(notes));
    push_test(result, summary, by, margin_terms);
    return result;
}

namespace {

// Turns R's NA into an absent option, so that a filter left unset differs from one set to 0: NA
// gives nothing and 0 gives a threshold of 0. ISNA() knows R's NA apart from other NaNs, so a NaN
// passes as a value.
std::optional<double> given(double value)
{
    return ISNA(value) ? std::nullopt : std::optional<double>(value);
}

// Each kept locus: its name and place (NA where the format has none, as
// the command line's --loci leaves the cells empty), its loadings on every
// axis and its outlier measures.
cpp11::writable::list loci_list(const ScanLoci& loci, const ScanOutcome& outcome)
{
    const auto p = static_cast<int>(outcome.loci);
    cpp11::writable::strings chromosome;
    cpp11::writable::doubles position;
    for (const LocusInfo& place : loci.places) {
        // A position of 0 counts as unknown only when the chromosome is empty too. No chromosome
        // and 0 give NA for both; chromosome "2" and 0 give "2" and 0; no chromosome and 120 give
        // NA and 120.
        const bool placed = !place.chromosome.empty() || place.position != 0;
        // Both branches are made an r_string because the conditional operator needs one type, and
        // NA_STRING is a bare SEXP where the other is a C++ string.
        chromosome.push_back(place.chromosome.empty() ? cpp11::r_string(NA_STRING) : cpp11::r_string(place.chromosome));
        position.push_back(placed ? static_cast<double>(place.position) : NA_REAL);
    }
    cpp11::writable::list out;
    out.push_back(cpp11::named_arg("locus") = strings_of(loci.names));
    out.push_back(cpp11::named_arg("chromosome") = chromosome);
    out.push_back(cpp11::named_arg("position") = position);
    out.push_back(cpp11::named_arg("loadings") = copy_out(outcome.rda.species_axes.data(), p, p, outcome.rda.axes));
    // The elements from here on exist only when outliers were asked for, so the R code has to test
    // for them and not for NA values.
    if (outcome.outliers) {
        const OutlierLoci& o = *outcome.outliers;
        // The simpler rule's loci have no p or q values.
        const auto or_na = [p](const std::vector<double>& values) {
            cpp11::writable::doubles out(values.begin(), values.end());
            if (values.empty())
                for (int l = 0; l < p; ++l)
                    out.push_back(NA_REAL);
            return out;
        };
        cpp11::writable::logicals outlier;
        // The flags are kept as chars, and a nonzero one is turned into R's TRUE explicitly, since
        // a logical is stored as an int in which values other than 0, 1 and NA have no meaning.
        for (const char flag : o.outlier)
            outlier.push_back(flag != 0 ? TRUE : FALSE);
        out.push_back(cpp11::named_arg("distance") = or_na(o.distance));
        out.push_back(cpp11::named_arg("p") = or_na(o.p));
        out.push_back(cpp11::named_arg("q") = or_na(o.q));
        out.push_back(cpp11::named_arg("outlier") = outlier);
        out.push_back(cpp11::named_arg("lambda") = o.lambda ? *o.lambda : NA_REAL);
        out.push_back(cpp11::named_arg("count") = static_cast<double>(o.count));
    }
    return out;
}

// What the filters did, as the summary's "loci" counts.
cpp11::writable::list counts_list(const ScanOutcome& outcome)
{
    // The figures come from three places: the filters' own counts, the number of loci kept from
    // the outcome, and the loci skipped by kind from outcome.skipped.
    const FilterCounts& c = outcome.counts;
    cpp11::writable::list out;
    out.push_back(cpp11::named_arg("read") = static_cast<double>(c.loci_read));
    out.push_back(cpp11::named_arg("kept") = static_cast<double>(outcome.loci));
    out.push_back(cpp11::named_arg("dropped_missing") = static_cast<double>(c.dropped_missing));
    out.push_back(cpp11::named_arg("dropped_maf") = static_cast<double>(c.dropped_maf));
    out.push_back(cpp11::named_arg("dropped_no_variation") = static_cast<double>(c.dropped_no_variation));
    out.push_back(cpp11::named_arg("genotypes_imputed") = static_cast<double>(c.genotypes_imputed));
    out.push_back(cpp11::named_arg("loci_imputed") = static_cast<double>(c.loci_imputed));
    out.push_back(cpp11::named_arg("skipped_multiallelic") = static_cast<double>(outcome.skipped.multiallelic));
    out.push_back(cpp11::named_arg("skipped_not_diploid") = static_cast<double>(outcome.skipped.not_diploid));
    return out;
}

} // namespace

// A genome scan of the genotype file at `path`, read here a chunk of loci
// at a time: `format` -1 for the one its name says, else lfmm, geno, raw,
// bed, vcf (0 ... 4); the design and the test as for cpp_species_rda, its
// rows the file's individuals, `site_names` their names or empty;
// `impute` none, mean, median, mode (0 ... 3); min_maf, max_missing and
// outliers_sd NA when not given, outliers 0 for none.
[[cpp11::register]] cpp11::list cpp_species_scan(std::string path, int format, cpp11::doubles_matrix<> x,
                                                 cpp11::strings column_names, cpp11::integers assign,
                                                 cpp11::strings labels, cpp11::list levels, cpp11::list codes,
                                                 int conditions, cpp11::logicals condition_terms,
                                                 cpp11::strings site_names, int impute, double min_maf,
                                                 double max_missing, int outliers, double outliers_sd, double fdr,
                                                 int permutations, SEXP permutation_matrix, int by, double cutoff,
                                                 SEXP restrictions, std::string seed, cpp11::strings margin_terms,
                                                 int threads)
{
    constexpr GenotypeFormat formats[] = {GenotypeFormat::lfmm, GenotypeFormat::geno, GenotypeFormat::raw,
                                          GenotypeFormat::bed, GenotypeFormat::vcf};
    constexpr Imputation imputations[] = {Imputation::refuse, Imputation::mean, Imputation::median, Imputation::mode};
    // Tested before either number indexes its table. The format has the extra value -1, which is
    // not looked up: it leaves options.format unset, so that the format is told from the file's
    // name.
    if (format < -1 || format > 4 || impute < 0 || impute > 3)
        throw std::runtime_error("the scan: a format or an imputation out of range");
    GenotypeOptions options;
    if (format >= 0)
        options.format = formats[format];
    options.threads = threads_of(threads);
    GenotypeFile genotypes;
    // Opening reports a failure as an optional Problem and fills `genotypes` in place, so there is
    // no value to unwrap and raise() is called directly. The file object must stay alive through
    // the fit and the collecting of the loci, as the request points to it.
    if (auto failure = open_genotype_file(path, path, options, genotypes))
        raise(*failure);
    // The design's rows are the individuals. The checks that follow compare them with the file
    // before the design is built or anything is fitted, and the names are compared only once the
    // count has passed.
    const int n = x.nrow();
    if (auto failure = check_individual_count(genotypes, "env", n))
        raise(*failure);
    if (auto failure = check_sample_names(genotypes, "env", std::vector<std::string>(site_names.begin(), site_names.end()), {}))
        raise(*failure);
    if (auto failure = check_site_count(n, genotypes.file, "env"))
        raise(*failure);
    const DesignMatrix design =
        design_of(x, column_names, assign, labels, levels, codes, conditions,
                  std::vector<bool>(condition_terms.begin(), condition_terms.end()));

    ScanFileRequest request;
    request.genotypes = &genotypes;
    request.design = &design;
    request.env_name = "env";
    request.filter.missing = imputations[impute];
    request.filter.min_maf = given(min_maf);
    request.filter.max_missing = given(max_missing);
    // A positive number does two things: it asks for outliers and says how many axes the rule
    // uses. With 0 the request's optional part stays empty, and loci_list() leaves the outlier
    // elements out.
    if (outliers > 0) {
        OutlierRequest asked;
        asked.axes = outliers;
        // Tests whether a value was given, not whether it is nonzero, so a multiple of 0 would
        // still choose the sd rule. With NA the rule keeps its default, and `fdr` is passed on in
        // both cases.
        if (given(outliers_sd)) {
            asked.rule = OutlierRule::sd;
            asked.sd = outliers_sd;
        }
        asked.fdr = fdr;
        request.outliers = asked;
    }
    request.test = test_of(permutations, permutation_matrix, by, cutoff, restrictions, seed, n);
    request.threads = options.threads;
    Interruption interruption;
    request.keep_going = interruption.keep_going();
    std::vector<std::string> notes;
    // The scan runs in two stages: this fits the model, and collect_scan_loci() then uses the
    // fitted outcome to gather the kept loci. Both take the same request and hence the same
    // keep_going, so an interrupt is asked about after each stage, before its result is unwrapped.
    auto fitted = fit_scan_file(request, notes);
    interruption.raise_if_stopped();
    const ScanOutcome outcome = take(std::move(fitted));
    auto collected = collect_scan_loci(request, outcome);
    interruption.raise_if_stopped();
    const ScanLoci loci = take(std::move(collected));
    const RdaResult& rda = outcome.rda;
    const RdaSummary& summary = outcome.summary;
    // The loci kept by the filters, not those read, so this is the number of rows in the species
    // scores and loadings below.
    const auto p = static_cast<int>(outcome.loci);

    cpp11::writable::list result;
    // The locus scores come from the second stage as a packed p x axes block, so p is passed as
    // the leading dimension too.
    push_model(result, rda, summary, loci.scores.data(), p, n, p, rda.axes);
    result.push_back(cpp11::named_arg("r_squared") = summary.r_squared);
    result.push_back(cpp11::named_arg("adj_r_squared") =
                         summary.adjusted_r_squared ? *summary.adjusted_r_squared : NA_REAL);
    result.push_back(cpp11::named_arg("conditional_variance") = rda.conditional_variance);
    result.push_back(cpp11::named_arg("condition_rank") = rda.condition_rank);
    push_columns(result, rda);
    // The scan's outcome holds no ready vegan scores, so they are worked out here from the design
    // and the fit. The biplot element is taken from them as well, where the other fits read
    // outcome.column_biplot.
    const VeganScores vegan = scan_vegan_scores(design, outcome, n);
    result.push_back(cpp11::named_arg("biplot") = scores_matrix(vegan.biplot, rda.axes));
    result.push_back(cpp11::named_arg("centroids") = scores_matrix(summary.centroids, rda.axes));
    result.push_back(cpp11::named_arg("centroid_names") = strings_of(names_of(summary.centroids)));
    result.push_back(cpp11::named_arg("notes") = strings_of(notes));
    result.push_back(cpp11::named_arg("vegan") = vegan_list(vegan));
    result.push_back(cpp11::named_arg("samples") = strings_of(genotypes.samples()));
    result.push_back(cpp11::named_arg("loci") = loci_list(loci, outcome));
    result.push_back(cpp11::named_arg("counts") = counts_list(outcome));
    push_test(result, summary, by, margin_terms);
    return result;
}

namespace {

// Turns the steps into parallel columns, entry i of each belonging to step i. It also serves for
// the single step at which a selection stopped, which then has the same form with one entry.
cpp11::writable::list step_list(const std::vector<SelectionStep>& steps)
{
    cpp11::writable::strings term;
    cpp11::writable::doubles adjusted, f, p;
    cpp11::writable::integers df;
    for (const SelectionStep& step : steps) {
        term.push_back(step.term);
        adjusted.push_back(step.adjusted_r_squared);
        df.push_back(step.df);
        f.push_back(step.f);
        p.push_back(step.p);
    }
    cpp11::writable::list out;
    out.push_back(cpp11::named_arg("term") = term);
    out.push_back(cpp11::named_arg("adjusted_r_squared") = adjusted);
    out.push_back(cpp11::named_arg("df") = df);
    out.push_back(cpp11::named_arg("F") = f);
    out.push_back(cpp11::named_arg("p") = p);
    return out;
}

// A fraction may lack some of its figures, and each missing one becomes the NA of its column's
// type, NA_INTEGER for the degrees of freedom and NA_REAL for the rest. The `testable` flag is
// passed separately, so R can tell a fraction that cannot be tested from one that merely has no F
// or p.
cpp11::writable::list partition_rows(const std::vector<PartitionRow>& rows)
{
    cpp11::writable::strings name, label;
    cpp11::writable::integers df;
    cpp11::writable::doubles r2, adjusted, f, p;
    cpp11::writable::logicals testable;
    for (const PartitionRow& row : rows) {
        name.push_back(row.name);
        label.push_back(row.label);
        df.push_back(row.df ? *row.df : NA_INTEGER);
        r2.push_back(row.r_squared ? *row.r_squared : NA_REAL);
        adjusted.push_back(row.adjusted_r_squared ? *row.adjusted_r_squared : NA_REAL);
        testable.push_back(row.testable ? TRUE : FALSE);
        f.push_back(row.f ? *row.f : NA_REAL);
        p.push_back(row.p ? *row.p : NA_REAL);
    }
    cpp11::writable::list out;
    out.push_back(cpp11::named_arg("name") = name);
    out.push_back(cpp11::named_arg("label") = label);
    out.push_back(cpp11::named_arg("df") = df);
    out.push_back(cpp11::named_arg("r_squared") = r2);
    out.push_back(cpp11::named_arg("adjusted_r_squared") = adjusted);
    out.push_back(cpp11::named_arg("testable") = testable);
    out.push_back(cpp11::named_arg("F") = f);
    out.push_back(cpp11::named_arg("p") = p);
    return out;
}

// The species table and the design in storage, and the request of an
// RDA of them that an analysis around it (a selection, a partition) fills.
struct Fitted {
    // Has to be filled before set_up(), which sizes the storage from it. Afterwards the request
    // points into this struct, to the design and to the storage, so a Fitted must stay where it is
    // until the run is over.
    DesignMatrix design;
    std::unique_ptr<WorkStorage> storage;
    RdaRequest request;
    // Set by the keep_going function that set_up() installs. That function refers to this struct,
    // so the flag is raised here even when the run works on a copy of the request.
    bool stopped = false;
};

// Does for a selection or a partition what cpp_species_rda does inline: makes the storage, copies
// the species in and points the request at both. It fills `f` in place and does not return one,
// because the pointers and the capture below are tied to the address of `f`.
void set_up(Fitted& f, const cpp11::doubles_matrix<>& species, int transform, bool scale, int threads)
{
    const int n = species.nrow(), p = species.ncol();
    f.storage = take(rda_storage(n, p, f.design));
    f.storage->n = n, f.storage->p = p;
    copy_in(species, f.storage->mat1, f.storage->ld_sites);
    f.request.storage = f.storage.get();
    f.request.design = &f.design;
    f.request.transform = static_cast<Transform>(transform);
    f.request.scale = scale;
    f.request.species.name = "species";
    // Both the dimnames and their second element may be NULL, so each is tested before the species
    // names are read; without them the request's names stay empty.
    if (!Rf_isNull(species.attr("dimnames")) && !Rf_isNull(VECTOR_ELT(species.attr("dimnames"), 1)))
        f.request.species_names =
            cpp11::as_cpp<std::vector<std::string>>(VECTOR_ELT(species.attr("dimnames"), 1));
    f.request.env_name = "env";
    f.request.threads = threads_of(threads);
    // Works as Interruption does, with the flag kept in `f`. The capture by reference is what lets
    // the caller see `stopped` after the run, and it requires `f` to outlive each copy of the
    // request.
    f.request.keep_going = [&f] {
        f.stopped = f.stopped || interrupt_pending();
        return !f.stopped;
    };
}

} // namespace

// Forward selection of the design's terms (the conditions first, in every
// model) by adjusted R squared, as the command line's --select forward:
// the candidates named in `scope` (empty: every term not a condition),
// each step's test by `permutations` of the seed or the given matrix.
[[cpp11::register]] cpp11::list cpp_species_select(cpp11::doubles_matrix<> species, cpp11::doubles_matrix<> x,
                                                   cpp11::strings column_names, cpp11::integers assign,
                                                   cpp11::strings labels, cpp11::list levels, cpp11::list codes,
                                                   int conditions, cpp11::logicals condition_terms, int transform,
                                                   bool scale, cpp11::strings scope, double pin, int permutations,
                                                   SEXP permutation_matrix, SEXP restrictions, std::string seed,
                                                   int threads)
{
    Fitted f;
    f.design = design_of(x, column_names, assign, labels, levels, codes, conditions,
                         std::vector<bool>(condition_terms.begin(), condition_terms.end()));
    set_up(f, species, transform, scale, threads);
    SelectionRequest selection;
    // Copied only after set_up() has filled it. The copy still points to the design and storage in
    // `f` and raises the flag in `f`, so `f` is needed until the selection is finished.
    selection.rda = f.request;
    selection.scope.assign(scope.begin(), scope.end());
    selection.pin = pin;
    // The 0 and 1.0 stand for a test of the model and a cutoff of 1; the R function has no
    // arguments for them, since each step makes its own test with these permutations.
    selection.steps = test_of(permutations, permutation_matrix, 0, 1.0, restrictions, seed, species.nrow());
    std::vector<std::string> notes;
    auto made = run_selection(selection, notes);
    // Asked before the result is unwrapped, so that an interrupted selection is reported as such
    // and not by whatever Problem the run came back with.
    if (f.stopped)
        throw std::runtime_error("interrupted");
    const SelectionOutcome outcome = take(std::move(made));
    const SelectionSummary& s = *outcome.rda.summary.selection;
    std::vector<std::string> chosen;
    // Read from the outcome's design and not from f.design, which still holds each term R passed
    // in. The conditions are skipped because they are in the model without having been chosen.
    for (const Term& term : outcome.design.terms)
        if (!term.condition)
            chosen.push_back(term.name);
    cpp11::writable::list result;
    result.push_back(cpp11::named_arg("steps") = step_list(s.steps));
    result.push_back(cpp11::named_arg("stop") = s.stop);
    // One step as a list, or NULL when the selection did not stop at a candidate. The cast gives
    // both branches the type SEXP. The list it comes from is a temporary that lives to the end of
    // this statement, by which time `result` holds the object.
    result.push_back(cpp11::named_arg("stopped_at") =
                         s.stopped_at ? SEXP(step_list({*s.stopped_at})) : R_NilValue);
    result.push_back(cpp11::named_arg("global_adjusted_r_squared") = s.global_adjusted_r_squared);
    result.push_back(cpp11::named_arg("permutations") = static_cast<double>(s.permutations));
    result.push_back(cpp11::named_arg("chosen") = strings_of(chosen));
    result.push_back(cpp11::named_arg("notes") = strings_of(notes));
    return result;
}

// The partition of the variation among groups of the design's terms
// (`groups`: each group's terms from 1), as the command line's
// --partition; its testable individual fractions tested by `permutations`.
[[cpp11::register]] cpp11::list cpp_species_varpart(cpp11::doubles_matrix<> species, cpp11::doubles_matrix<> x,
                                                    cpp11::strings column_names, cpp11::integers assign,
                                                    cpp11::strings labels, cpp11::list levels, cpp11::list codes,
                                                    int transform, bool scale, cpp11::list groups,
                                                    cpp11::strings group_names, int permutations,
                                                    SEXP permutation_matrix, SEXP restrictions, std::string seed,
                                                    int threads)
{
    Fitted f;
    // A partition has no conditions, so their number is 0 and each term gets a false flag. The
    // flags must be as many as the labels, because design_of() reads one for each term.
    f.design = design_of(x, column_names, assign, labels, levels, codes, 0,
                         std::vector<bool>(static_cast<std::size_t>(labels.size()), false));
    set_up(f, species, transform, scale, threads);
    PartitionRequest partition;
    partition.rda = f.request;
    // R numbers the terms from 1 and the pipeline from 0: groups of 1, 2 and of 3 become 0, 1 and
    // 2. The groups keep their order, which ties them to `group_names`.
    for (R_xlen_t g = 0; g < groups.size(); ++g) {
        std::vector<std::int32_t> terms;
        for (const int t : cpp11::integers(groups[g]))
            terms.push_back(t - 1);
        partition.groups.push_back(terms);
    }
    partition.names.assign(group_names.begin(), group_names.end());
    partition.test = test_of(permutations, permutation_matrix, 0, 1.0, restrictions, seed, species.nrow());
    std::vector<std::string> notes;
    auto made = run_partition(partition, notes);
    if (f.stopped)
        throw std::runtime_error("interrupted");
    const RdaOutcome outcome = take(std::move(made));
    // The partition's figures are an optional part of an ordinary RDA outcome, filled by
    // run_partition(); they are read only after take() has ruled out a Problem.
    const PartitionSummary& s = *outcome.summary.partition;
    cpp11::writable::list result;
    result.push_back(cpp11::named_arg("fractions") = partition_rows(s.fractions));
    result.push_back(cpp11::named_arg("individual") = partition_rows(s.individual));
    result.push_back(cpp11::named_arg("controlling") = partition_rows(s.controlling));
    result.push_back(cpp11::named_arg("total_ss") = s.total_ss);
    result.push_back(cpp11::named_arg("total_variance") = s.total_variance);
    result.push_back(cpp11::named_arg("sites") = static_cast<double>(s.sites));
    result.push_back(cpp11::named_arg("permutations") = static_cast<double>(s.permutations));
    result.push_back(cpp11::named_arg("notes") = strings_of(notes));
    return result;
}

// vegan's scores in `scaling` (0 ... 3) from those in scaling 0 (lc, wa,
// species, biplot, centroids, regression, as cpp_species_rda gives them
// and the R code adds the regression coefficients), by the pipeline's own
// rule. The regression coefficients scale as the biplot scores do: both
// are arrows of the design's columns.
[[cpp11::register]] cpp11::list cpp_in_scaling(cpp11::list unscaled, cpp11::doubles eigenvalues,
                                               double total_variance, int scaling)
{
    if (scaling < 0 || scaling > 3)
        throw std::runtime_error("scaling: expected 0, 1, 2 or 3, found " + std::to_string(scaling));
    const cpp11::doubles_matrix<> lc(unscaled["lc"]), wa(unscaled["wa"]), species(unscaled["species"]),
        biplot(unscaled["biplot"]), centroids(unscaled["centroids"]), regression(unscaled["regression"]);
    VeganScores s;
    // The sites are counted from lc, the species from their own scores and the axes from the
    // eigenvalues. The eigenvalues thus set the number of columns that the check below holds each
    // matrix to.
    s.n = lc.nrow(), s.p = species.nrow(), s.k = static_cast<std::int32_t>(eigenvalues.size());
    // A matrix must have one column for each eigenvalue; the one exception is a 0 x 0 matrix,
    // which stands for scores that do not exist. With 3 eigenvalues, a biplot of 4 x 3 or 0 x 0
    // passes and one of 4 x 2 is refused. Later code indexes k columns without checking.
    for (const cpp11::doubles_matrix<>* m : {&lc, &wa, &species, &biplot, &centroids, &regression})
        if (m->ncol() != s.k && !(m->ncol() == 0 && m->nrow() == 0))
            throw std::runtime_error("scores with " + std::to_string(m->ncol()) + " axes where there are " +
                                     std::to_string(s.k) + " eigenvalues");
    s.lc = column_major(lc);
    s.wa = column_major(wa);
    s.species = column_major(species);
    s.biplot = rows_of(biplot);
    const std::vector<NamedScores> reg = rows_of(regression);
    // The regression rows are put after the biplot's so that in_scaling() treats both alike, and
    // they are split off again below. With 4 biplot and 3 regression rows, indices 0 to 3 are the
    // biplot's and 4 to 6 the regression's. This relies on in_scaling() keeping the number and
    // order of the rows.
    s.biplot.insert(s.biplot.end(), reg.begin(), reg.end());
    s.centroids = rows_of(centroids);
    const std::vector<double> eig(eigenvalues.begin(), eigenvalues.end());
    VeganScores scaled = in_scaling(s, eig, total_variance, scaling);
    const auto arrows = static_cast<std::ptrdiff_t>(biplot.nrow());
    // The tail has to be copied before the resize on the next line, which destroys it. Once cut
    // back, `scaled` holds only the biplot rows, as vegan_list() expects.
    const std::vector<NamedScores> scaled_reg(scaled.biplot.begin() + arrows, scaled.biplot.end());
    scaled.biplot.resize(static_cast<std::size_t>(arrows));
    cpp11::writable::list out = vegan_list(scaled);
    out.push_back(cpp11::named_arg("regression") = scores_matrix(scaled_reg, s.k));
    return out;
}

namespace {

std::vector<double> doubles_of(SEXP x) { return cpp11::as_cpp<std::vector<double>>(x); }
std::vector<std::string> texts_of(SEXP x) { return cpp11::as_cpp<std::vector<std::string>>(x); }

// Markers as columns: x, y, drawn, labelled, label x, y, anchor (0 start,
// 1 middle, 2 end), text, squeeze, and the head's three corners.
cpp11::writable::list markers_of(const std::vector<Marker>& markers)
{
    // One entry a marker in each column except `head`, which is flat: three corners of x and y
    // make 6 numbers a marker, so marker 2 (from 0) starts at index 12.
    cpp11::writable::doubles x, y, label_x, label_y, squeeze, head;
    cpp11::writable::logicals drawn, labelled, headed;
    cpp11::writable::integers anchor;
    cpp11::writable::strings text;
    for (const Marker& m : markers) {
        x.push_back(m.x), y.push_back(m.y);
        drawn.push_back(m.drawn ? TRUE : FALSE), labelled.push_back(m.labelled ? TRUE : FALSE);
        label_x.push_back(m.label.x), label_y.push_back(m.label.y);
        // Passed as the enum's number, so the enumerators' values are part of what the R drawing
        // code relies on and cannot be reordered on their own.
        anchor.push_back(static_cast<int>(m.label.anchor));
        text.push_back(m.label.text);
        squeeze.push_back(m.label.squeeze_to);
        headed.push_back(m.headed ? TRUE : FALSE);
        // The corners are pushed for a marker without a head too, which keeps the step of 6
        // constant; `headed` tells R whether to draw them.
        for (const Point& corner : m.head)
            head.push_back(corner.x), head.push_back(corner.y);
    }
    cpp11::writable::list out;
    out.push_back(cpp11::named_arg("x") = x);
    out.push_back(cpp11::named_arg("y") = y);
    out.push_back(cpp11::named_arg("drawn") = drawn);
    out.push_back(cpp11::named_arg("labelled") = labelled);
    out.push_back(cpp11::named_arg("label_x") = label_x);
    out.push_back(cpp11::named_arg("label_y") = label_y);
    out.push_back(cpp11::named_arg("anchor") = anchor);
    out.push_back(cpp11::named_arg("text") = text);
    out.push_back(cpp11::named_arg("squeeze") = squeeze);
    out.push_back(cpp11::named_arg("headed") = headed);
    out.push_back(cpp11::named_arg("head") = head);
    return out;
}

// For the labels that stand alone, the titles and the legend. It passes on position, anchor and
// text but not squeeze_to, which only the markers' labels carry to R.
cpp11::writable::list label_of(const Label& label)
{
    cpp11::writable::list out;
    out.push_back(cpp11::named_arg("x") = label.x);
    out.push_back(cpp11::named_arg("y") = label.y);
    out.push_back(cpp11::named_arg("anchor") = static_cast<int>(label.anchor));
    out.push_back(cpp11::named_arg("text") = label.text);
    return out;
}

} // namespace

// The biplot laid out as the command line's SVG lays it out, in the
// picture's units (600 x 600, y downwards), for R to draw.
[[cpp11::register]] cpp11::list cpp_biplot_layout(cpp11::list data)
{
    BiplotData d;
    // Each kind of point comes as three parallel vectors, x, y and names, so entry i of each must
    // mean the same point. They are copied out of R before the layout starts.
    d.species_x = doubles_of(data["species_x"]), d.species_y = doubles_of(data["species_y"]);
    d.species_names = texts_of(data["species_names"]);
    d.site_x = doubles_of(data["site_x"]), d.site_y = doubles_of(data["site_y"]);
    d.site_names = texts_of(data["site_names"]);
    d.variable_x = doubles_of(data["variable_x"]), d.variable_y = doubles_of(data["variable_y"]);
    d.variable_names = texts_of(data["variable_names"]);
    d.centroid_x = doubles_of(data["centroid_x"]), d.centroid_y = doubles_of(data["centroid_y"]);
    d.centroid_names = texts_of(data["centroid_names"]);
    d.x_title = cpp11::as_cpp<std::string>(data["x_title"]);
    d.y_title = cpp11::as_cpp<std::string>(data["y_title"]);
    d.title = cpp11::as_cpp<std::string>(data["title"]);
    const BiplotGeometry g = lay_out_biplot(d);
    // The ticks of the separate sides are flattened into one run. Points take two entries a tick,
    // x then y, and the other columns one: tick 2 (from 0) has its start at tick_from 4 and 5 and
    // its text at tick_text 2.
    cpp11::writable::doubles tick_from, tick_to, tick_label;
    cpp11::writable::integers tick_side, tick_anchor;
    cpp11::writable::strings tick_text;
    for (const TickedSide& side : g.sides)
        for (const Tick& tick : side.ticks) {
            // Repeated for each tick, because after the flattening nothing else says which side a
            // tick belongs to.
            tick_side.push_back(static_cast<int>(side.side));
            tick_from.push_back(tick.from.x), tick_from.push_back(tick.from.y);
            tick_to.push_back(tick.to.x), tick_to.push_back(tick.to.y);
            tick_label.push_back(tick.label.x), tick_label.push_back(tick.label.y);
            tick_anchor.push_back(static_cast<int>(tick.label.anchor));
            tick_text.push_back(tick.label.text);
        }
    cpp11::writable::list out;
    // The order left, top, right, bottom is fixed by position alone, as the four numbers go to R
    // unnamed; the same holds for the origin's x and y.
    out.push_back(cpp11::named_arg("frame") = cpp11::writable::doubles({frame_left, frame_top, frame_right, frame_bottom}));
    out.push_back(cpp11::named_arg("origin") = cpp11::writable::doubles({g.origin_x, g.origin_y}));
    out.push_back(cpp11::named_arg("species") = markers_of(g.species));
    out.push_back(cpp11::named_arg("sites") = markers_of(g.site_points));
    out.push_back(cpp11::named_arg("variables") = markers_of(g.variables));
    out.push_back(cpp11::named_arg("centroids") = markers_of(g.centroids));
    out.push_back(cpp11::named_arg("tick_side") = tick_side);
    out.push_back(cpp11::named_arg("tick_from") = tick_from);
    out.push_back(cpp11::named_arg("tick_to") = tick_to);
    out.push_back(cpp11::named_arg("tick_label") = tick_label);
    out.push_back(cpp11::named_arg("tick_anchor") = tick_anchor);
    out.push_back(cpp11::named_arg("tick_text") = tick_text);
    out.push_back(cpp11::named_arg("title") = label_of(g.title));
    out.push_back(cpp11::named_arg("x_title") = label_of(g.x_title));
    out.push_back(cpp11::named_arg("y_title") = label_of(g.y_title));
    out.push_back(cpp11::named_arg("legend") = label_of(g.legend));
    return out;
}
