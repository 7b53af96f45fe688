// The R functions' way into the program's core: R's matrices in, the
// core's doubles out. Errors are C++ exceptions, which cpp11 turns into R
// errors; the R code turns the notes it is given into warnings.
#include <cpp11.hpp>

#include <R_ext/Utils.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "table/site_names.h"
#include "core/work_storage.h"
#include "job/job.h"
#include "job/rda_job.h"
#include "rda/design_matrix.h"
#include "rda/permutation_anova.h"
#include "rda/rda.h"
#include "rda/transform.h"
#include "report/biplot_geometry.h"

using namespace species_scores;

namespace {

int threads_of(int threads)
{
    return threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Storage for the two tables, sized by them.
std::unique_ptr<WorkStorage> storage_for(int n, int p, int m)
{
    if (!WorkStorage::bytes_for(n, p, m))
        throw std::runtime_error("not enough memory for " + std::to_string(n) + " sites and " + std::to_string(p) +
                                 " species");
    return std::make_unique<WorkStorage>(n, p, m);
}

void copy_in(const cpp11::doubles_matrix<>& from, double* to, int ld)
{
    const int rows = from.nrow(), columns = from.ncol();
    const double* data = REAL(from.data());
    for (int c = 0; c < columns; ++c)
        std::copy_n(data + static_cast<std::size_t>(c) * rows, rows, to + static_cast<std::size_t>(c) * ld);
}

cpp11::writable::doubles_matrix<> copy_out(const double* from, int ld, int rows, int columns)
{
    cpp11::writable::doubles_matrix<> out(rows, columns);
    double* data = REAL(out.data());
    for (int c = 0; c < columns; ++c)
        std::copy_n(from + static_cast<std::size_t>(c) * ld, rows, data + static_cast<std::size_t>(c) * rows);
    return out;
}

// The species scores land in corr; nothing to write elsewhere.
struct KeptScores final : ScoreOutput {
    void write_scores(const WorkStorage&) override {}
};

// Whether the user has asked R to stop, asked without leaving C++.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

} // namespace

[[cpp11::register]] cpp11::integers cpp_site_mismatch(cpp11::strings a, cpp11::strings b)
{
    std::vector<std::string> first(a.begin(), a.end()), second(b.begin(), b.end());
    const auto mismatch = first_site_mismatch(first, second);
    if (!mismatch)
        return cpp11::writable::integers();
    return cpp11::writable::integers({static_cast<int>(mismatch->row + 1), mismatch->same_names ? 1 : 0});
}

[[cpp11::register]] cpp11::doubles_matrix<> cpp_species_scores(cpp11::doubles_matrix<> species,
                                                               cpp11::doubles_matrix<> fitted, int source,
                                                               int threads)
{
    const int n = species.nrow(), p = species.ncol(), m = fitted.ncol();
    auto w = storage_for(n, p, m);
    w->n = n, w->p = p, w->m = m;
    copy_in(species, w->mat1, w->ld_sites);
    copy_in(fitted, w->mat2, w->ld_sites);
    KeptScores kept;
    run_job(*w, static_cast<Source>(source), nullptr, kept, threads_of(threads));
    return copy_out(w->corr, w->ld_species, p, m);
}

[[cpp11::register]] cpp11::list cpp_species_rda(cpp11::doubles_matrix<> species, cpp11::doubles_matrix<> x,
                                                cpp11::integers assign, cpp11::strings labels, int transform,
                                                int permutations, SEXP permutation_matrix, bool by_margin,
                                                std::string seed, int threads)
{
    const int n = species.nrow(), p = species.ncol(), q = x.ncol();
    const int workers = threads_of(threads);
    const int room = std::max(1, std::min({q, p, n - 1}));
    auto w = storage_for(n, p, room);
    w->n = n, w->p = p;
    copy_in(species, w->mat1, w->ld_sites);
    if (auto failure = transform_species(*w, static_cast<Transform>(transform), workers))
        throw std::runtime_error("species: row " + std::to_string(failure->row) + ": " + failure->text);

    // The design as R made it: its columns, and each term's.
    DesignMatrix design;
    design.n = n;
    design.q = q;
    design.x.assign(REAL(x.data()), REAL(x.data()) + static_cast<std::size_t>(n) * q);
    for (int c = 0; c < q; ++c) {
        const int term = assign[c] - 1;
        design.term_of.push_back(term);
        design.names.push_back(std::to_string(c + 1));
    }
    for (R_xlen_t t = 0; t < labels.size(); ++t) {
        Term term;
        term.name = std::string(labels[t]);
        for (int c = 0; c < q; ++c)
            if (assign[c] - 1 == t)
                term.columns.push_back(c);
        design.terms.push_back(term);
    }
    const RdaResult rda = fit_rda(*w, design, room, workers);
    if (rda.axes == 0)
        throw std::runtime_error("env: the explanatory variables explain none of the species table's variance");

    cpp11::writable::list result;
    result.push_back(cpp11::named_arg("sites") = copy_out(rda.site_scores.data(), n, n, w->m));
    cpp11::writable::doubles eigenvalues(rda.eigenvalues.begin(), rda.eigenvalues.begin() + w->m);
    result.push_back(cpp11::named_arg("eigenvalues") = eigenvalues);
    result.push_back(cpp11::named_arg("total_variance") = rda.total_variance);
    result.push_back(cpp11::named_arg("constrained_variance") = rda.constrained_variance);
    const double r2 = rda.constrained_variance / rda.total_variance;
    result.push_back(cpp11::named_arg("r_squared") = r2);
    const double residual_df = static_cast<double>(n) - rda.rank - 1;
    result.push_back(cpp11::named_arg("adj_r_squared") =
                         residual_df > 0 ? 1.0 - (1.0 - r2) * (n - 1) / residual_df : NA_REAL);
    cpp11::writable::integers used, left_out;
    for (const std::int32_t c : rda.used)
        used.push_back(c + 1);
    for (const std::int32_t c : rda.left_out)
        left_out.push_back(c + 1);
    result.push_back(cpp11::named_arg("used") = used);
    result.push_back(cpp11::named_arg("left_out") = left_out);
    cpp11::writable::doubles_matrix<> biplot(static_cast<int>(rda.used.size()), w->m);
    for (std::size_t i = 0; i < rda.used.size(); ++i) {
        const std::vector<double> scores = biplot_scores(rda, n, rda.used[i]);
        for (int k = 0; k < w->m; ++k)
            biplot(static_cast<int>(i), k) = scores[static_cast<std::size_t>(k)];
    }
    result.push_back(cpp11::named_arg("biplot") = biplot);

    cpp11::writable::strings aliased, terms;
    cpp11::writable::integers df;
    cpp11::writable::doubles variance, f, pvalue;
    if (permutations > 0) {
        Permutations drawn;
        std::vector<std::int32_t> given;
        drawn.count = permutations;
        try {
            drawn.seed = std::stoull(seed);
        } catch (const std::exception&) {
            throw std::runtime_error("seed: expected a whole number from 0 to 18446744073709551615, found \"" + seed +
                                     "\"");
        }
        if (permutation_matrix != R_NilValue) {
            const cpp11::integers_matrix<> matrix(permutation_matrix);
            given.resize(static_cast<std::size_t>(permutations) * n);
            std::vector<char> seen(static_cast<std::size_t>(n));
            for (int k = 0; k < permutations; ++k) {
                std::fill(seen.begin(), seen.end(), 0);
                for (int s = 0; s < n; ++s) {
                    const int v = matrix(k, s);
                    if (v < 1 || v > n || seen[static_cast<std::size_t>(v - 1)] != 0)
                        throw std::runtime_error("permutations: row " + std::to_string(k + 1) +
                                                 " is not a permutation of 1 ... " + std::to_string(n));
                    seen[static_cast<std::size_t>(v - 1)] = 1;
                    given[static_cast<std::size_t>(k) * n + s] = v;
                }
            }
            drawn.given = &given;
        }
        bool stopped = false;
        const auto outcome = permutation_test(permutation_input(*w, design, rda, by_margin), drawn, workers, [&] {
            stopped = stopped || interrupt_pending();
            return !stopped;
        });
        if (stopped)
            throw std::runtime_error("interrupted");
        const auto* test = std::get_if<PermutationTestResult>(&outcome);
        if (test == nullptr)
            throw std::runtime_error("env: the model leaves no residual degree of freedom to test it against");
        for (const std::string& name : test->aliased)
            aliased.push_back(name);
        for (const TestRow& row : test->rows) {
            terms.push_back(row.term == "model" ? "Model" : row.term);
            df.push_back(row.df);
            variance.push_back(row.variance);
            f.push_back(row.f ? *row.f : NA_REAL);
            pvalue.push_back(row.p ? *row.p : NA_REAL);
        }
    }
    // The species scores last: the job standardizes the species table in place.
    KeptScores kept;
    run_job(*w, Source::rda, nullptr, kept, workers);
    result.push_back(cpp11::named_arg("species") = copy_out(w->corr, w->ld_species, p, w->m));
    result.push_back(cpp11::named_arg("aliased") = aliased);
    result.push_back(cpp11::named_arg("test_terms") = terms);
    result.push_back(cpp11::named_arg("test_df") = df);
    result.push_back(cpp11::named_arg("test_variance") = variance);
    result.push_back(cpp11::named_arg("test_f") = f);
    result.push_back(cpp11::named_arg("test_p") = pvalue);
    return result;
}

namespace {

std::vector<double> doubles_of(SEXP x) { return cpp11::as_cpp<std::vector<double>>(x); }
std::vector<std::string> texts_of(SEXP x) { return cpp11::as_cpp<std::vector<std::string>>(x); }

// Markers as columns: x, y, drawn, labelled, label x, y, anchor (0 start,
// 1 middle, 2 end), text, squeeze, and the head's three corners.
cpp11::writable::list markers_of(const std::vector<Marker>& markers)
{
    cpp11::writable::doubles x, y, label_x, label_y, squeeze, head;
    cpp11::writable::logicals drawn, labelled, headed;
    cpp11::writable::integers anchor;
    cpp11::writable::strings text;
    for (const Marker& m : markers) {
        x.push_back(m.x), y.push_back(m.y);
        drawn.push_back(m.drawn ? TRUE : FALSE), labelled.push_back(m.labelled ? TRUE : FALSE);
        label_x.push_back(m.label.x), label_y.push_back(m.label.y);
        anchor.push_back(static_cast<int>(m.label.anchor));
        text.push_back(m.label.text);
        squeeze.push_back(m.label.squeeze_to);
        headed.push_back(m.headed ? TRUE : FALSE);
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
    cpp11::writable::doubles tick_from, tick_to, tick_label;
    cpp11::writable::integers tick_side, tick_anchor;
    cpp11::writable::strings tick_text;
    for (const TickedSide& side : g.sides)
        for (const Tick& tick : side.ticks) {
            tick_side.push_back(static_cast<int>(side.side));
            tick_from.push_back(tick.from.x), tick_from.push_back(tick.from.y);
            tick_to.push_back(tick.to.x), tick_to.push_back(tick.to.y);
            tick_label.push_back(tick.label.x), tick_label.push_back(tick.label.y);
            tick_anchor.push_back(static_cast<int>(tick.label.anchor));
            tick_text.push_back(tick.label.text);
        }
    cpp11::writable::list out;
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
