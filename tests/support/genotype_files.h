// Genotypes as tests hold them, and the files of every format that hold
// them: LEA's .lfmm and .geno, PLINK's .raw and SNP-major .bed + .bim +
// .fam, and VCF.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace test_support {

// Lies outside 0..2, so it cannot be mistaken for a dosage. The writers below turn it into each
// format's own mark: 9, NA, ./. or the two-bit code 1.
constexpr int missing_genotype = -1;

// Genotypes are stored by locus. The writers index without checks, so names, chromosomes and
// positions need one entry per row of g, and each row needs one value per sample.
struct TestGenotypes {
    std::vector<std::string> samples;
    std::vector<std::string> names; // of the loci
    std::vector<std::string> chromosomes;
    std::vector<std::int64_t> positions;
    std::vector<std::vector<int>> g; // g[locus][individual], 0 1 2 or missing_genotype

    std::size_t n() const { return samples.size(); }
};

// n individuals and `loci` loci; a genotype is missing with probability
// `missing`.
inline TestGenotypes random_test_genotypes(std::size_t n, std::size_t loci, unsigned seed, double missing = 0.0)
{
    TestGenotypes x;
    std::mt19937 rng(seed);
    // One generator feeds every draw in a fixed sequence, so adding or removing a draw changes all
    // genotypes after it for the same seed.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 0; i < n; ++i)
        x.samples.push_back("ind" + std::to_string(i + 1));
    for (std::size_t l = 0; l < loci; ++l) {
        x.names.push_back("snp" + std::to_string(l + 1));
        // Integer division splits the loci into three ascending runs: with 10 loci, the first 4
        // get chromosome 1, the next 3 get 2 and the last 3 get 3.
        x.chromosomes.push_back(std::to_string(1 + l * 3 / loci));
        x.positions.push_back(static_cast<std::int64_t>(1000 + 37 * l));
        const double frequency = 0.05 + 0.9 * unit(rng);
        std::vector<int> row(n);
        for (int& v : row) {
            // Two draws against the same frequency, added as 0 or 1 each. The order in which the
            // operands are evaluated does not matter, since the sum is symmetric.
            v = (unit(rng) < frequency) + (unit(rng) < frequency);
            // Drawn even when `missing` is 0, so one seed gives the same underlying genotypes at
            // every missing rate; a draw is never below 0.0, so the default leaves none missing.
            if (unit(rng) < missing)
                v = missing_genotype;
        }
        x.g.push_back(row);
    }
    return x;
}

// One line per individual, so g is walked across its rows, the transpose of geno_file.
inline std::string lfmm_file(const TestGenotypes& x)
{
    std::string s;
    for (std::size_t i = 0; i < x.n(); ++i) {
        for (std::size_t l = 0; l < x.g.size(); ++l) {
            if (l > 0)
                s += ' ';
            s += x.g[l][i] == missing_genotype ? std::string("9") : std::to_string(x.g[l][i]);
        }
        s += "\n";
    }
    return s;
}

inline std::string geno_file(const TestGenotypes& x)
{
    std::string s;
    for (const auto& row : x.g) {
        // One character per genotype and no separator, which works only because dosages have a
        // single digit.
        for (const int v : row)
            s += v == missing_genotype ? '9' : static_cast<char>('0' + v);
        s += "\n";
    }
    return s;
}

// One line per individual. The _A suffix names the counted allele, the same A that is ALT in
// vcf_file and first in the .bim, so a dosage means the same in all three.
inline std::string raw_file(const TestGenotypes& x)
{
    std::string s = "FID IID PAT MAT SEX PHENOTYPE";
    for (const std::string& name : x.names)
        s += " " + name + "_A";
    s += "\n";
    for (std::size_t i = 0; i < x.n(); ++i) {
        // These six fields match the header's first six columns and repeat the .fam line of
        // write_bed_files.
        s += "f" + std::to_string(i) + " " + x.samples[i] + " 0 0 1 -9";
        for (const auto& row : x.g) {
            s += ' ';
            s += row[i] == missing_genotype ? std::string("NA") : std::to_string(row[i]);
        }
        s += "\n";
    }
    return s;
}

// Dosages of the ALT allele.
inline std::string vcf_file(const TestGenotypes& x)
{
    std::string s = "##fileformat=VCFv4.2\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (const std::string& name : x.samples)
        s += "\t" + name;
    s += "\n";
    for (std::size_t l = 0; l < x.g.size(); ++l) {
        s += x.chromosomes[l] + "\t" + std::to_string(x.positions[l]) + "\t" + x.names[l] + "\tG\tA\t.\tPASS\t.\tGT";
        for (const int v : x.g[l])
            s += v == missing_genotype ? "\t./." : v == 0 ? "\t0/0" : v == 1 ? "\t0/1" : "\t1/1";
        s += "\n";
    }
    return s;
}

// A SNP-major .bed as PLINK writes it, counting the .bim's first allele.
inline void write_bed_files(const ScratchDir& dir, const std::string& prefix, const TestGenotypes& x)
{
    // The three header bytes come from a C string literal, which would be cut short at a zero
    // byte; none of them is zero.
    std::string fam, bim, bed = "\x6c\x1b\x01";
    for (std::size_t i = 0; i < x.n(); ++i)
        fam += "f" + std::to_string(i) + " " + x.samples[i] + " 0 0 1 -9\n";
    for (std::size_t l = 0; l < x.g.size(); ++l) {
        bim += x.chromosomes[l] + "\t" + x.names[l] + "\t0\t" + std::to_string(x.positions[l]) + "\tA\tG\n";
        // Each locus starts on a new byte and its last byte is padded with zero bits: 5
        // individuals take 2 bytes.
        for (std::size_t j = 0; j < x.n(); j += 4) {
            unsigned byte = 0;
            for (std::size_t k = 0; k < 4 && j + k < x.n(); ++k) {
                const int v = x.g[l][j + k];
                const unsigned code = v == 2 ? 0u : v == missing_genotype ? 1u : v == 1 ? 2u : 3u;
                // The first individual goes into the lowest two bits. Genotypes 2, 1, 0, missing
                // have codes 0, 2, 3, 1 and give 0 + 8 + 48 + 64 = 0x78.
                byte |= code << (2 * k);
            }
            bed += static_cast<char>(byte);
        }
    }
    dir.write(prefix + ".fam", fam);
    dir.write(prefix + ".bim", bim);
    dir.write(prefix + ".bed", bed);
}

// Every format in `dir`: g.lfmm, g.geno, g.raw, g.vcf and g.bed.
inline std::vector<std::string> write_every_genotype_format(const ScratchDir& dir, const TestGenotypes& x)
{
    dir.write("g.lfmm", lfmm_file(x));
    dir.write("g.geno", geno_file(x));
    dir.write("g.raw", raw_file(x));
    dir.write("g.vcf", vcf_file(x));
    write_bed_files(dir, "g", x);
    // The .bim and .fam are written too but not listed, as they only accompany g.bed.
    return {"g.lfmm", "g.geno", "g.raw", "g.vcf", "g.bed"};
}

} // namespace test_support
