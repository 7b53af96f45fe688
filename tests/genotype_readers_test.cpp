// The genotype readers: the same dosages from every format of the same
// genotypes, for any chunk size and thread count; each refusal with its
// place; and the locus filters on cases worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "genome/byte_source.h"
#include "genome/genotype_reader.h"
#include "genome/locus_filter.h"
#include "support/scratch_dir.h"

namespace {

using namespace species_scores;
using test_support::ScratchDir;

// Writes one set of genotypes as .lfmm, .geno, .raw, VCF and .bed files and checks that reading
// each gives the same dosages back. write_every_format makes the files, read_all opens one and
// collects its chunks, and expect_genotypes compares the result with the source as far as the
// format carries names and places. The refusal tests compare messages and the locus, individual
// and byte they point to. The filter tests need no files: chunk_of builds a chunk in memory and
// filter_loci works on it.
constexpr int M = missing_dosage;

// Genotypes as the test holds them: g[locus][individual].
struct Genotypes {
    std::vector<std::string> samples;
    std::vector<LocusInfo> loci; // name, chromosome, position, allele
    // A value is 0, 1, 2 or M, and each row must hold n() of them, since the writers below index
    // rows by individual without a check.
    std::vector<std::vector<int>> g;

    std::size_t n() const { return samples.size(); }
};

// Seven loci of five individuals. In a .bed five individuals take two bytes a locus, the second
// one partly filled, so the file has 3 + 7 * 2 = 17 bytes; the .bed refusals further down count on
// that size. The third locus is the same for everyone, and missing values stand at the start and
// in the middle of rows.
Genotypes small_genotypes()
{
    Genotypes x;
    x.samples = {"i1", "i2", "i3", "i4", "i5"};
    x.g = {{0, 1, 2, 1, 0}, {2, 2, M, 1, 0}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 2},
           {M, M, 1, 2, 0}, {2, 1, 0, 0, 1}, {1, 0, M, 2, 2}};
    for (std::size_t l = 0; l < x.g.size(); ++l)
        x.loci.push_back({std::string("rs") + std::to_string(l + 1), l < 4 ? "1" : "2", static_cast<std::int64_t>(100 * (l + 1)), "A"});
    return x;
}

// The same seed gives the same genotypes, so a failure can be repeated.
Genotypes random_genotypes(std::size_t n, std::size_t loci, unsigned seed)
{
    Genotypes x;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 9);
    for (std::size_t i = 0; i < n; ++i)
        x.samples.push_back(std::string("s") + std::to_string(i));
    for (std::size_t l = 0; l < loci; ++l) {
        // The chromosome changes after 300 loci: locus 299 is on 1 and locus 300 on 2. Positions
        // rise by 7 from 1.
        x.loci.push_back({std::string("m") + std::to_string(l), std::to_string(1 + l / 300), static_cast<std::int64_t>(l * 7 + 1), "T"});
        std::vector<int> row(n);
        for (int& v : row) {
            // Of ten equally likely draws, 9 means missing and 0 to 8 modulo 3 give each dosage
            // three draws: a tenth missing, three tenths for each of 0, 1 and 2.
            const int r = pick(rng);
            v = r == 9 ? M : r % 3;
        }
        x.g.push_back(row);
    }
    return x;
}

// One line an individual and one column a locus, so g is written transposed. The text for a
// missing genotype is a parameter because the format is read with 9 and with -9.
std::string lfmm_text(const Genotypes& x, const char* missing = "9")
{
    std::string s;
    for (std::size_t i = 0; i < x.n(); ++i) {
        for (std::size_t l = 0; l < x.g.size(); ++l) {
            s += l ? " " : "";
            s += x.g[l][i] == M ? missing : std::to_string(x.g[l][i]);
        }
        s += "\n";
    }
    return s;
}

// One line a locus and one digit an individual, with nothing between them. Individual i of locus l
// therefore stands at offset l * (n + 1) + i, which the failure test below uses to plant bad
// digits.
std::string geno_text(const Genotypes& x)
{
    std::string s;
    for (const auto& row : x.g) {
        // Adding to '0' gives one digit only because a dosage is at most 2.
        for (const int v : row)
            s += v == M ? '9' : static_cast<char>('0' + v);
        s += "\n";
    }
    return s;
}

// The header joins name and allele, as in rs1_A, and expect_genotypes wants the two back apart.
std::string raw_text(const Genotypes& x)
{
    std::string s = "FID IID PAT MAT SEX PHENOTYPE";
    for (const LocusInfo& l : x.loci)
        s += " " + l.name + "_" + l.allele;
    s += "\n";
    for (std::size_t i = 0; i < x.n(); ++i) {
        // The family name f0 differs from the individual's name, so a reader that took the first
        // column for the sample name would fail. The -9 here is the phenotype, not a genotype.
        s += std::string("f") + std::to_string(i) + " " + x.samples[i] + " 0 0 1 -9";
        for (const auto& row : x.g)
            s += row[i] == M ? " NA" : std::string(" ") + std::to_string(row[i]);
        s += "\n";
    }
    return s;
}

// Dosages of the ALT allele, phased on odd loci, ID set on even ones.
std::string vcf_text(const Genotypes& x)
{
    std::string s = "##fileformat=VCFv4.2\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (const auto& name : x.samples)
        s += "\t" + name;
    s += "\n";
    for (std::size_t l = 0; l < x.g.size(); ++l) {
        const LocusInfo& info = x.loci[l];
        s += info.chromosome + std::string("\t") + std::to_string(info.position) + "\t" + info.name + "\tG\t" + info.allele +
             "\t.\tPASS\t.\tGT:DP";
        // Counting l from 0, odd loci are phased and even ones are not.
        const char* sep = l % 2 ? "|" : "/";
        for (const int v : x.g[l]) {
            s += "\t";
            // The one-copy genotype is 1|0 on odd loci and 0/1 on even ones, so both orders of the
            // alleles must count as 1.
            s += v == M ? std::string(".") + sep + "." : v == 0 ? std::string("0") + sep + "0"
                                                    : v == 1 ? std::string(l % 2 ? "1" : "0") + sep + (l % 2 ? "0" : "1")
                                                             : std::string("1") + sep + "1";
            // A second value after GT, as the FORMAT column announces: the reader has to stop at
            // the colon.
            s += ":7";
        }
        s += "\n";
    }
    return s;
}

// A SNP-major .bed as PLINK writes it, counting the .bim's first allele.
void write_bed(const ScratchDir& dir, const std::string& prefix, const Genotypes& x)
{
    // The .bed begins with three fixed bytes, the third of which says that the data is stored
    // locus by locus; the refusal rows change them one at a time.
    std::string fam, bim, bed = "\x6c\x1b\x01";
    for (std::size_t i = 0; i < x.n(); ++i)
        fam += std::string("f") + std::to_string(i) + " " + x.samples[i] + " 0 0 1 -9\n";
    for (std::size_t l = 0; l < x.g.size(); ++l) {
        const LocusInfo& info = x.loci[l];
        bim += info.chromosome + "\t" + info.name + std::string("\t0\t") + std::to_string(info.position) + "\t" + info.allele + "\tG\n";
        // Each locus starts on a new byte. With five individuals j takes the values 0 and 4, so
        // the second byte holds a single genotype.
        for (std::size_t j = 0; j < x.n(); j += 4) {
            unsigned byte = 0;
            for (std::size_t k = 0; k < 4 && j + k < x.n(); ++k) {
                const int v = x.g[l][j + k];
                // The two-bit codes are 0 for two copies, 1 for missing, 2 for one copy and 3 for
                // none. The dosages 0, 1, 2, 1 become the codes 3, 2, 0, 2, and the byte is 3 + 2
                // * 4 + 0 * 16 + 2 * 64 = 139.
                const unsigned code = v == 2 ? 0u : v == M ? 1u : v == 1 ? 2u : 3u;
                // The first individual goes into the lowest two bits. Places past the last
                // individual stay zero.
                byte |= code << (2 * k);
            }
            bed += static_cast<char>(byte);
        }
    }
    dir.write(prefix + ".fam", fam);
    dir.write(prefix + ".bim", bim);
    dir.write(prefix + ".bed", bed);
}

