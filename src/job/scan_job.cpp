#include "job/scan_job.h"

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>

#include "core/standardize.h"
#include "job/rda_job.h"
#include "job/storage.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::optional<Problem> read_problem(const std::optional<GenotypeProblem>& failure)
{
    if (!failure)
        return std::nullopt;
    return failure->problem();
}

// 1. The design decomposed; 2. every locus read, filtered and projected
// in the file's order; 3. C decomposed.
std::variant<ScanOutcome, Problem> fit_scan(const ScanRequest& request, std::vector<std::string>& notes)
{
    GenotypeReader& reader = *request.reader;
    const DesignMatrix& design = *request.design;
    const std::int32_t n = reader.individuals();
    RdaInput input;
    input.n = n;
    input.x = design.x;
    input.q = design.q;
    input.conditions = design.conditions;
    const RdaDesign decomposed = decompose_design(input);
    const auto r = static_cast<std::int64_t>(decomposed.result.rank);
    if (r == 0)
        return bad_input(request.env_name, "the explanatory variables explain none of the loci's variance");

    ScanOutcome outcome;
    // C grows by r values a locus; reserved at once where the reader
    // knows its loci, so that it is not copied as it grows.
    std::vector<double> fitted;
    if (reader.loci() > 0)
        fitted.reserve(static_cast<std::size_t>(reader.loci() * r));
    std::vector<double> squares, conditional;
    double total = 0.0, explained = 0.0;
    GenotypeChunk chunk;
    FilteredChunk kept;
    for (;;) {
        if (request.keep_going && !request.keep_going())
            return run_failure({}, "stopped before the scan was done");
        if (auto failure = read_problem(reader.next(chunk)))
            return *failure;
        if (chunk.size() == 0)
            break;
        if (auto failure = read_problem(filter_loci(chunk, request.filter, request.threads, request.file,
                                                    reader.sample_names(), kept, outcome.counts,
                                                    request.work_per_thread)))
            return *failure;
        const std::int64_t count = kept.size();
        if (count == 0)
            continue;
        if (outcome.loci + count > std::numeric_limits<std::int32_t>::max())
            return run_failure(request.file, "more than " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
                                                 " loci are kept; filter some out (--min-maf, --max-missing)");
        squares.resize(static_cast<std::size_t>(count));
        conditional.resize(static_cast<std::size_t>(count));
        fitted.resize(static_cast<std::size_t>((outcome.loci + count) * r));
        project_species(decomposed, kept.values.data(), n, count, squares.data(), conditional.data(),
                        fitted.data() + outcome.loci * r, request.threads);
        // The sums over loci in the file's order, whatever the chunks.
        for (std::int64_t j = 0; j < count; ++j) {
            total = total + squares[static_cast<std::size_t>(j)];
            explained = explained + conditional[static_cast<std::size_t>(j)];
        }
        outcome.loci += count;
    }
    outcome.skipped = reader.skipped();
    if (outcome.loci == 0)
        return bad_input(request.file, "no locus is left to scan: the file's " +
                                           std::to_string(outcome.counts.loci_read) +
                                           " loci were all dropped by the filters or for having no variation");
    const auto p = static_cast<std::int32_t>(outcome.loci);
    outcome.rda = finish_rda(decomposed, fitted, p, total, explained, request.threads);
    const RdaResult& rda = outcome.rda;
    if (rda.axes == 0)
        return bad_input(request.env_name, "the explanatory variables explain none of the loci's variance");
    for (const std::int32_t column : rda.conditions_left_out)
        notes.push_back(quoted(design.names[static_cast<std::size_t>(column)]) +
                        " is a linear combination of the conditions before it; left out");
    for (const std::int32_t column : rda.left_out)
        notes.push_back(quoted(design.names[static_cast<std::size_t>(column)]) +
                        (design.conditions > 0 ? " is a linear combination of the conditions and the variables before "
                                                 "it; left out"
                                               : " is a linear combination of the variables before it; left out"));
    outcome.summary = summary_of(design, rda, n, p);
    if (request.outliers) {
        if (request.outliers->axes > rda.axes)
            return bad_input("--outliers: the scan has " + std::to_string(rda.axes) +
                             (rda.axes == 1 ? " axis" : " axes") + "; there are not " +
                             std::to_string(request.outliers->axes) + " to measure the loci on");
        outcome.outliers = find_outlier_loci(rda.species_axes.data(), outcome.loci, outcome.loci, *request.outliers);
    }
    return outcome;
}

