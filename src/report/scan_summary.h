// The summary of a genome scan: the RDA's, with what became of the loci
// read and, when asked for, the outlier loci.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/rda_summary.h"

namespace species_scores {

struct LociSummary {
    std::int64_t read = 0, kept = 0;
    std::int64_t dropped_missing = 0, dropped_maf = 0, dropped_no_variation = 0;
    std::int64_t genotypes_imputed = 0, loci_imputed = 0;
    // VCF records read past: more than one ALT allele, not diploid.
    std::int64_t skipped_multiallelic = 0, skipped_not_diploid = 0;
};

struct OutlierSummary {
    std::string rule; // "mahalanobis" or "sd"
    std::int32_t axes = 0;
    std::optional<double> lambda; // the genomic inflation factor of the distances
    std::optional<double> fdr; // the q value below which a locus is an outlier
    std::optional<double> sd; // or the standard deviations beyond which
    std::int64_t count = 0;
};

// The RDA's JSON object (summary_json) with "loci" and "outliers" after
// its other members.
std::string scan_summary_json(const RdaSummary& summary, const LociSummary& loci,
                              const std::optional<OutlierSummary>& outliers);

} // namespace species_scores
