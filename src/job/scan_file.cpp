/*
 * Ties a genotype file to the scan that is fitted on it. Opening a file fills a GenotypeFile with
 * a reader and with what is needed to open it again; the two checks then compare its individuals
 * with another table's rows, by count and by name. The fit reads through the stored reader, and
 * the locus scores come from a second pass with a reader of its own, which needs the outcome of
 * the fit. The scores can be taken chunk by chunk or gathered whole in memory, and the biplot and
 * vegan scores are worked out from the outcome alone.
 */
#include "job/scan_file.h"

#include <new>
#include <utility>

#include "job/storage.h"
#include "rda/rda.h"
#include "table/site_names.h"

namespace species_scores {

namespace {

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// The fit and the later pass over the loci both build their request here, so they run with the
// same design, filter and outlier settings. The reader is lent as a plain pointer: the
// GenotypeFile keeps ownership and must outlive the scan.
ScanRequest scan_request(const ScanFileRequest& request)
{
    ScanRequest scan;
    scan.reader = request.genotypes->reader.get();
    scan.file = request.genotypes->file;
    scan.design = request.design;
    scan.env_name = request.env_name;
    scan.filter = request.filter;
    scan.outliers = request.outliers;
    scan.test = request.test;
    scan.keep_going = request.keep_going;
    scan.threads = request.threads;
    return scan;
}

} // namespace

std::optional<Problem> open_genotype_file(const std::string& path, const std::string& file,
                                          const GenotypeOptions& options, GenotypeFile& genotypes)
{
    // Kept for stream_scan_loci(), which opens the file a second time with the same path, name and
    // options. They are set before the opening, so they stay filled in even when it fails.
    genotypes.path = path;
    genotypes.file = file;
    genotypes.options = options;
    if (auto failure = open_genotypes(path, file, options, genotypes.reader))
        return failure->problem();
    return std::nullopt;
}

std::optional<Problem> check_individual_count(const GenotypeFile& genotypes, const std::string& table,
                                              std::int64_t rows)
{
    const std::int32_t n = genotypes.individuals();
    if (rows == n)
        return std::nullopt;
    return bad_input(genotypes.file + " has " + std::to_string(n) + (n == 1 ? " individual, " : " individuals, ") +
                     table + " has " + std::to_string(rows) + (rows == 1 ? " site" : " sites"));
}

std::optional<Problem> check_sample_names(const GenotypeFile& genotypes, const std::string& table,
                                          const std::vector<std::string>& sites,
                                          const std::vector<std::int64_t>& lines)
{
    const std::vector<std::string>& samples = genotypes.samples();
    // Names can be compared when both sides have them; with either list empty the check passes,
    // and the count is then what ties the rows together.
    if (sites.empty() || samples.empty())
        return std::nullopt;
    const auto mismatch = first_site_mismatch(samples, sites);
    if (!mismatch)
        return std::nullopt;
    // The row counts from 0 and indexes both name lists, and `lines` too when that is given, so
    // `lines` needs an entry for each site. Messages add 1: row 0 is individual 1.
    const std::size_t r = mismatch->row;
    std::string text = "site " + in_quotes(sites[r]) + " where " + genotypes.file + " has individual " +
                       in_quotes(samples[r]) + " (individual " + std::to_string(r + 1) + ")";
    if (lines.empty())
        return bad_input(table, "row " + std::to_string(r + 1) + ": " + text +
                                    (mismatch->same_names ? ": the file lists its individuals in another order"
                                                          : ": the file holds other individuals"));
    return bad_input_at(table, lines[r], 0,
                        text + (mismatch->same_names ? ": the files list their individuals in different orders"
                                                     : ": the files hold different individuals"));
}

std::variant<ScanOutcome, Problem> fit_scan_file(const ScanFileRequest& request, std::vector<std::string>& notes)
{
    return run_scan(scan_request(request), notes);
}

// Must follow a successful fit_scan_file() of the same request, whose outcome it scores the loci
// against.
std::optional<Problem> stream_scan_loci(const ScanFileRequest& request, const ScanOutcome& outcome,
                                        const std::function<std::optional<Problem>(const LocusScores&)>& take)
{
    const GenotypeFile& genotypes = *request.genotypes;
    std::unique_ptr<GenotypeReader> again;
    if (auto failure = open_genotypes(genotypes.path, genotypes.file, genotypes.options, again))
        return failure->problem();
    return scan_locus_scores(scan_request(request), *again, outcome, take);
}

// `l` is the place within the chunk, but an unnamed locus is numbered by its `file_locus`, from 1:
// a value of 41 gives the label 42, whatever chunk it arrives in.
std::string locus_label(const LocusScores& chunk, std::int32_t l)
{
    const std::string& name = chunk.loci[static_cast<std::size_t>(l)].name;
    return name.empty() ? std::to_string(chunk.file_locus[static_cast<std::size_t>(l)] + 1) : name;
}

std::variant<ScanLoci, Problem> collect_scan_loci(const ScanFileRequest& request, const ScanOutcome& outcome)
{
    try {
        ScanLoci loci;
        loci.axes = outcome.rda.axes;
        const auto p = static_cast<std::size_t>(outcome.loci);
        const auto k = static_cast<std::size_t>(loci.axes);
        loci.names.reserve(p);
        loci.places.reserve(p);
        // Sized in full at once, because every chunk writes into each axis's column of p values.
        // Names and places are appended instead, so they line up with the scores as long as chunks
        // arrive in locus order without gaps.
        loci.scores.resize(p * k);
        auto failure = stream_scan_loci(request, outcome, [&](const LocusScores& chunk) {
            const auto first = static_cast<std::size_t>(chunk.first);
            const auto size = static_cast<std::size_t>(chunk.size());
            for (std::int32_t l = 0; l < chunk.size(); ++l) {
                loci.names.push_back(locus_label(chunk, l));
                loci.places.push_back(chunk.loci[static_cast<std::size_t>(l)]);
            }
            // Both tables run axis by axis, but a column is `size` long in the chunk and p long in
            // the result. With p = 1000, first = 200 and size = 100, locus 5 of the chunk on axis
            // 1 moves from 105 to 1205.
            for (std::size_t c = 0; c < k; ++c)
                for (std::size_t l = 0; l < size; ++l)
                    loci.scores[c * p + first + l] = chunk.scores[l + c * size];
            return std::optional<Problem>{};
        });
        if (failure)
            return *failure;
        return loci;
    } catch (const std::bad_alloc&) {
        // Also reached when memory runs out inside the callback or the second pass, since the
        // whole stream runs within the try.
        return out_of_memory("the results of the " + std::to_string(outcome.loci) + " loci of " +
                             request.genotypes->file);
    }
}

std::vector<NamedScores> scan_column_biplot(const DesignMatrix& design, const ScanOutcome& outcome, std::int32_t n)
{
    std::vector<NamedScores> biplot;
    // `used` holds column indexes into the design, so the entries follow its order and a column
    // not listed there gets none.
    for (const std::int32_t c : outcome.rda.used)
        biplot.push_back({design.names[static_cast<std::size_t>(c)], biplot_scores(outcome.rda, n, c)});
    return biplot;
}

VeganScores scan_vegan_scores(const DesignMatrix& design, const ScanOutcome& outcome, std::int32_t n)
{
    return unit_scores(outcome.rda, n, static_cast<std::int32_t>(outcome.loci), scan_column_biplot(design, outcome, n),
                       outcome.summary.centroids);
}

} // namespace species_scores