// gzip members one after another, as bgzip writes its blocks.
void write_gzip(const std::string& path, const std::string& text, std::size_t members)
{
    // The members are appended below, so a file left from an earlier call has to go first or its
    // members would come before the new ones.
    std::remove(path.c_str());
    // Rounded up, so that there are no more than `members` pieces: ten bytes in three members make
    // pieces of 4, 4 and 2. `members` must not be zero.
    const std::size_t step = (text.size() + members - 1) / members;
    for (std::size_t at = 0; at < text.size(); at += step) {
        // Opening for append starts a new gzip member behind those already in the file, which is
        // how one call per piece gives a file of several members.
        gzFile f = gzopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const std::string piece = text.substr(at, step);
        ASSERT_EQ(gzwrite(f, piece.data(), static_cast<unsigned>(piece.size())), static_cast<int>(piece.size()));
        gzclose(f);
    }
}

// bgzip's blocks: each piece of `block` bytes of the text a gzip member
// whose extra field BC gives its whole size, then the empty block that
// marks the end.
std::string bgzf_bytes(const std::string& text, std::size_t block)
{
    std::string out;
    // Appends one whole block to `out`: header, size field, deflated data, check value and length.
    auto member = [&out](const std::string& piece) {
        z_stream z{};
        // The negative window size asks zlib for bare deflate data, without a header or trailer of
        // its own, since both are written by hand here.
        EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        // Room for the worst case, so that the single deflate call with Z_FINISH can reach the end
        // of the stream.
        std::string data(deflateBound(&z, static_cast<uLong>(piece.size())), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        z.next_out = reinterpret_cast<Bytef*>(data.data());
        z.avail_out = static_cast<uInt>(data.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        data.resize(z.total_out);
        deflateEnd(&z);
        // Writes a number with its lowest byte first, the order gzip uses.
        auto put = [&out](unsigned long value, int bytes) {
            for (int b = 0; b < bytes; ++b)
                out += static_cast<char>((value >> (8 * b)) & 0xff);
        };
        // The length 16 is given because the header holds zero bytes, at the first of which a
        // plain string literal would end.
        out += std::string("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0", 16);
        // The block is 16 header bytes, this field of 2, the data, and 8 bytes of check value and
        // length: data + 26, less one. An empty piece deflates to 2 bytes, so its block has 28
        // bytes and the field says 27. Two bytes hold at most 65535, which limits how large a
        // piece may be.
        put(data.size() + 25, 2); // the whole size less one
        out += data;
        // The check value and the length are those of the text before compression.
        put(crc32(0, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())), 4);
        put(piece.size(), 4);
    };
    for (std::size_t at = 0; at < text.size(); at += block)
        member(text.substr(at, block));
    member("");
    return out;
}

// What one pass over a file gave. After a failure it still holds the loci of the chunks before the
// failing one, and the tests on damaged blocks compare those too.
struct Read {
    std::optional<GenotypeProblem> failure;
    std::vector<std::string> samples;
    std::vector<LocusInfo> loci;
    std::vector<std::vector<int>> g;
    // The loci in each chunk in reading order, without the empty chunk that ends the file.
    std::vector<std::int64_t> chunk_sizes;
    SkippedRecords skipped;
};

// Reads a file from beginning to end through the public reader, checking on the way what must hold
// for any format: chunks follow each other without a gap and agree on the number of individuals.
Read read_all(const std::string& path, GenotypeOptions options = {})
{
    Read r;
    std::unique_ptr<GenotypeReader> reader;
    // Messages get the bare file name, so the expected texts do not depend on where the scratch
    // directory lies.
    r.failure = open_genotypes(path, std::filesystem::path(path).filename().string(), options, reader);
    if (r.failure)
        return r;
    r.samples = reader->sample_names();
    GenotypeChunk chunk;
    for (;;) {
        r.failure = reader->next(chunk);
        // A chunk of no loci, without a failure, is the end of the file.
        if (r.failure || chunk.size() == 0)
            break;
        // first_locus counts the loci delivered, not the records read. In the test of skipped VCF
        // records the second chunk must begin at 2, although five records come before its locus.
        EXPECT_EQ(chunk.first_locus, static_cast<std::int64_t>(r.loci.size()));
        EXPECT_EQ(chunk.individuals, reader->individuals());
        r.chunk_sizes.push_back(chunk.size());
        for (std::int32_t l = 0; l < chunk.size(); ++l) {
            r.loci.push_back(chunk.loci[static_cast<std::size_t>(l)]);
            std::vector<int> row;
            for (std::int32_t i = 0; i < chunk.individuals; ++i)
                row.push_back(chunk.at(l, i));
            r.g.push_back(row);
        }
    }
    // Taken once the reading is over, so that it covers the records of the whole file.
    r.skipped = reader->skipped();
    // A negative count is not compared; any other must equal the number of loci delivered.
    if (!r.failure && reader->loci() >= 0) {
        EXPECT_EQ(reader->loci(), static_cast<std::int64_t>(r.loci.size()));
    }
    return r;
}

// A file name and what can be expected back from it. Where names, places or samples is false,
// expect_genotypes does not skip the field but wants it empty, or zero for a position.
struct Written {
    std::string file;
    bool names, places, samples; // what the format holds
};

// Every format of `x` in `dir`.
std::vector<Written> write_every_format(const ScratchDir& dir, const Genotypes& x)
{
    // The files share one directory, and the suffix of each name tells open_genotypes its format,
    // so the suffixes must stay as they are.
    dir.write("g.lfmm", lfmm_text(x));
    dir.write("minus.lfmm", lfmm_text(x, "-9"));
    dir.write("g.geno", geno_text(x));
    dir.write("g.raw", raw_text(x));
    dir.write("g.vcf", vcf_text(x));
    // The same VCF compressed in three ways: one gzip member, up to five members, and bgzip's
    // blocks.
    write_gzip((dir.path() / "g.vcf.gz").string(), vcf_text(x), 1);
    write_gzip((dir.path() / "blocks.vcf.gz").string(), vcf_text(x), 5);
    dir.write("bgzf.vcf.gz", bgzf_bytes(vcf_text(x), 70)); // a record across blocks
    write_bed(dir, "g", x);
    // Lines ended by CR LF, as files from Windows are.
    auto crlf = [](std::string text) {
        // After the insertion the line feed stands at at + 1, so the search goes on from at + 2. A
        // step of one would find the same line feed again and never end.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.insert(at, 1, '\r');
        return text;
    };
    dir.write("crlf.lfmm", crlf(lfmm_text(x)));
    dir.write("crlf.geno", crlf(geno_text(x)));
    dir.write("crlf.raw", crlf(raw_text(x)));
    dir.write("crlf.vcf", crlf(vcf_text(x)));
    // The flags are names, places, samples in that order. A .raw names its loci and individuals
    // but gives no chromosome or position.
    return {{"g.lfmm", false, false, false},     {"minus.lfmm", false, false, false}, {"g.geno", false, false, false},
            {"g.raw", true, false, true},        {"g.vcf", true, true, true},         {"g.vcf.gz", true, true, true},
            {"blocks.vcf.gz", true, true, true}, {"bgzf.vcf.gz", true, true, true},   {"g.bed", true, true, true},
            {"crlf.lfmm", false, false, false},  {"crlf.geno", false, false, false},  {"crlf.raw", true, false, true},
            {"crlf.vcf", true, true, true}};
}

// Compares a reading with its source. It can be called for any format because `w` says which
// fields that format fills.
void expect_genotypes(const Read& r, const Genotypes& x, const Written& w)
{
    SCOPED_TRACE(w.file);
    ASSERT_FALSE(r.failure) << r.failure->problem().message();
    EXPECT_EQ(r.g, x.g);
    // Has to stop here on a difference, since the loop indexes both lists.
    ASSERT_EQ(r.loci.size(), x.loci.size());
    for (std::size_t l = 0; l < x.loci.size(); ++l) {
        EXPECT_EQ(r.loci[l].name, w.names ? x.loci[l].name : "");
        EXPECT_EQ(r.loci[l].chromosome, w.places ? x.loci[l].chromosome : "");
        EXPECT_EQ(r.loci[l].position, w.places ? x.loci[l].position : 0);
        // Without names the allele is not compared at all, unlike the fields above.
        if (w.names) {
            EXPECT_EQ(r.loci[l].allele, x.loci[l].allele);
        }
    }
    EXPECT_EQ(r.samples, w.samples ? x.samples : std::vector<std::string>{});
}

TEST(GenotypeReaders, EveryFormatGivesTheSameDosages)
{
    ScratchDir dir;
    const Genotypes x = small_genotypes();
    // Seven loci in chunks of 1, 3, 7 and 100: chunks of a single locus, chunks with a remainder
    // (3, 3, 1), one chunk that fits exactly, and one larger than the file. The first option is
    // left empty so that the name decides the format.
    for (const Written& w : write_every_format(dir, x))
        for (const std::int32_t chunk : {1, 3, 7, 100}) {
            SCOPED_TRACE(std::string("chunk ") + std::to_string(chunk));
            const Read r = read_all((dir.path() / w.file).string(), {std::nullopt, chunk, 1});
            expect_genotypes(r, x, w);
            // Chunks of the count asked for, the last one the rest.
            for (std::size_t c = 0; c + 1 < r.chunk_sizes.size(); ++c)
                EXPECT_EQ(r.chunk_sizes[c], chunk);
        }
}

TEST(GenotypeReaders, SameResultForAnyThreadCount)
{
    ScratchDir dir;
    // Neither number divides evenly: 37 individuals leave one genotype in the last byte of a .bed
    // locus, and 1000 loci in chunks of 64 leave a last chunk of 40.
    const Genotypes x = random_genotypes(37, 1000, 11);
    for (const Written& w : write_every_format(dir, x)) {
        const Read one = read_all((dir.path() / w.file).string(), {std::nullopt, 64, 1});
        expect_genotypes(one, x, w);
        for (const int threads : {2, 3, 8}) {
            // The last option lowers the work that a thread must have to 1, so that chunks this
            // small are shared out too. The single-thread reading has been compared with the
            // source, so comparing with it is enough.
            const Read many = read_all((dir.path() / w.file).string(), {std::nullopt, 64, threads, 1});
            EXPECT_EQ(many.g, one.g) << w.file << " on " << threads << " threads";
        }
    }
}

// The first failure in a chunk, whichever thread meets it.
TEST(GenotypeReaders, SameFirstFailureForAnyThreadCount)
{
    ScratchDir dir;
    Genotypes x = random_genotypes(40, 200, 5);
    std::string lfmm = lfmm_text(x), geno = geno_text(x);
    // Individuals 12 and 31 (lines 13 and 32) hold a 5 in the same chunk.
    for (const int line : {12, 31}) {
        // Steps over `line` line ends to reach the start of that individual's line.
        std::size_t at = 0;
        for (int i = 0; i < line; ++i)
            at = lfmm.find('\n', at) + 1;
        // Each genotype is one character and a blank, so locus index 70 stands 140 characters into
        // the line. This holds because missing is written as the single character 9.
        lfmm[at + 2 * 70] = '5'; // locus 71
    }
    geno[static_cast<std::size_t>(90 * 41 + 3)] = '7';
    geno[static_cast<std::size_t>(95 * 41 + 1)] = '7';
    dir.write("x.lfmm", lfmm);
    dir.write("x.geno", geno);
    for (const char* file : {"x.lfmm", "x.geno"})
        for (const int threads : {1, 4, 16}) {
            const Read r = read_all((dir.path() / file).string(), {std::nullopt, 64, threads, 1});
            ASSERT_TRUE(r.failure) << file;
            // In both files the failure on the earlier line is wanted, at any thread count.
            const std::string want = std::string(file) == "x.lfmm"
                                         ? "x.lfmm:13:71: the dosage 5 is outside 0 to 2 (locus 71, individual 13)"
                                         : "x.geno:91:4: the dosage 7 is outside 0 to 2 (locus 91, individual 4)";
            EXPECT_EQ(r.failure->problem().message(), want) << threads << " threads";
        }
}

TEST(GenotypeReaders, VcfSkipsAndCountsMultiallelicAndNonDiploidRecords)
{
    ScratchDir dir;
    const std::string head = "##fileformat=VCFv4.3\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\n";
    // Six records, three of them kept. The second has two ALT alleles, the third one allele a
    // sample and the fifth three, so these are skipped. The fourth has GT as the second FORMAT
    // entry, and its lone dot is a missing genotype that does not make the record non-diploid. The
    // last has no ALT allele and gives zeros.
    const std::string body = "1\t10\t.\tA\tC\t.\t.\t.\tGT\t0/1\t1/1\n"
                             "1\t20\t.\tA\tC,G\t.\t.\t.\tGT\t0/1\t1/2\n"
                             "X\t30\tx3\tA\tT\t.\t.\t.\tGT\t0\t1\n"
                             "X\t40\t.\tA\tT\t.\t.\t.\tDP:GT\t5:1|0\t3:.\n"
                             "X\t50\t.\tA\tT\t.\t.\t.\tGT\t0/1/1\t0/0/0\n"
                             "2\t60\trs6\tA\t.\t.\t.\t.\tGT\t0/0\t0|0\n";
    dir.write("s.vcf", head + body);
    const Read r = read_all((dir.path() / "s.vcf").string(), {std::nullopt, 2, 3});
    ASSERT_FALSE(r.failure) << r.failure->problem().message();
    EXPECT_EQ(r.g, (std::vector<std::vector<int>>{{1, 2}, {1, M}, {0, 0}}));
    ASSERT_EQ(r.loci.size(), 3u);
    // A record whose ID is a dot is named by chromosome and position.
    EXPECT_EQ(r.loci[0].name, "1:10");
    EXPECT_EQ(r.loci[1].name, "X:40");
    EXPECT_EQ(r.loci[1].chromosome, "X");
    EXPECT_EQ(r.loci[1].position, 40);
    EXPECT_EQ(r.loci[2].name, "rs6");
    EXPECT_EQ(r.chunk_sizes, (std::vector<std::int64_t>{2, 1})); // skipped records make no chunk short
    EXPECT_EQ(r.skipped.multiallelic, 1);
    // The haploid and the triploid record share one count.
    EXPECT_EQ(r.skipped.not_diploid, 2);
}

// One sample's GT in a record of its own: the dosage, the record read
// past (S), or the refusal (R).
TEST(GenotypeReaders, VcfGenotypeValues)
{
    // Both lie outside the dosages, so that one column can hold a dosage, M or an outcome.
    constexpr int S = 10, R = 11;
    struct Row {
        const char* alt;
        const char* gt;
        int want;
    };
    // A genotype with one allele missing, such as .|1, is missing as a whole. With a dot for ALT
    // only allele 0 exists, so 0/1 is refused there. A cell without a separator is not diploid: 1
    // is skipped, and so is 0-1, whose dash is no separator. Two separators are skipped as well,
    // but an empty cell or an empty allele, as in /1, is refused.
    const Row rows[] = {
        {"C", "0/0", 0},  {"C", "0|1", 1},  {"C", "1/0", 1},  {"C", "1|1", 2},   {"C", "1/1:7", 2},
        {"C", "./.", M},  {"C", ".|1", M},  {"C", "0/.", M},  {"C", ".", M},     {"C", "", R},
        {".", "0/0", 0},  {".", "0/1", R},  {".", "1|0", R},  {"C", "0/2", R},   {"C", "2|0", R},
        {"C", "-1/0", R}, {"C", "0/+1", R}, {"C", "0/x", R},  {"C", "0/11", R},  {"C", "/1", R},
        {"C", "1", S},    {"C", "0-1", S},  {"C", "0/1/1", S}, {"C", "0|0/0", S},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.alt) + " " + row.gt);
        ScratchDir dir;
        // The second sample is 0/0 in each row, so a refusal or a skip can come only from the
        // first.
        dir.write("v.vcf", std::string("##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\n"
                                       "1\t5\t.\tA\t") +
                               row.alt + "\t.\t.\t.\tGT:DP\t" + row.gt + "\t0/0:3\n");
        const Read r = read_all((dir.path() / "v.vcf").string());
        if (row.want == R) {
            ASSERT_TRUE(r.failure);
            EXPECT_EQ(r.failure->line, 3);
            EXPECT_EQ(r.failure->column, 10);
            EXPECT_EQ(r.failure->individual, 0);
            continue;
        }
        ASSERT_FALSE(r.failure) << r.failure->problem().message();
        EXPECT_EQ(r.skipped.not_diploid, row.want == S ? 1 : 0);
        // A skipped record leaves no row at all, rather than a row of missing values.
        const std::vector<std::vector<int>> want = row.want == S ? std::vector<std::vector<int>>{}
                                                                 : std::vector<std::vector<int>>{{row.want, 0}};
        EXPECT_EQ(r.g, want);
    }
}

