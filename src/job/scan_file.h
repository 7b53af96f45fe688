// A genome scan of a genotype file named by its path, once for every
// front end: the file opened by its name (in the format its name says, or
// the one the user gives), the sites of the tables beside it checked
// against its individuals, the scan's two passes over it, and each kept
// locus's results handed over a chunk at a time (to be written as they
// come) or collected (to be shown whole). The pipeline prints nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "genome/genotype_reader.h"
#include "genome/locus_filter.h"
#include "genome/outlier_loci.h"
#include "job/rda_job.h"
#include "job/scan_job.h"
#include "job/vegan_scores.h"
#include "rda/design_matrix.h"
#include "report/rda_summary.h"
#include "system/problem.h"

namespace species_scores {

// A genotype file opened, before its first chunk; the second pass opens
// it again by the same name and options.
struct GenotypeFile {
    std::string path;
    std::string file; // as messages name it
    GenotypeOptions options;
    std::unique_ptr<GenotypeReader> reader;

    std::int32_t individuals() const { return reader->individuals(); }
    // Empty where the format names none (.lfmm, .geno).
    const std::vector<std::string>& samples() const { return reader->sample_names(); }
};

std::optional<Problem> open_genotype_file(const std::string& path, const std::string& file,
                                          const GenotypeOptions& options, GenotypeFile& genotypes);

// A table of the individuals (its name as messages give it) has a row for
// each of them.
std::optional<Problem> check_individual_count(const GenotypeFile& genotypes, const std::string& table,
                                              std::int64_t rows);

// The table's site names are the file's individuals, in its order, where
// both have names. `lines`: each site's line in the table, the place of
// the message; empty, the message gives the site's row instead.
std::optional<Problem> check_sample_names(const GenotypeFile& genotypes, const std::string& table,
                                          const std::vector<std::string>& sites,
                                          const std::vector<std::int64_t>& lines);

struct ScanFileRequest {
    GenotypeFile* genotypes = nullptr; // opened, before its first chunk
    const DesignMatrix* design = nullptr; // of the file's individuals, in its order
    std::string env_name; // the explanatory table as messages name it
    LocusFilter filter;
    std::optional<OutlierRequest> outliers;
    TestRequest test; // a permutation test of the scan (count 0: none)
    std::function<bool()> keep_going; // asked between chunks; false stops the run
    int threads = 1;
};

// The first pass: the RDA of every kept locus, or why there is none; the
// notes as run_scan gives them.
std::variant<ScanOutcome, Problem> fit_scan_file(const ScanFileRequest& request, std::vector<std::string>& notes);

// The second pass over the file, opened again: each chunk of kept loci
// and their species scores handed to `take`, in order.
std::optional<Problem> stream_scan_loci(const ScanFileRequest& request, const ScanOutcome& outcome,
                                        const std::function<std::optional<Problem>(const LocusScores&)>& take);

// A locus as the outputs name it: its name in the file, or where the
// format has none its place among the loci read, from 1.
std::string locus_label(const LocusScores& chunk, std::int32_t l);

// Every kept locus of the second pass, in order.
struct ScanLoci {
    std::vector<std::string> names; // as locus_label gives them
    std::vector<LocusInfo> places;
    std::int32_t axes = 0;
    std::vector<double> scores; // loci x axes, column by column
};

std::variant<ScanLoci, Problem> collect_scan_loci(const ScanFileRequest& request, const ScanOutcome& outcome);

// The biplot scores of every design column the scan used, in the order
// used (the summary's are only the numeric variables').
std::vector<NamedScores> scan_column_biplot(const DesignMatrix& design, const ScanOutcome& outcome, std::int32_t n);

// vegan's scores of the scan in scaling 0, as run_rda gives them of a
// species table, the loci as the species; no weighted sums, which would
// take every locus's dosages again.
VeganScores scan_vegan_scores(const DesignMatrix& design, const ScanOutcome& outcome, std::int32_t n);

} // namespace species_scores
