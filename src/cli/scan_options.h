// The options of a genome scan (-g): the genotype file read as the
// species of the RDA on --env, its filters, and the per-locus outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "genome/genotype_reader.h"
#include "genome/locus_filter.h"
#include "genome/outlier_loci.h"

namespace species_scores {

struct ScanOptions {
    std::string genotypes; // empty: no scan
    std::optional<GenotypeFormat> format; // instead of the one the name says
    LocusFilter filter;
    std::int32_t chunk_loci = 4096;
    std::string loci; // the per-locus CSV, empty for none
    std::optional<OutlierRequest> outliers;
    std::string manhattan; // the outliers' Manhattan plot, SVG, empty for none
};

// The option texts as CLI11 hands them over, read by settle_scan_options.
struct ScanTexts {
    std::string genotypes, format, impute, min_maf, max_missing, chunk_loci, loci, outliers, outliers_sd, fdr;
};

} // namespace species_scores