// The format the name says is checked against the file's first bytes; a
// format given outright reads the file whatever its name.
TEST(GenotypeReaders, FormatFromNameCheckedAgainstContent)
{
    ScratchDir dir;
    const Genotypes x = small_genotypes();
    dir.write("geno-inside.lfmm", geno_text(x));
    dir.write("lfmm-inside.geno", lfmm_text(x));
    dir.write("vcf-inside.raw", vcf_text(x));
    // Here the compression itself contradicts the name, whatever is inside.
    write_gzip((dir.path() / "gz-inside.geno").string(), geno_text(x), 1);
    dir.write("genotypes.txt", geno_text(x));
    struct Row {
        const char* file;
        const char* message;
    } rows[] = {
        {"geno-inside.lfmm", "geno-inside.lfmm: the name says .lfmm but the file looks like a .geno"},
        {"lfmm-inside.geno", "lfmm-inside.geno: the name says .geno but the file looks like an .lfmm"},
        {"vcf-inside.raw", "vcf-inside.raw: the name says .raw but the file looks like a VCF"},
        {"gz-inside.geno", "gz-inside.geno: the name says .geno but the file looks like gzip-compressed data"},
        {"genotypes.txt", "genotypes.txt: the name does not tell the genotype format"},
    };
    for (const Row& row : rows) {
        const Read r = read_all((dir.path() / row.file).string());
        ASSERT_TRUE(r.failure) << row.file;
        // Only the beginning is compared; what the message may say after it is left open.
        EXPECT_EQ(r.failure->problem().message().substr(0, std::string(row.message).size()), row.message);
    }
    // The file refused just above for its name is read once the format is given.
    expect_genotypes(read_all((dir.path() / "genotypes.txt").string(), {GenotypeFormat::geno, 3, 1}), x,
                     {"genotypes.txt", false, false, false});
    // A plain VCF named .vcf.gz is read as it is.
    dir.write("plain.vcf.gz", vcf_text(x));
    expect_genotypes(read_all((dir.path() / "plain.vcf.gz").string()), x, {"plain.vcf.gz", true, true, true});
    // Directories and capitals do not matter, the .fam of a .bed set stands for the set, and only
    // the end of the name counts: x.vcf.tbi is no VCF.
    EXPECT_EQ(format_from_name("a/B.VCF.GZ"), GenotypeFormat::vcf);
    EXPECT_EQ(format_from_name("x.fam"), GenotypeFormat::bed);
    EXPECT_EQ(format_from_name("x.vcf.tbi"), std::nullopt);
    EXPECT_EQ(format_from_word("raw"), GenotypeFormat::raw);
}

