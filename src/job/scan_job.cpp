#include "job/scan_job.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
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

// A chunk's loci go to the threads in parts, each part filtered and taken
// through the locus work in blocks small enough that their doubles stay in
// the thread's cache; the parts' results are then taken in locus order, so
// that the split changes no bit.
constexpr std::int32_t block_loci = 64;

// The parts of a chunk of `loci` loci of n individuals, each dosage
// costing about `weight` multiply-adds: as many as the request's threads,
// but none smaller than a block or than the work that pays for a thread.
// Part i is [loci * i / parts, loci * (i + 1) / parts).
std::int64_t parts_of(std::int64_t loci, std::int32_t n, std::int64_t weight, const ScanRequest& request)
{
    const std::int64_t least = request.work_per_thread > 0 ? request.work_per_thread : std::int64_t{1} << 22;
    const std::int64_t worth = std::max<std::int64_t>(1, loci * n * weight / least);
    return std::max<std::int64_t>(
        1, std::min({std::int64_t{request.threads}, (loci + block_loci - 1) / block_loci, worth}));
}

// Loci [begin, end) of `chunk` as a chunk of their own.
void sub_chunk(const GenotypeChunk& chunk, std::int64_t begin, std::int64_t end, GenotypeChunk& part)
{
    const auto n = static_cast<std::size_t>(chunk.individuals);
    part.first_locus = chunk.first_locus + begin;
    part.individuals = chunk.individuals;
    part.loci.assign(chunk.loci.begin() + begin, chunk.loci.begin() + end);
    part.dosages.assign(chunk.dosages.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(begin) * n),
                        chunk.dosages.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(end) * n));
}

// What a part of a chunk gives: the first refusal of its loci, the
// filter's counts, and of each kept locus its results. A part's vectors
// keep their room from one chunk to the next, so that a pass does not
// allocate and free its blocks' dosages chunk after chunk.
struct ChunkShare {
    std::optional<GenotypeProblem> failure;
    FilterCounts counts;
    std::vector<double> squares, conditional, fitted; // the first pass's
    std::vector<double> values; // and the kept loci's residuals, for a test's cross-products
    std::vector<LocusInfo> loci; // the second pass's
    std::vector<std::int64_t> file_locus;
    std::vector<double> scores; // a kept locus's scores together
    GenotypeChunk block; // the part's block of loci, and its kept loci
    FilteredChunk kept;

    void clear()
    {
        failure.reset();
        counts = FilterCounts{};
        for (std::vector<double>* v : {&squares, &conditional, &fitted, &values, &scores})
            v->clear();
        loci.clear();
        file_locus.clear();
    }
};

// Runs the filter over each part's blocks and hands each block's kept
// loci to `take(part, kept)`, on up to the request's threads; `weight` is
// what take costs a dosage.
template <class Take>
void filter_in_parts(const GenotypeChunk& chunk, const ScanRequest& request, const std::vector<std::string>& samples,
                     std::int64_t weight, std::vector<ChunkShare>& parts, Take take)
{
    const std::int64_t loci = chunk.size();
    const std::int64_t count = parts_of(loci, chunk.individuals, weight, request);
    parts.resize(static_cast<std::size_t>(count));
    run_tasks(count, static_cast<int>(count), [&](std::int64_t i) {
        ChunkShare& part = parts[static_cast<std::size_t>(i)];
        part.clear();
        GenotypeChunk& block = part.block;
        FilteredChunk& kept = part.kept;
        for (std::int64_t from = loci * i / count, end = loci * (i + 1) / count; from < end; from += block_loci) {
            sub_chunk(chunk, from, std::min(end, from + block_loci), block);
            part.failure = filter_loci(block, request.filter, 1, request.file, samples, kept, part.counts);
            if (part.failure)
                return;
            if (kept.size() > 0)
                take(part, kept);
        }
    });
}

// The filter's counts of the parts added, and the first refusal in locus order.
std::optional<Problem> gather(const std::vector<ChunkShare>& parts, FilterCounts& counts)
{
    for (const ChunkShare& part : parts) {
        if (part.failure)
            return part.failure->problem();
        counts.loci_read += part.counts.loci_read;
        counts.dropped_missing += part.counts.dropped_missing;
        counts.dropped_maf += part.counts.dropped_maf;
        counts.dropped_no_variation += part.counts.dropped_no_variation;
        counts.genotypes_imputed += part.counts.genotypes_imputed;
        counts.loci_imputed += part.counts.loci_imputed;
    }
    return std::nullopt;
}

// What a test's cross-products are freed of: the design's conditions.
PermutationTestInput test_input_of(const RdaResult& design, std::int32_t n)
{
    PermutationTestInput input;
    input.n = n;
    input.centred_x = &design.centred_x;
    input.conditions = design.conditions_used;
    return input;
}

