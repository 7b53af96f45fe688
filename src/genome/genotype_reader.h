// Genotype files read a chunk of loci at a time: LEA's .lfmm and .geno,
// PLINK's .raw and .bed + .bim + .fam, and VCF (plain, gzip or bgzip).
// Whatever the format, a chunk holds, for each of its loci, the locus's
// name and place and one dosage per individual (0, 1 or 2 copies of the
// counted allele, or missing), one byte each: a whole genome is never held
// at once, and never as doubles. A chunk is read on several threads where
// the format allows, with the same result for any thread count. What goes
// wrong is a value that says where, never an exception.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/problem.h"

namespace species_scores {

enum class GenotypeFormat { lfmm, geno, raw, bed, vcf };

// "lfmm", "geno", "raw", "bed", "vcf".
std::string_view format_name(GenotypeFormat format);
std::optional<GenotypeFormat> format_from_word(std::string_view word);
// The format a file's name says: .lfmm, .geno, .raw, .bed (or its .bim or
// .fam), .vcf, .vcf.gz, .vcf.bgz; none for another name.
std::optional<GenotypeFormat> format_from_name(std::string_view path);

// Why a genotype file cannot be read, and where: the place is as precise
// as the format allows (a line of a text, a byte of a binary file) and
// names the locus and the individual where there is one.
struct GenotypeProblem {
    ExitStatus status = ExitStatus::bad_input;
    std::string file; // as the user named it
    std::int64_t line = 0; // from 1; 0: no line (a binary file, the whole file)
    std::int64_t column = 0; // the field of the line, from 1; 0: none
    std::int64_t byte = -1; // the offset in a binary file; -1: none
    std::int64_t locus = -1; // from 0, in the file's order; -1: none
    std::string locus_name;
    std::int64_t individual = -1; // from 0; -1: none
    std::string individual_name;
    std::string text;

    // "file:line:column: text (locus 'x', individual 'y', byte b)": what
    // the front ends show, as a Problem of the rest of the program.
    Problem problem() const;
};

// Dosages of the missing genotype.
constexpr std::int8_t missing_dosage = -1;

struct LocusInfo {
    std::string name;
    std::string chromosome; // empty where the format has none
    std::int64_t position = 0; // 0 where the format has none
    std::string allele; // the allele counted, where the format tells it
};

// Loci [first_locus, first_locus + loci.size()) of the file: dosages[l * n + i]
// for locus l of the chunk and individual i, so a locus's n dosages lie
// together (n x loci, column-major).
struct GenotypeChunk {
    std::int64_t first_locus = 0; // loci of the file read before (skipped records not counted)
    std::int32_t individuals = 0;
    std::vector<LocusInfo> loci;
    std::vector<std::int8_t> dosages;

    std::int32_t size() const { return static_cast<std::int32_t>(loci.size()); }
    std::int8_t at(std::int32_t locus, std::int32_t individual) const
    {
        return dosages[static_cast<std::size_t>(locus) * static_cast<std::size_t>(individuals) +
                       static_cast<std::size_t>(individual)];
    }
};

struct GenotypeOptions {
    std::optional<GenotypeFormat> format; // instead of the one the name says
    std::int32_t chunk_loci = 4096; // loci a chunk, the last one fewer
    int threads = 1;
    // The least work (bytes of a chunk, or genotypes) worth a thread of
    // its own; 0: the readers' own measure. Tests lower it to run small
    // files on several threads.
    std::int64_t work_per_thread = 0;
};

// Records read past rather than refused (VCF).
struct SkippedRecords {
    std::int64_t multiallelic = 0; // more than one ALT allele
    std::int64_t not_diploid = 0; // a genotype of other than two alleles
};

class GenotypeReader {
public:
    virtual ~GenotypeReader() = default;

    virtual GenotypeFormat format() const = 0;
    virtual std::int32_t individuals() const = 0;
    // The individuals' names where the format has them (IID for PLINK),
    // empty where it has none.
    virtual const std::vector<std::string>& sample_names() const = 0;
    // The loci of the file, or -1 where that is known only at its end (VCF).
    virtual std::int64_t loci() const = 0;
    // The next chunk of chunk_loci loci into `chunk` (the last one fewer),
    // its storage reused; an empty chunk at the end of the file. After a
    // problem the reader has nothing more to give.
    virtual std::optional<GenotypeProblem> next(GenotypeChunk& chunk) = 0;
    virtual SkippedRecords skipped() const { return {}; }
};

// Opens `path`, named `display_name` in problems: its format from the
// options or else from its name, checked against its first bytes; its
// individuals and, where cheap to know, its loci counted.
std::optional<GenotypeProblem> open_genotypes(const std::string& path, const std::string& display_name,
                                              const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader);

} // namespace species_scores