// A faulty file and the refusal it must get.
struct Refusal {
    const char* name;
    const char* file; // written with `text`; a .bed set from the small genotypes first
    std::string text;
    const char* message; // the whole message
    // Counted from 0, with -1 where the refusal names none. Messages count loci and individuals
    // from 1, so locus 1 here is "locus 2" there, but bytes are the same in both.
    std::int64_t byte, locus, individual;
};

TEST(GenotypeReaders, RefusalsSayWhere)
{
    const std::string vcf_head = "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\n";
    // Three leading bytes and 14 of data, the size that seven loci of five individuals need. Only
    // the size matters to these rows, not the genotypes.
    const std::string bed_ok = "\x6c\x1b\x01\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e";
    const Refusal rows[] = {
        {"LfmmOutside", "a.lfmm", "0 1 2\n0 3 1\n", "a.lfmm:2:2: the dosage 3 is outside 0 to 2 (locus 2, individual 2)",
         -1, 1, 1},
        {"LfmmNegative", "a.lfmm", "0 1 2\n0 -1 1\n",
         "a.lfmm:2:2: the dosage -1 is outside 0 to 2 (locus 2, individual 2)", -1, 1, 1},
        {"LfmmNotNumber", "a.lfmm", "0 1 2\n0 1 0.5\n",
         "a.lfmm:2:3: '0.5' is not a genotype (0, 1, 2 or 9 for missing) (locus 3, individual 2)", -1, 2, 1},
        {"LfmmShortLine", "a.lfmm", "0 1 2\n\n0 1\n",
         "a.lfmm:3: the line holds 2 genotypes, the first line 3 (locus 3, individual 2)", -1, 2, 1},
        {"LfmmLongLine", "a.lfmm", "0 1 2\n0 1 2 1\n",
         "a.lfmm:2:4: the line holds more than 3 genotypes, as many as the first line (individual 2)", -1, -1, 1},
        {"GenoOutside", "a.geno", "012\n042\n", "a.geno:2:2: the dosage 4 is outside 0 to 2 (locus 2, individual 2)",
         -1, 1, 1},
        {"GenoLetter", "a.geno", "012\n01a\n",
         "a.geno:2:3: 'a' is not a genotype (0, 1, 2 or 9 for missing) (locus 2, individual 3)", -1, 1, 2},
        {"GenoShortLine", "a.geno", "012\n01\n", "a.geno:2: the line holds 2 genotypes, the first line 3 (locus 2)", -1,
         1, -1},
        {"RawOutside", "a.raw", "FID IID PAT MAT SEX PHENOTYPE x_A y_C\nf1 p 0 0 1 -9 0 1\nf2 q 0 0 2 -9 NA 7\n",
         "a.raw:3:8: the dosage 7 is outside 0 to 2 (locus 2 'y', individual 2 'q')", -1, 1, 1},
        {"RawHeader", "a.raw", "FID IID PAT MAT SEX PHENO x_A\nf1 p 0 0 1 -9 0\n",
         "a.raw:1:6: a .raw file begins with the header FID IID PAT MAT SEX PHENOTYPE", -1, -1, -1},
        {"BedMagic", "b.bed", "\x6c\x1c\x01" + bed_ok.substr(3),
         "b.bed: not a PLINK .bed: the file does not begin with the bytes 6c 1b 01 (byte 1)", 1, -1, -1},
        {"BedIndividualMajor", "b.bed", "\x6c\x1b" + std::string(1, '\0') + bed_ok.substr(3),
         "b.bed: an individual-major .bed is not read: make a SNP-major one with plink --make-bed (byte 2)", 2, -1,
         -1},
        {"BedTruncated", "b.bed", bed_ok.substr(0, 12),
         "b.bed: the file is truncated: it ends after 12 bytes, but the 7 loci of b.bim and the 5 individuals of "
         "b.fam make 17 bytes (locus 5, byte 12)",
         12, 4, -1},
        {"BedTooLong", "b.bed", bed_ok + "\x01",
         "b.bed: the file holds 18 bytes, but the 7 loci of b.bim and the 5 individuals of b.fam make 17 bytes: the "
         "three files are not of the same data (byte 17)",
         17, -1, -1},
        {"BimCountsWrong", "b.bim", "1\trs1\t0\t100\tA\tG\n",
         "b.bed: the file holds 17 bytes, but the 1 loci of b.bim and the 5 individuals of b.fam make 5 bytes: the "
         "three files are not of the same data (byte 5)",
         5, -1, -1},
        {"FamCountsWrong", "b.fam", "a a 0 0 1 -9\nb b 0 0 1 -9\nc c 0 0 1 -9\nd d 0 0 1 -9\ne e 0 0 1 -9\nf f 0 0 1 -9\n"
                                    "g g 0 0 1 -9\nh h 0 0 1 -9\ni i 0 0 1 -9\n",
         "b.bed: the file is truncated: it ends after 17 bytes, but the 7 loci of b.bim and the 9 individuals of "
         "b.fam make 24 bytes (locus 5, byte 17)",
         17, 4, -1},
        {"BimPosition", "b.bim", "1\trs1\t0\t100\tA\tG\n1\trs2\t0\t1e5\tA\tG\n1\tr\t0\t1\tA\tG\n1\tr\t0\t1\tA\tG\n"
                                 "1\tr\t0\t1\tA\tG\n1\tr\t0\t1\tA\tG\n1\tr\t0\t1\tA\tG\n",
         "b.bim:2:4: the position '1e5' is not a whole number (locus 2 'rs2')", -1, 1, -1},
        {"VcfNoGt", "a.vcf", vcf_head + "1\t5\t.\tA\tC\t.\t.\t.\tGT\t0/1\t1/1\n1\t9\t.\tA\tC\t.\t.\t.\tDP\t3\t4\n",
         "a.vcf:4:9: the record's FORMAT 'DP' has no GT (locus 2 '1:9')", -1, 1, -1},
        {"VcfNoSamples", "a.vcf", "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n1\t5\t.\tA\tC\t.\t.\t.\n",
         "a.vcf:2: the VCF holds no genotypes: its header names no FORMAT column (for GT) and no samples", -1, -1, -1},
        {"VcfBadAllele", "a.vcf", vcf_head + "1\t5\trs5\tA\tC\t.\t.\t.\tGT\t0/1\t0/2\n",
         "a.vcf:3:11: '0/2' is not a genotype of the REF and one ALT allele (0, 1 or . for each of two) (locus 1 "
         "'rs5', individual 2 'b')",
         -1, 0, 1},
        {"VcfFewSamples", "a.vcf", vcf_head + "1\t5\t.\tA\tC\t.\t.\t.\tGT\t0/1\n",
         "a.vcf:3: the record holds 1 samples, the header 2 (locus 1 '1:5')", -1, 0, -1},
        {"VcfNoHeader", "a.vcf", "##fileformat=VCFv4.2\n1\t5\t.\tA\tC\t.\t.\t.\tGT\t0/1\n",
         "a.vcf:2: a VCF record before the header line #CHROM POS ID REF ALT QUAL FILTER INFO", -1, -1, -1},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        // The whole set is written first and the row then replaces one of its three files, so that
        // the other two are in order.
        if (std::string(row.file).starts_with("b.")) {
            write_bed(dir, "b", small_genotypes());
            dir.write("b.bed", bed_ok);
        }
        dir.write(row.file, row.text);
        // A fault in the .bim or .fam is met by opening the .bed.
        const std::string open = std::string(row.file).starts_with("b.") ? "b.bed" : row.file;
        // Chunks of two loci put some of the faults beyond the first chunk, where the numbers must
        // still count from the start of the file.
        const Read r = read_all((dir.path() / open).string(), {std::nullopt, 2, 2});
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(r.failure->problem().message(), row.message);
        EXPECT_EQ(r.failure->byte, row.byte);
        EXPECT_EQ(r.failure->locus, row.locus);
        EXPECT_EQ(r.failure->individual, row.individual);
        // Each of these is the input's fault, not a failed run.
        EXPECT_EQ(r.failure->problem().status, ExitStatus::bad_input);
    }
}