// A test the scan cannot make, told before the loci are read.
std::optional<Problem> test_refusal(const ScanRequest& request, const RdaResult& design, std::int32_t n)
{
    if (n > most_cross_product_sites)
        return bad_input(request.file, "a permutation test of a scan holds the individuals' cross-products, n x n; "
                                       "it takes at most " +
                                           std::to_string(most_cross_product_sites) + " individuals, not " + std::to_string(n));
    if (design.rank + design.condition_rank >= n - 1)
        return untestable(request.env_name, design, n);
    return std::nullopt;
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

    // A test's cross-products, summed as the loci come.
    std::unique_ptr<SiteCrossProducts> cross;
    if (request.test.count > 0) {
        if (auto refused = test_refusal(request, decomposed.result, n))
            return *refused;
        cross = std::make_unique<SiteCrossProducts>(test_input_of(decomposed.result, n));
    }

    ScanOutcome outcome;
    // C grows by r values a locus; reserved at once where the reader
    // knows its loci, so that it is not copied as it grows.
    std::vector<double> fitted;
    if (reader.loci() > 0)
        fitted.reserve(static_cast<std::size_t>(reader.loci() * r));
    double total = 0.0, explained = 0.0;
    GenotypeChunk chunk;
    std::vector<ChunkShare> parts;
    for (;;) {
        if (request.keep_going && !request.keep_going())
            return run_failure({}, "stopped before the scan was done");
        if (auto failure = read_problem(reader.next(chunk)))
            return *failure;
        if (chunk.size() == 0)
            break;
        // A locus's projection: its reflectors' passes over its dosages.
        filter_in_parts(chunk, request, reader.sample_names(), 2 * (r + decomposed.result.condition_rank) + 4, parts,
                        [&](ChunkShare& part, const FilteredChunk& kept) {
            const auto count = static_cast<std::size_t>(kept.size());
            const std::size_t at = part.squares.size();
            part.squares.resize(at + count);
            part.conditional.resize(at + count);
            part.fitted.resize((at + count) * static_cast<std::size_t>(r));
            project_species(decomposed, kept.values.data(), n, kept.size(), part.squares.data() + at,
                            part.conditional.data() + at, part.fitted.data() + at * static_cast<std::size_t>(r), 1);
            if (cross) {
                part.values.resize((at + count) * static_cast<std::size_t>(n));
                cross->residuals(kept.values.data(), n, kept.size(), part.values.data() + at * static_cast<std::size_t>(n));
            }
        });
        if (auto failure = gather(parts, outcome.counts))
            return *failure;
        for (const ChunkShare& part : parts) {
            const auto count = static_cast<std::int64_t>(part.squares.size());
            if (outcome.loci + count > std::numeric_limits<std::int32_t>::max())
                return run_failure(request.file, "more than " +
                                                     std::to_string(std::numeric_limits<std::int32_t>::max()) +
                                                     " loci are kept; filter some out (--min-maf, --max-missing)");
            fitted.insert(fitted.end(), part.fitted.begin(), part.fitted.end());
            if (cross)
                cross->add_residuals(part.values.data(), count, request.threads);
            // The sums over loci in the file's order, whatever the chunks.
            for (std::size_t j = 0; j < part.squares.size(); ++j) {
                total = total + part.squares[j];
                explained = explained + part.conditional[j];
            }
            outcome.loci += count;
        }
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
    if (cross) {
        const RunTest run = [&](const PermutationTestInput& model, const Permutations& permutations) {
            const double work = static_cast<double>(n) * n * static_cast<double>(r + decomposed.result.condition_rank) *
                                (static_cast<double>(permutations.count) + 1.0);
            return cross_product_test(model, *cross, permutations, threads_for_work(work, request.threads),
                                      request.keep_going);
        };
        if (auto failure = test_model(request.test, design, rda, n, request.env_name, run, outcome.summary,
                                      &outcome.permutations_used, notes))
            return *failure;
    }
    return outcome;
}

// The site scores standardized as the species scores take them: each
// axis's column centred and divided by its standard deviation, kept an
// individual's axes together (z[i * k + a]) so that a locus meets every
// axis in one pass over its individuals.
struct StandardSites {
    std::vector<double> z; // n x k, row by row
    std::vector<double> sd; // k
};

StandardSites standard_sites(const RdaResult& rda, std::int32_t n)
{
    StandardSites s;
    std::vector<double> columns = rda.site_scores;
    const double fn = static_cast<double>(n), fn1 = static_cast<double>(static_cast<std::int64_t>(n) - 1);
    const auto k = static_cast<std::size_t>(rda.axes), rows = static_cast<std::size_t>(n);
    for (std::size_t a = 0; a < k; ++a)
        s.sd.push_back(standardize_column(columns.data() + a * rows, n, fn, fn1).sd);
    s.z.resize(rows * k);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t i = 0; i < rows; ++i)
            s.z[i * k + a] = columns[a * rows + i];
    return s;
}

// Two doubles side by side: a tile's sums are vectors of two axes.
typedef double lanes2 __attribute__((vector_size(2 * sizeof(double))));

