// The readers of each format, behind open_genotypes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "genome/genotype_reader.h"

namespace species_scores {

// By the time an opener is called, open_genotypes has emptied `reader` and refused a chunk_loci
// below 1. Where options.format is set it has not looked at the first bytes, so an opener can be
// handed a file of quite another format.
std::optional<GenotypeProblem> open_lfmm(const std::string& path, const std::string& display_name,
                                         const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader);
std::optional<GenotypeProblem> open_raw(const std::string& path, const std::string& display_name,
                                        const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader);
std::optional<GenotypeProblem> open_geno(const std::string& path, const std::string& display_name,
                                         const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader);
// `prefix` names the three files prefix.bed, prefix.bim and prefix.fam.
std::optional<GenotypeProblem> open_bed(const std::string& prefix, const std::string& display_prefix,
                                        const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader);
// Handed plain text and gzip data alike: the check of the first bytes lets compressed data through
// for this format alone.
std::optional<GenotypeProblem> open_vcf(const std::string& path, const std::string& display_name,
                                        const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader);

} // namespace species_scores