TEST(GenotypeReaders, DamagedGzipRefused)
{
    ScratchDir dir;
    const Genotypes x = random_genotypes(20, 300, 3);
    const std::string path = (dir.path() / "t.vcf.gz").string();
    write_gzip(path, vcf_text(x), 3);
    std::string bytes = dir.read("t.vcf.gz");
    // The cut falls inside the last of the three members, so the stream ends before its check
    // value.
    dir.write("cut.vcf.gz", bytes.substr(0, bytes.size() - 100));
    std::string damaged = bytes;
    // An exclusive or with a number other than zero is certain to change the byte. Two neighbours
    // are changed in the middle of the compressed file.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    damaged[damaged.size() / 2 + 1] = static_cast<char>(damaged[damaged.size() / 2 + 1] ^ 0x55);
    dir.write("damaged.vcf.gz", damaged);
    dir.write("garbage.vcf.gz", bytes + "trailing");
    for (const char* file : {"cut.vcf.gz", "damaged.vcf.gz", "garbage.vcf.gz"}) {
        const Read r = read_all((dir.path() / file).string(), {std::nullopt, 50, 2});
        ASSERT_TRUE(r.failure) << file;
        const std::string m = r.failure->problem().message();
        EXPECT_TRUE(m.find("compressed data") != std::string::npos) << m;
        EXPECT_GT(r.failure->byte, 0) << file;
        // The place is a position in the compressed file. The 8 are the letters of "trailing",
        // which make that file the longest of the three.
        EXPECT_LE(r.failure->byte, static_cast<std::int64_t>(bytes.size() + 8)) << file;
    }
}