// sums[b * k + a0 + a] for loci b < loci and axes a < 4: the sum over the
// individuals, in order, of locus b's standardized dosage x[b * n + i]
// times axis a0 + a's z[i * k + a0 + a]. A tile's sixteen sums are
// independent chains, kept in registers two axes a vector; each one's
// order is the one above, whatever the tile.
void score_tile(const double* x, std::size_t n, const double* z, std::size_t k, std::size_t a0, std::size_t loci,
                double* sums)
{
    lanes2 acc[4][2] = {};
    for (std::size_t i = 0; i < n; ++i) {
        lanes2 z0, z1;
        std::memcpy(&z0, z + i * k + a0, sizeof z0);
        std::memcpy(&z1, z + i * k + a0 + 2, sizeof z1);
        for (std::size_t b = 0; b < 4; ++b) {
            const double xb = x[b * n + i];
            const lanes2 v = {xb, xb};
            acc[b][0] = acc[b][0] + v * z0;
            acc[b][1] = acc[b][1] + v * z1;
        }
    }
    for (std::size_t b = 0; b < loci; ++b)
        std::memcpy(sums + b * k + a0, acc[b], sizeof acc[b]);
}

// The species scores of `count` loci (n x count, a locus a column),
// appended to `scores` a locus's axes together, as compute_species_scores
// makes them of a species table: the locus standardized, its correlation
// with each standardized axis (each axis's sum in individual order,
// divided by n - 1), times its standard deviation over the axis's. Four
// loci and four axes at a time; the edges are tiles of zeros beyond them,
// whose sums are not kept.
void locus_scores(const double* values, std::int32_t n, std::int64_t count, const StandardSites& sites,
                  std::int32_t axes, std::vector<double>& scores)
{
    constexpr std::size_t tile = 4;
    const double fn = static_cast<double>(n), fn1 = static_cast<double>(static_cast<std::int64_t>(n) - 1);
    const auto k = static_cast<std::size_t>(axes), rows = static_cast<std::size_t>(n);
    // The axes padded to the tile with zero columns, so that every tile is whole.
    const std::size_t kp = (k + tile - 1) / tile * tile;
    std::vector<double> z(rows * kp, 0.0);
    for (std::size_t i = 0; i < rows; ++i)
        std::copy_n(sites.z.data() + i * k, k, z.data() + i * kp);
    std::vector<double> x(tile * rows, 0.0), sums(tile * kp), sy(tile);
    for (std::int64_t l0 = 0; l0 < count; l0 += static_cast<std::int64_t>(tile)) {
        const auto loci = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(tile), count - l0));
        std::fill(x.begin(), x.end(), 0.0);
        for (std::size_t b = 0; b < loci; ++b) {
            std::copy_n(values + (l0 + static_cast<std::int64_t>(b)) * n, n, x.begin() + static_cast<std::ptrdiff_t>(b * rows));
            sy[b] = standardize_column(x.data() + b * rows, n, fn, fn1).sd;
        }
        for (std::size_t a0 = 0; a0 < kp; a0 += tile)
            score_tile(x.data(), rows, z.data(), kp, a0, loci, sums.data());
        for (std::size_t b = 0; b < loci; ++b)
            for (std::size_t a = 0; a < k; ++a) {
                const double r = sums[b * kp + a] / fn1;
                scores.push_back((r * sy[b]) / sites.sd[a]);
            }
    }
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
        std::vector<ChunkShare> parts;
        FilterCounts counts;
        LocusScores scores;
        scores.axes = outcome.rda.axes;
        const auto k = static_cast<std::size_t>(scores.axes);
        for (;;) {
            if (request.keep_going && !request.keep_going())
                return run_failure({}, "stopped before the loci were written");
            if (auto failure = read_problem(reader.next(chunk)))
                return *failure;
            if (chunk.size() == 0)
                break;
            filter_in_parts(chunk, request, reader.sample_names(), scores.axes + 4, parts,
                            [&](ChunkShare& part, const FilteredChunk& kept) {
                                part.loci.insert(part.loci.end(), kept.loci.begin(), kept.loci.end());
                                part.file_locus.insert(part.file_locus.end(), kept.file_locus.begin(),
                                                       kept.file_locus.end());
                                locus_scores(kept.values.data(), n, kept.size(), sites, scores.axes, part.scores);
                            });
            if (auto failure = gather(parts, counts))
                return *failure;
            scores.first += scores.size();
            scores.loci.clear();
            scores.file_locus.clear();
            for (const ChunkShare& part : parts) {
                scores.loci.insert(scores.loci.end(), part.loci.begin(), part.loci.end());
                scores.file_locus.insert(scores.file_locus.end(), part.file_locus.begin(), part.file_locus.end());
            }
            const auto size = scores.loci.size();
            if (size == 0)
                continue;
            if (scores.first + static_cast<std::int64_t>(size) > outcome.loci)
                return changed;
            scores.scores.resize(size * k);
            std::size_t l = 0;
            for (const ChunkShare& part : parts)
                for (std::size_t j = 0; j < part.loci.size(); ++j, ++l)
                    for (std::size_t c = 0; c < k; ++c)
                        scores.scores[l + c * size] = part.scores[j * k + c];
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
