// A chunk of dosages made ready for the RDA: loci dropped by their minor
// allele frequency, their share of missing genotypes or for having no
// variation, the missing genotypes of the rest filled in by the locus's
// mean, median or mode (or refused), and the kept loci as doubles, a locus
// a column. Each locus is decided from its own dosages alone, so chunks
// and threads change nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "genome/genotype_reader.h"

namespace species_scores {

enum class Imputation {
    refuse, // a missing genotype stops the run
    mean, // the mean of the locus's dosages
    median, // their median (the mean of the two middle ones for an even count)
    mode, // the most common dosage, the lower on a tie
};

std::optional<Imputation> imputation_from_word(std::string_view word); // "none", "mean", "median", "mode"

struct LocusFilter {
    Imputation missing = Imputation::refuse;
    std::optional<double> min_maf; // drop a locus whose minor allele frequency is below
    std::optional<double> max_missing; // drop a locus whose share of missing genotypes is above
};

// What the filter did, added up over chunks. The rates are those of the
// dosages as read, before any are imputed; a locus dropped is counted
// once, by the first of: missing, MAF, no variation.
struct FilterCounts {
    std::int64_t loci_read = 0;
    std::int64_t dropped_missing = 0;
    std::int64_t dropped_maf = 0;
    std::int64_t dropped_no_variation = 0; // every called genotype the same, or none called
    std::int64_t genotypes_imputed = 0;
    std::int64_t loci_imputed = 0; // kept loci with a genotype imputed

    std::int64_t loci_kept() const { return loci_read - dropped_missing - dropped_maf - dropped_no_variation; }
};

struct FilteredChunk {
    std::int32_t individuals = 0;
    std::vector<LocusInfo> loci; // the kept loci
    std::vector<std::int64_t> file_locus; // each kept locus's place among the loci read, from 0
    std::vector<double> values; // individuals x loci.size(), column-major: a locus a column

    std::int32_t size() const { return static_cast<std::int32_t>(loci.size()); }
};

// Checks the filter's fractions: each in [0, 1] (MAF in [0, 0.5]).
std::optional<std::string> filter_refusal(const LocusFilter& filter);

// Filters `chunk` into `out` (replaced) and adds to `counts`. A missing
// genotype of a kept locus without imputation is refused, with its locus
// and individual; `file` and `samples` only name them. work_per_thread:
// the least genotypes worth a thread, 0 for the filter's own measure.
std::optional<GenotypeProblem> filter_loci(const GenotypeChunk& chunk, const LocusFilter& filter, int threads,
                                           const std::string& file, const std::vector<std::string>& samples,
                                           FilteredChunk& out, FilterCounts& counts, std::int64_t work_per_thread = 0);

} // namespace species_scores