// bgzip's blocks inflated a run at a time on several threads: runs of a
// block or two (a thread's share lowered to a byte) and of many, blocks
// smaller than a record and as large as bgzip's, a record cut by the end
// of what is read at once: the same bytes and dosages as one stream.
TEST(GenotypeReaders, BgzipBlocksOnAnyThreadCount)
{
    ScratchDir dir;
    const Genotypes x = random_genotypes(180, 1500, 23);
    const std::string text = vcf_text(x);
    // The uncompressed file read on one thread is what the compressed readings below are measured
    // against.
    const Read plain = [&] {
        dir.write("g.vcf", text);
        return read_all((dir.path() / "g.vcf").string(), {std::nullopt, 64, 1});
    }();
    expect_genotypes(plain, x, {"g.vcf", true, true, true});
    // A record of 180 samples is over a thousand characters, so blocks of 100 bytes cut each
    // record many times, while one of 65280 holds dozens of records.
    for (const std::size_t block : {std::size_t{100}, std::size_t{5000}, std::size_t{65280}}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        const std::string bytes = bgzf_bytes(text, block);
        dir.write("b.vcf.gz", bytes);
        ASSERT_GT(bytes.size(), std::size_t{1} << 17); // more than a run's input
        const std::string path = (dir.path() / "b.vcf.gz").string();
        for (const int threads : {1, 2, 3, 8})
            for (const std::int64_t share : {std::int64_t{1}, std::int64_t{0}}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, a thread's share " + std::to_string(share));
                std::unique_ptr<ByteSource> source;
                ASSERT_FALSE(ByteSource::open(path, "b.vcf.gz", true, source, threads, share));
                // Ten bytes more than the text, so that a source giving too much would be noticed.
                std::string read(text.size() + 10, '\0');
                std::size_t got = 0;
                // Pieces of 777 bytes do not line up with any of the block sizes. A read of 0 ends
                // the loop and may mean the end or a failure, so failure() has to be asked
                // afterwards.
                for (std::size_t n; (n = source->read(read.data() + got, std::min<std::size_t>(777, read.size() - got))) > 0;)
                    got += n;
                EXPECT_FALSE(source->failure());
                EXPECT_EQ(read.substr(0, got), text);
                // On one thread the same file is read as a plain stream.
                EXPECT_EQ(source->in_blocks(), threads > 1);
                // The larger chunk takes all 1500 loci at once.
                for (const std::int32_t chunk : {7, 4096}) {
                    const Read r = read_all(path, {std::nullopt, chunk, threads, share});
                    EXPECT_FALSE(r.failure);
                    EXPECT_EQ(r.g, plain.g);
                    EXPECT_EQ(r.loci.size(), plain.loci.size());
                }
            }
    }
    // gzip members that are not bgzip's blocks are one stream.
    write_gzip((dir.path() / "m.vcf.gz").string(), text, 5);
    std::unique_ptr<ByteSource> source;
    // These members lack the size field by which blocks are found, so even four threads read them
    // as a stream.
    ASSERT_FALSE(ByteSource::open((dir.path() / "m.vcf.gz").string(), "m.vcf.gz", true, source, 4, 1));
    EXPECT_FALSE(source->in_blocks());
    EXPECT_EQ(read_all((dir.path() / "m.vcf.gz").string(), {std::nullopt, 64, 4, 1}).g, plain.g);
}

// What is wrong in bgzip's blocks is said as one stream says it, whatever
// the threads: from the first block that is not whole, they are read as
// one stream. A block whose size field is wrong is still read.
TEST(GenotypeReaders, BgzipBlocksRefusedAsOneStream)
{
    ScratchDir dir;
    const Genotypes x = random_genotypes(50, 600, 9);
    const std::string text = vcf_text(x);
    const std::string bytes = bgzf_bytes(text, 4000);
    // The offsets of the blocks, from their size fields.
    std::vector<std::size_t> starts;
    // Goes through unsigned char because a plain char may be negative from 0x80 on, which would
    // spoil the sum of the two size bytes.
    auto byte_at = [&bytes](std::size_t at) { return std::size_t{static_cast<unsigned char>(bytes[at])}; };
    // Bytes 16 and 17 hold the block's size less one, the lower byte first. A field of 27 moves on
    // by 28 bytes to the next block.
    for (std::size_t at = 0; at < bytes.size(); at += (byte_at(at + 16) | byte_at(at + 17) << 8) + 1)
        starts.push_back(at);
    // Enough blocks that the one in the middle has many on both sides.
    ASSERT_GT(starts.size(), 20u);
    const std::size_t middle = starts[starts.size() / 2];
    std::string damaged = bytes;
    // The header and size field take 18 bytes, so offset 30 lies in the deflated data.
    damaged[middle + 30] = static_cast<char>(damaged[middle + 30] ^ 0x5a);
    damaged[middle + 31] = static_cast<char>(damaged[middle + 31] ^ 0x5a);
    std::string bad_crc = bytes;
    // The last 8 bytes of a block are its check value and length, so 8 before the fourth block is
    // the check value of the third. The data itself still inflates.
    bad_crc[starts[3] - 8] = static_cast<char>(bad_crc[starts[3] - 8] ^ 1);
    std::string short_size = bytes;
    // Only the size field is changed; the deflated data and its check value stay whole, so a
    // single stream does not notice.
    short_size[middle + 16] = static_cast<char>(short_size[middle + 16] - 9);
    struct Case {
        const char* name;
        std::string bytes;
        const char* message; // empty: whole members, read as far as they hold records
        // The exact place of the failure, or -1 where only a lower bound is tested.
        std::int64_t byte;
    };
    // Cutting exactly between two blocks leaves whole members, so that case is not a compression
    // failure. In the other two cuts the failure is at the end of the shortened file, which is
    // middle + 100 and middle + 10.
    const Case cases[] = {
        {"cut in a block", bytes.substr(0, middle + 100), "the compressed data ends early", static_cast<std::int64_t>(middle + 100)},
        {"cut after a block", bytes.substr(0, middle), "", -1},
        {"cut in its header", bytes.substr(0, middle + 10), "the compressed data ends early", static_cast<std::int64_t>(middle + 10)},
        {"damaged", damaged, "the compressed data is damaged", -1},
        {"wrong check", bad_crc, "the compressed data is damaged: incorrect data check", -1},
        {"trailing bytes", bytes + "trailing", "the compressed data is damaged: incorrect header check", -1},
        {"wrong size field", short_size, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("b.vcf.gz", c.bytes);
        const std::string path = (dir.path() / "b.vcf.gz").string();
        // One thread sets the standard for message, place and loci.
        const Read one = read_all(path, {std::nullopt, 50, 1});
        if (c.message[0] == '\0') {
            // Cut after a block, the last line is cut short: refused as a record, not as compressed data.
            if (one.failure) {
                EXPECT_EQ(one.failure->problem().message().find("compressed"), std::string::npos);
            }
            // What was read must be the first loci of the source, unchanged and in order.
            EXPECT_EQ(one.g, std::vector<std::vector<int>>(x.g.begin(), x.g.begin() + static_cast<std::ptrdiff_t>(one.g.size())));
            // The cut is at the middle block, so about half of the loci should come through; a
            // third leaves a margin.
            EXPECT_GT(one.g.size(), x.g.size() / 3);
        } else {
            ASSERT_TRUE(one.failure);
            // Found at 0 means that the message begins with this text.
            EXPECT_EQ(one.failure->problem().message().find("b.vcf.gz: " + std::string(c.message)), 0u)
                << one.failure->problem().message();
            if (c.byte >= 0) {
                EXPECT_EQ(one.failure->byte, c.byte);
            } else {
                // The wrong check value belongs to the third block, starts[2]; the other faults
                // lie at or after the middle one.
                EXPECT_GE(one.failure->byte, static_cast<std::int64_t>(c.name == std::string("wrong check") ? starts[2] : middle));
            }
        }
        for (const int threads : {2, 5})
            for (const std::int64_t share : {std::int64_t{1}, std::int64_t{0}}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, a thread's share " + std::to_string(share));
                const Read many = read_all(path, {std::nullopt, 50, threads, share});
                // The loci delivered before the failure must agree too, not only the failure.
                EXPECT_EQ(many.g, one.g);
                ASSERT_EQ(many.failure.has_value(), one.failure.has_value());
                if (one.failure) {
                    EXPECT_EQ(many.failure->problem().message(), one.failure->problem().message());
                }
            }
    }
}

// Every prefix of each format's file: refused or read, never out of bounds
// (the suite runs under the address sanitizer too).
TEST(GenotypeReaders, EveryTruncationIsSafe)
{
    ScratchDir dir, part;
    const Genotypes x = small_genotypes();
    // Puts the whole .bed set beside the shortened files, so that a cut .bed is opened with its
    // .bim and .fam intact.
    write_bed(part, "g", x);
    for (const Written& w : write_every_format(dir, x)) {
        const std::string whole = dir.read(w.file);
        // Starts at 0, so the empty file is tried as well.
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            part.write(w.file, whole.substr(0, cut));
            const Read r = read_all((part.path() / w.file).string(), {std::nullopt, 3, 2});
            // A shortened text may still be a smaller whole table, for instance a .geno cut after
            // a line, so success is allowed as long as no loci are added.
            if (!r.failure) {
                EXPECT_LE(r.g.size(), x.g.size());
            }
        }
    }
}