// The site scores standardized as the species scores take them: each
// axis's column centred and divided by its standard deviation.
struct StandardSites {
    std::vector<double> z; // n x k
    std::vector<double> sd; // k
};

StandardSites standard_sites(const RdaResult& rda, std::int32_t n)
{
    StandardSites s;
    s.z = rda.site_scores;
    const double fn = static_cast<double>(n), fn1 = static_cast<double>(static_cast<std::int64_t>(n) - 1);
    for (std::int32_t k = 0; k < rda.axes; ++k)
        s.sd.push_back(standardize_column(s.z.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n), n,
                                          fn, fn1)
                           .sd);
    return s;
}

// The species scores of `count` loci (n x count, a locus a column), as
// compute_species_scores makes them of a species table: the locus
// standardized, its correlation with each standardized axis (the sum in
// individual order, divided by n - 1), times its standard deviation over
// the axis's.
void locus_scores(const double* values, std::int32_t n, std::int64_t count, const StandardSites& sites,
                  std::int32_t axes, int threads, std::vector<double>& scores)
{
    scores.resize(static_cast<std::size_t>(count * axes));
    const double fn = static_cast<double>(n), fn1 = static_cast<double>(static_cast<std::int64_t>(n) - 1);
    const int parts = threads_for(count * n * (axes + 2), threads, least_values_per_thread);
    split_range(count, parts, 1, [&](std::int64_t first, std::int64_t last) {
        std::vector<double> x(static_cast<std::size_t>(n));
        for (std::int64_t l = first; l < last; ++l) {
            std::copy_n(values + l * n, n, x.begin());
            const double sy = standardize_column(x.data(), n, fn, fn1).sd;
            for (std::int32_t k = 0; k < axes; ++k) {
                const double* z = sites.z.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
                double sum = 0.0;
                for (std::int32_t i = 0; i < n; ++i)
                    sum = sum + x[static_cast<std::size_t>(i)] * z[i];
                const double r = sum / fn1;
                scores[static_cast<std::size_t>(l + k * count)] = (r * sy) / sites.sd[static_cast<std::size_t>(k)];
            }
        }
    });
}

} // namespace

std::variant<ScanOutcome, Problem> run_scan(const ScanRequest& request, std::vector<std::string>& notes)
{
    try {
        return fit_scan(request, notes);
    } catch (const std::bad_alloc&) {
        return out_of_memory("the scan of " + std::to_string(request.reader->individuals()) +
                             " individuals on " + std::to_string(request.design->q) + " explanatory columns");
    } catch (const std::system_error& e) {
        return run_failure({}, std::string("cannot start a thread: ") + e.what());
    }
}

std::optional<Problem> scan_locus_scores(const ScanRequest& request, GenotypeReader& reader,
                                         const ScanOutcome& outcome,
                                         const std::function<std::optional<Problem>(const LocusScores&)>& take)
{
    const std::int32_t n = reader.individuals();
    const Problem changed = run_failure(request.file, "the file changed while it was read: its loci are not those "
                                                      "the scan kept");
    try {
        const StandardSites sites = standard_sites(outcome.rda, n);
        GenotypeChunk chunk;
        FilteredChunk kept;
        FilterCounts counts;
        LocusScores scores;
        scores.axes = outcome.rda.axes;
        for (;;) {
            if (request.keep_going && !request.keep_going())
                return run_failure({}, "stopped before the loci were written");
            if (auto failure = read_problem(reader.next(chunk)))
                return *failure;
            if (chunk.size() == 0)
                break;
            if (auto failure = read_problem(filter_loci(chunk, request.filter, request.threads, request.file,
                                                        reader.sample_names(), kept, counts,
                                                        request.work_per_thread)))
                return *failure;
            if (kept.size() == 0)
                continue;
            if (scores.first + scores.size() + kept.size() > outcome.loci)
                return changed;
            scores.first += scores.size();
            scores.loci = kept.loci;
            scores.file_locus = kept.file_locus;
            locus_scores(kept.values.data(), n, kept.size(), sites, scores.axes, request.threads, scores.scores);
            if (auto failure = take(scores))
                return failure;
        }
        if (scores.first + scores.size() != outcome.loci)
            return changed;
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return out_of_memory("the species scores of the loci of " + request.file);
    } catch (const std::system_error& e) {
        return run_failure({}, std::string("cannot start a thread: ") + e.what());
    }
}

} // namespace species_scores