// Bytes changed at random in each format's file: refused or read, and
// what is read is a dosage or missing, never out of bounds.
TEST(GenotypeReaders, RandomDamageIsSafe)
{
    ScratchDir dir, part;
    const Genotypes x = small_genotypes();
    // The .bim and .fam stay whole here too, and only the .bed is damaged.
    write_bed(part, "g", x);
    const std::vector<Written> formats = write_every_format(dir, x);
    // Characters that mean something in one of the formats, and a few raw bytes. The length is
    // given because a zero byte is among them.
    const std::string bytes("0129 \t\n\r.-/|:,A#\x00\xff\x1b\x6c", 20);
    std::mt19937 rng(17);
    for (const Written& w : formats) {
        const std::string whole = dir.read(w.file);
        for (int trial = 0; trial < 150; ++trial) {
            std::string damaged = whole;
            // One, two, three and four changes in turn. Two of them may hit the same place, or put
            // back the byte that was there.
            const int changes = 1 + trial % 4;
            for (int c = 0; c < changes; ++c)
                damaged[rng() % damaged.size()] = bytes[rng() % bytes.size()];
            part.write(w.file, damaged);
            const Read r = read_all((part.path() / w.file).string(), {std::nullopt, 2, 3});
            for (const auto& row : r.g)
                for (const int v : row)
                    ASSERT_TRUE(v >= -1 && v <= 2) << w.file << " trial " << trial;
        }
    }
}

// The filters on a chunk of one locus.
struct FilterCase {
    const char* name;
    std::vector<int> dosages;
    // The values are the imputation, the lowest minor allele frequency and the largest share of
    // missing genotypes. An empty one turns that test off.
    LocusFilter filter;
    std::vector<double> want; // empty: dropped
    std::int64_t dropped_missing, dropped_maf, dropped_no_variation, imputed;
};

// Builds a chunk by hand, one locus after another in a single run of dosages. It needs at least
// one locus, and all of the same length, since the first one sets the number of individuals.
GenotypeChunk chunk_of(const std::vector<std::vector<int>>& loci)
{
    GenotypeChunk c;
    c.individuals = static_cast<std::int32_t>(loci.front().size());
    for (std::size_t l = 0; l < loci.size(); ++l) {
        c.loci.push_back({std::string("L") + std::to_string(l + 1), "", 0, ""});
        for (const int v : loci[l])
            c.dosages.push_back(static_cast<std::int8_t>(v));
    }
    return c;
}

TEST(LocusFilters, HandWorkedCases)
{
    using I = Imputation;
    // The rows fix the order of the tests: missing share, frequency, variation, then filling in.
    // MissingBeforeMaf has 1/4 missing, above 0.2, and is counted there although its frequency of
    // 0 would fail too. NoVariation is dropped although it has a gap to fill. With nothing called
    // there is no frequency, so that locus counts as having no variation. The median of 0, 0, 1, 2
    // is (0 + 1) / 2 = 0.5.
    const FilterCase rows[] = {
        {"Complete", {0, 1, 2, 1}, {}, {0, 1, 2, 1}, 0, 0, 0, 0},
        {"Mean", {0, 0, 1, M}, {I::mean, {}, {}}, {0, 0, 1, 1.0 / 3.0}, 0, 0, 0, 1},
        {"MedianEven", {0, 0, 1, 2, M}, {I::median, {}, {}}, {0, 0, 1, 2, 0.5}, 0, 0, 0, 1},
        {"MedianOdd", {0, 1, 2, 2, 2, M, M}, {I::median, {}, {}}, {0, 1, 2, 2, 2, 2, 2}, 0, 0, 0, 2},
        {"ModeTieToLower", {0, 1, 1, 2, 2, M}, {I::mode, {}, {}}, {0, 1, 1, 2, 2, 1}, 0, 0, 0, 1},
        {"ModeTieZeroTwo", {0, 0, 2, 2, 1, M}, {I::mode, {}, {}}, {0, 0, 2, 2, 1, 0}, 0, 0, 0, 1},
        {"ModeClear", {2, 2, 2, 0, 1, M}, {I::mode, {}, {}}, {2, 2, 2, 0, 1, 2}, 0, 0, 0, 1},
        // p = 1/10: below 0.2 dropped, not below 0.1 kept.
        {"MafBelow", {0, 0, 0, 0, 1}, {I::refuse, 0.2, {}}, {}, 0, 1, 0, 0},
        {"MafAtLimit", {0, 0, 0, 0, 1}, {I::refuse, 0.1, {}}, {0, 0, 0, 0, 1}, 0, 0, 0, 0},
        // The frequency of the called genotypes: p = 2/6 before the mean fills in.
        {"MafBeforeImputation", {0, 0, 2, M, M}, {I::mean, 0.34, {}}, {}, 0, 1, 0, 0},
        {"MafKeptThenImputed", {0, 0, 2, M, M}, {I::mean, 0.33, {}}, {0, 0, 2, 2.0 / 3.0, 2.0 / 3.0}, 0, 0, 0, 2},
        {"MissingAbove", {0, 1, M, M}, {I::mean, {}, 0.4}, {}, 1, 0, 0, 0},
        {"MissingAtLimit", {0, 1, M, M}, {I::mean, {}, 0.5}, {0, 1, 0.5, 0.5}, 0, 0, 0, 2},
        {"MissingBeforeMaf", {0, 0, 0, M}, {I::mean, 0.1, 0.2}, {}, 1, 0, 0, 0},
        {"NoVariation", {1, 1, 1, M}, {I::mean, {}, {}}, {}, 0, 0, 1, 0},
        {"NoneCalled", {M, M, M}, {I::mode, {}, {}}, {}, 0, 0, 1, 0},
        {"NoneCalledWithMaf", {M, M, M}, {I::mode, 0.05, {}}, {}, 0, 0, 1, 0},
        {"Monomorphic", {2, 2, 2}, {}, {}, 0, 0, 1, 0},
        {"MonomorphicByMafFirst", {2, 2, 2}, {I::refuse, 0.01, {}}, {}, 0, 1, 0, 0},
    };
    for (const FilterCase& row : rows) {
        SCOPED_TRACE(row.name);
        const GenotypeChunk c = chunk_of({row.dosages});
        FilteredChunk out;
        // New for each row, because filter_loci adds to the counts it is given.
        FilterCounts counts;
        const auto failure = filter_loci(c, row.filter, 1, "f", {}, out, counts);
        ASSERT_FALSE(failure) << failure->problem().message();
        EXPECT_EQ(counts.loci_read, 1);
        EXPECT_EQ(counts.dropped_missing, row.dropped_missing);
        EXPECT_EQ(counts.dropped_maf, row.dropped_maf);
        EXPECT_EQ(counts.dropped_no_variation, row.dropped_no_variation);
        EXPECT_EQ(counts.genotypes_imputed, row.imputed);
        // A locus counts once, however many of its genotypes were filled in.
        EXPECT_EQ(counts.loci_imputed, row.imputed > 0 ? 1 : 0);
        EXPECT_EQ(out.values, row.want);
        // size() counts loci, not values.
        EXPECT_EQ(out.size(), row.want.empty() ? 0 : 1);
    }
}

TEST(LocusFilters, MissingRefusedByDefaultWithLocusAndIndividual)
{
    GenotypeChunk c = chunk_of({{0, 1, 2}, {M, M, M}, {0, 1, M}, {1, M, 0}});
    // The chunk starts at file locus 40, so its third locus has index 42 and is number 43 in the
    // message.
    c.first_locus = 40;
    FilteredChunk out;
    FilterCounts counts;
    // The default filter refuses missing genotypes. The third and the fourth locus both have one,
    // and on four threads the earlier must still be the one reported.
    const auto failure = filter_loci(c, {}, 4, "g.vcf", {"a", "b", "c"}, out, counts);
    ASSERT_TRUE(failure);
    // The locus with none called has no variation and is dropped first.
    EXPECT_EQ(failure->problem().message(),
              "g.vcf: a missing genotype: drop such loci (max-missing) or impute them (mean, median or mode) "
              "(locus 43 'L3', individual 3 'c')");
    EXPECT_EQ(failure->locus, 42);
    EXPECT_EQ(failure->individual, 2);
}

TEST(LocusFilters, KeptLociAsColumnsWithTheirCounts)
{
    // With at most 0.6 missing, L3 stays at 2/4 and L4 goes at 3/4. L2 is the same for everyone
    // and goes as well. The gaps in L3 are filled with (2 + 0) / 2 = 1, that in L5 with (1 + 0 +
    // 2) / 3 = 1.
    const GenotypeChunk c = chunk_of({{0, 1, 2, 0}, {1, 1, 1, 1}, {2, M, 0, M}, {0, M, M, M}, {1, 0, M, 2}});
    FilteredChunk out;
    FilterCounts counts;
    ASSERT_FALSE(filter_loci(c, {Imputation::mean, {}, 0.6}, 3, "f", {}, out, counts));
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out.loci[0].name, "L1");
    EXPECT_EQ(out.loci[1].name, "L3");
    EXPECT_EQ(out.loci[2].name, "L5");
    // The index in the file, which keeps the gaps left by the dropped loci.
    EXPECT_EQ(out.file_locus, (std::vector<std::int64_t>{0, 2, 4}));
    // Four values for each kept locus, one locus after the other.
    EXPECT_EQ(out.values, (std::vector<double>{0, 1, 2, 0, 2, 1, 0, 1, 1, 0, 1, 2}));
    EXPECT_EQ(counts.loci_read, 5);
    EXPECT_EQ(counts.dropped_missing, 1);
    EXPECT_EQ(counts.dropped_no_variation, 1);
    // Two gaps in L3 and one in L5; those of the dropped L4 do not count.
    EXPECT_EQ(counts.genotypes_imputed, 3);
    EXPECT_EQ(counts.loci_imputed, 2);
    EXPECT_EQ(counts.loci_kept(), 3);
    // Counts add up over chunks.
    ASSERT_FALSE(filter_loci(c, {Imputation::mean, {}, 0.6}, 1, "f", {}, out, counts));
    EXPECT_EQ(counts.loci_read, 10);
    EXPECT_EQ(counts.loci_kept(), 6);
}

// More individuals than the counts' blocks of 255: 250 zeros, 250 ones,
// 99 twos and one missing, spread over every block.
TEST(LocusFilters, CountsOverManyIndividuals)
{
    std::vector<int> dosages(600);
    for (int k = 0; k < 600; ++k) // 7 and 600 share no factor: a permutation
        dosages[static_cast<std::size_t>(k * 7 % 600)] = k < 250 ? 0 : k < 500 ? 1 : k < 599 ? 2 : M;
    // The place where the loop above put its last value, 4193 % 600 = 593.
    const auto missing = static_cast<std::size_t>(599 * 7 % 600);
    const GenotypeChunk c = chunk_of({dosages});
    struct Row {
        Imputation imputation;
        double fill;
    } rows[] = {
        {Imputation::mean, (250.0 + 2 * 99.0) / 599.0},
        {Imputation::median, 1.0}, // the 300th of 599
        {Imputation::mode, 0.0}, // 250 zeros and 250 ones: the lower
    };
    for (const Row& row : rows) {
        FilteredChunk out;
        FilterCounts counts;
        // Both limits are on but pass this locus: its missing share is 1/600, about 0.0017, below
        // 0.01.
        ASSERT_FALSE(filter_loci(c, {row.imputation, 0.3, 0.01}, 1, "f", {}, out, counts));
        ASSERT_EQ(out.size(), 1); // MAF (250 + 198) / 1198 = 0.374
        EXPECT_EQ(out.values[missing], row.fill);
        EXPECT_EQ(counts.genotypes_imputed, 1);
    }
    FilteredChunk out;
    FilterCounts counts;
    // The same locus with a limit just above its frequency of 0.374.
    ASSERT_FALSE(filter_loci(c, {Imputation::mean, 0.38, {}}, 1, "f", {}, out, counts));
    EXPECT_EQ(counts.dropped_maf, 1);
    ASSERT_FALSE(filter_loci(c, {Imputation::mean, {}, 0.001}, 1, "f", {}, out, counts));
    EXPECT_EQ(counts.dropped_missing, 1); // 1 / 600 above 0.001
}

TEST(LocusFilters, SameResultForAnyThreadCount)
{
    const Genotypes x = random_genotypes(23, 400, 9);
    GenotypeChunk c = chunk_of(x.g);
    // Starting away from 0 shows that each thread adds the chunk's offset to its file indices.
    c.first_locus = 1000;
    // The last filter refuses missing genotypes, of which the random data has about a tenth, so
    // the failures are compared between thread counts as well.
    for (const LocusFilter& filter : {LocusFilter{Imputation::mean, 0.2, 0.15}, LocusFilter{Imputation::mode, {}, {}},
                                      LocusFilter{Imputation::median, 0.1, {}}, LocusFilter{}}) {
        FilteredChunk one, many;
        FilterCounts one_counts, many_counts;
        const auto one_failure = filter_loci(c, filter, 1, "f", x.samples, one, one_counts);
        for (const int threads : {2, 7}) {
            // The assignment inside the call clears the counts, which would otherwise add up over
            // the thread counts. `many` is not cleared, so filter_loci has to replace what it
            // holds. The last argument lowers a thread's share of the work so that 400 loci are
            // divided.
            const auto failure = filter_loci(c, filter, threads, "f", x.samples, many, many_counts = {}, 1);
            ASSERT_EQ(failure.has_value(), one_failure.has_value());
            if (failure) {
                EXPECT_EQ(failure->problem().message(), one_failure->problem().message());
                // After a failure the output is not compared.
                continue;
            }
            EXPECT_EQ(many.values, one.values);
            EXPECT_EQ(many.file_locus, one.file_locus);
            EXPECT_EQ(many_counts.loci_kept(), one_counts.loci_kept());
            EXPECT_EQ(many_counts.genotypes_imputed, one_counts.genotypes_imputed);
        }
        if (!one_failure) {
            // Guards against two empty results passing as equal.
            EXPECT_GT(one.size(), 0);
        }
    }
}

TEST(LocusFilters, FractionsChecked)
{
    // A minor allele frequency is at most one half and a share at most 1; both ends are allowed.
    EXPECT_FALSE(filter_refusal({Imputation::mean, 0.5, 1.0}));
    EXPECT_TRUE(filter_refusal({Imputation::mean, 0.6, {}}));
    EXPECT_TRUE(filter_refusal({Imputation::mean, -0.1, {}}));
    EXPECT_TRUE(filter_refusal({Imputation::mean, {}, 1.5}));
    // Not a number compares false with either bound, so it needs a test that does not let it
    // through.
    EXPECT_TRUE(filter_refusal({Imputation::mean, {}, std::nan("")}));
    EXPECT_EQ(imputation_from_word("median"), Imputation::median);
    // The word for no imputation is "none", and it means that missing genotypes are refused.
    EXPECT_EQ(imputation_from_word("none"), Imputation::refuse);
    EXPECT_EQ(imputation_from_word("avg"), std::nullopt);
}

} // namespace
