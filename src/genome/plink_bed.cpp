// PLINK's binary genotypes: the .bed's SNP-major bytes (after three magic
// bytes, a locus takes ceil(n / 4) bytes, an individual two bits from the
// low end), the loci in the .bim, the individuals in the .fam. The dosage
// is the count of the .bim's first allele (column 5), as PLINK's
// --recode A counts it: 00 two copies, 10 one, 11 none, 01 missing.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "genome/byte_source.h"
#include "genome/genotype_formats.h"
#include "system/large_files.h"
#include "system/last_error.h"
#include "system/parallel.h"
#include "system/utf8_files.h"

namespace species_scores {

namespace {

// The third byte gives the layout: 1 is SNP-major, the only one read here, and check_bed answers a
// 0 there with its own message.
constexpr unsigned char magic[3] = {0x6c, 0x1b, 0x01};

// The four dosages of each byte.
constexpr std::array<std::array<std::int8_t, 4>, 256> byte_dosages = [] {
    // Indexed by the two-bit code taken as a number, so 01 is entry 1 and 10 is entry 2.
    constexpr std::int8_t of_code[4] = {2, missing_dosage, 1, 0};
    std::array<std::array<std::int8_t, 4>, 256> table{};
    // Entry k belongs to bits 2k and 2k + 1. Byte 0x1b, bits 00 01 10 11 from the high end, thus
    // gives 0, 1, missing, 2.
    for (std::size_t b = 0; b < 256; ++b)
        for (std::size_t k = 0; k < 4; ++k)
            table[b][k] = of_code[(b >> (2 * k)) & 3];
    return table;
}();

// Hands out the loci in file order, a chunk a call. open() must succeed before next() is called:
// it sets the counts, the bytes per locus and the .bim stream that next() relies on. The .bim is
// read as one forward stream, while the .bed is read by seeking, so several threads can each take
// a range of loci.
class BedReader final : public GenotypeReader {
public:
    BedReader(std::string prefix, std::string display_prefix, const GenotypeOptions& options)
        : prefix_(std::move(prefix)), display_(std::move(display_prefix)), options_(options)
    {
    }
    ~BedReader() override
    {
        // A slot stays null until its part first reads, so nulls are passed over.
        for (std::FILE* f : files_)
            if (f != nullptr)
                std::fclose(f);
    }

    GenotypeFormat format() const override { return GenotypeFormat::bed; }
    std::int32_t individuals() const override { return static_cast<std::int32_t>(names_.size()); }
    const std::vector<std::string>& sample_names() const override { return names_; }
    std::int64_t loci() const override { return loci_; }
    std::optional<GenotypeProblem> next(GenotypeChunk& chunk) override;

    std::optional<GenotypeProblem> open();

private:
    std::optional<GenotypeProblem> read_fam();
    std::optional<GenotypeProblem> check_bed();
    std::optional<GenotypeProblem> gather_bim(std::int64_t count);
    std::optional<GenotypeProblem> parse_bim(std::int64_t begin, std::int64_t end, GenotypeChunk& chunk) const;
    std::optional<GenotypeProblem> read_part(std::int64_t begin, std::int64_t end, std::size_t part,
                                             GenotypeChunk& chunk);
    std::string bed_name() const { return display_ + ".bed"; }
    std::string bim_name() const { return display_ + ".bim"; }
    std::string fam_name() const { return display_ + ".fam"; }

    std::string prefix_, display_;
    GenotypeOptions options_;
    std::vector<std::string> names_;
    std::int64_t loci_ = 0;
    // Set by check_bed from the number of individuals; every .bed offset is built on it.
    std::int64_t bytes_per_locus_ = 0;
    // The file's index of the current chunk's first locus. It moves only once a chunk is complete,
    // so the worker threads can read it freely.
    std::int64_t next_locus_ = 0;
    // Declared before the LineSource built on it, so that it is destroyed after it.
    std::unique_ptr<ByteSource> bim_bytes_;
    std::unique_ptr<LineSource> bim_lines_;
    std::vector<std::string_view> fields_;
    std::string bim_text_;
    // Offsets into bim_text_, one more than there are lines: line l runs from entry l to entry l +
    // 1.
    std::vector<std::size_t> bim_starts_;
    std::vector<std::int64_t> bim_line_numbers_;
    // One .bed stream for each part, kept open from chunk to chunk. Parts never share one, since a
    // seek by one would move another's position.
    std::vector<std::FILE*> files_;
    std::vector<unsigned char> block_;
};

// Fills names_, whose size is from then on the number of individuals, in the order of their
// genotypes within a locus. Only the second field is kept, and a repeated name is not refused.
std::optional<GenotypeProblem> BedReader::read_fam()
{
    std::unique_ptr<ByteSource> bytes;
    if (auto failure = ByteSource::open(prefix_ + ".fam", fam_name(), false, bytes))
        return failure;
    LineSource lines(*bytes);
    std::string_view line;
    while (lines.next(line)) {
        if (is_blank(line))
            continue;
        split_blanks(line, fields_);
        if (fields_.size() < 6) {
            GenotypeProblem p = genotype_refusal_at(fam_name(), lines.line_number(),
                                                    "a .fam line holds six fields: FID IID PAT MAT SEX PHENOTYPE");
            // The names read so far number the faulty individual, from 0.
            p.individual = static_cast<std::int64_t>(names_.size());
            return p;
        }
        // Individuals are handed on as 32-bit counts, so more would not fit.
        if (names_.size() == static_cast<std::size_t>(INT32_MAX))
            return genotype_refusal(fam_name(), "more individuals than " + std::to_string(INT32_MAX));
        names_.emplace_back(fields_[1]);
    }
    // The loop also ends when reading fails, so a failure must be told from the end of the file
    // before the names are taken as complete.
    if (bytes->failure())
        return bytes->failure();
    // With no individuals a locus would take 0 bytes, and check_bed divides by that number.
    if (names_.empty())
        return genotype_refusal(fam_name(), "the file holds no individuals");
    return std::nullopt;
}

// The magic bytes, then the size the .bim's and .fam's counts make.
std::optional<GenotypeProblem> BedReader::check_bed()
{
    errno = 0;
    std::FILE* file = open_file(prefix_ + ".bed", "rb");
    if (file == nullptr)
        return genotype_read_failure(bed_name(), "cannot open", last_error_number());
    unsigned char head[3] = {0, 0, 0};
    const std::size_t got = std::fread(head, 1, 3, file);
    std::fclose(file);
    std::error_code error;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path_of(prefix_ + ".bed"), error));
    if (error)
        return genotype_read_failure(bed_name(), "cannot read", error.value());
    // The first byte that is absent or differs is the one reported, which also covers files
    // shorter than three bytes.
    for (std::size_t i = 0; i < 3; ++i)
        if (i >= got || head[i] != magic[i]) {
            GenotypeProblem p = genotype_refusal(
                bed_name(), i == 2 && got == 3 && head[2] == 0
                                ? "an individual-major .bed is not read: make a SNP-major one with plink --make-bed"
                                : "not a PLINK .bed: the file does not begin with the bytes 6c 1b 01");
            p.byte = static_cast<std::int64_t>(i);
            return p;
        }
    const auto n = static_cast<std::int64_t>(names_.size());
    // Rounded up, as each locus starts on a fresh byte: 5 individuals take 2 bytes.
    bytes_per_locus_ = (n + 3) / 4;
    // Tested by division before the product is formed, so that neither the product nor the 3 added
    // to it can overflow.
    if (loci_ > (INT64_MAX - 3) / bytes_per_locus_)
        return genotype_refusal(bed_name(), "too many loci");
    const std::int64_t wanted = 3 + loci_ * bytes_per_locus_;
    const std::string counts = "the " + std::to_string(loci_) + " loci of " + bim_name() + " and the " +
                               std::to_string(n) + " individuals of " + fam_name() + " make " +
                               std::to_string(wanted) + " bytes";
    if (size < wanted) {
        GenotypeProblem p = genotype_refusal(bed_name(), "the file is truncated: it ends after " +
                                                              std::to_string(size) + " bytes, but " + counts);
        p.byte = size;
        // The first locus not wholly there, from 0. With 5 individuals and 10 loci 23 bytes are
        // wanted; a file of 12 gives (12 - 3) / 2 = 4, the locus of bytes 11 and 12.
        p.locus = (size - 3) / bytes_per_locus_;
        return p;
    }
    if (size > wanted) {
        GenotypeProblem p = genotype_refusal(bed_name(), "the file holds " + std::to_string(size) + " bytes, but " +
                                                              counts + ": the three files are not of the same data");
        p.byte = wanted;
        return p;
    }
    return std::nullopt;
}

// The order matters: check_bed needs the individuals from read_fam and the loci from count_lines.
// The .bim is gone through once for its count and then opened again, to be read along with the
// chunks.
std::optional<GenotypeProblem> BedReader::open()
{
    if (auto failure = read_fam())
        return failure;
    if (auto failure = count_lines(prefix_ + ".bim", bim_name(), loci_, nullptr))
        return failure;
    if (auto failure = check_bed())
        return failure;
    if (auto failure = ByteSource::open(prefix_ + ".bim", bim_name(), false, bim_bytes_))
        return failure;
    bim_lines_ = std::make_unique<LineSource>(*bim_bytes_);
    return std::nullopt;
}

// The chunk's .bim lines, gathered on one thread, to be taken apart on
// several.
std::optional<GenotypeProblem> BedReader::gather_bim(std::int64_t count)
{
    bim_text_.clear();
    bim_starts_.clear();
    bim_line_numbers_.clear();
    std::string_view line;
    while (static_cast<std::int64_t>(bim_line_numbers_.size()) < count) {
        // open() has already counted the lines, so running out of them here means the file is no
        // longer the same.
        if (!bim_lines_->next(line)) {
            if (bim_bytes_->failure())
                return bim_bytes_->failure();
            return genotype_refusal(bim_name(), "the file changed while it was read");
        }
        if (is_blank(line))
            continue;
        // An offset and not a view, because appending may move the text. Lines of 20 and 22
        // characters give 0, 20 and, after the loop, 42.
        bim_starts_.push_back(bim_text_.size());
        bim_line_numbers_.push_back(bim_lines_->line_number());
        bim_text_.append(line);
    }
    bim_starts_.push_back(bim_text_.size());
    return std::nullopt;
}

// The .bim lines of loci [begin, end) of the chunk.
std::optional<GenotypeProblem> BedReader::parse_bim(std::int64_t begin, std::int64_t end, GenotypeChunk& chunk) const
{
    // Local rather than the member fields_, since several threads run this method at once.
    std::vector<std::string_view> fields;
    for (auto l = static_cast<std::size_t>(begin); l < static_cast<std::size_t>(end); ++l) {
        split_blanks(std::string_view(bim_text_.data() + bim_starts_[l], bim_starts_[l + 1] - bim_starts_[l]), fields);
        // Empty both for too few fields and for a position that is no whole number; the field
        // count tells the two apart below.
        const std::optional<std::int64_t> position = fields.size() >= 6 ? whole_number(fields[3]) : std::nullopt;
        if (!position) {
            GenotypeProblem p = genotype_refusal_at(
                bim_name(), bim_line_numbers_[l],
                fields.size() < 6 ? "a .bim line holds six fields: chromosome, name, cM, position, allele 1, allele 2"
                                  : "the position '" + std::string(fields[3].substr(0, 40)) + "' is not a whole number");
            if (fields.size() >= 6)
                p.column = 4;
            p.locus = next_locus_ + static_cast<std::int64_t>(l);
            if (fields.size() >= 2)
                p.locus_name = std::string(fields[1]);
            return p;
        }
        // The entries already exist and each part writes only its own range, so no lock is needed.
        LocusInfo& info = chunk.loci[l];
        info.chromosome = fields[0];
        info.name = fields[1];
        info.position = *position;
        info.allele = fields[4];
    }
    return std::nullopt;
}

// Loci [begin, end) of the chunk, read by the part's own stream and
// converted.
std::optional<GenotypeProblem> BedReader::read_part(std::int64_t begin, std::int64_t end, std::size_t part,
                                                    GenotypeChunk& chunk)
{
    // A reference, so that the stream opened here stays in its slot for later chunks. next() must
    // not resize files_ while parts are running.
    std::FILE*& file = files_[part];
    if (file == nullptr) {
        errno = 0;
        file = open_file(prefix_ + ".bed", "rb");
        if (file == nullptr)
            return genotype_read_failure(bed_name(), "cannot open", last_error_number());
    }
    // The header's 3 bytes, then whole loci: with 2 bytes a locus, next_locus_ 100 and begin 10,
    // the offset is 223.
    const std::int64_t offset = 3 + (next_locus_ + begin) * bytes_per_locus_;
    const auto bytes = static_cast<std::size_t>((end - begin) * bytes_per_locus_);
    unsigned char* data = block_.data() + static_cast<std::size_t>(begin * bytes_per_locus_);
    errno = 0;
    if (!seek_to(file, offset))
        return genotype_read_failure(bed_name(), "cannot read", last_error_number());
    const std::size_t got = std::fread(data, 1, bytes, file);
    // A short read is either an error of the stream or the file's end; only the second is reported
    // as truncation, at the first byte and locus not read.
    if (got < bytes) {
        if (std::ferror(file))
            return genotype_read_failure(bed_name(), "cannot read", last_error_number());
        GenotypeProblem p = genotype_refusal(bed_name(), "the file is truncated: it changed while it was read");
        p.byte = offset + static_cast<std::int64_t>(got);
        p.locus = next_locus_ + begin + static_cast<std::int64_t>(got) / bytes_per_locus_;
        return p;
    }
    const auto n = static_cast<std::size_t>(chunk.individuals);
    const std::size_t whole = n / 4;
    const auto per_locus = static_cast<std::size_t>(bytes_per_locus_);
    for (auto l = static_cast<std::size_t>(begin); l < static_cast<std::size_t>(end); ++l) {
        const unsigned char* in = block_.data() + l * per_locus;
        std::int8_t* out = chunk.dosages.data() + l * n;
        for (std::size_t j = 0; j < whole; ++j)
            std::memcpy(out + 4 * j, byte_dosages[in[j]].data(), 4);
        // The last 1 to 3 individuals, if any: for n = 5, individual 4 is entry 0 of byte 1.
        // Copying four here would write past the locus's column. When n is a multiple of 4 the
        // loop does not run, and in[whole], which lies beyond the locus, is not touched.
        for (std::size_t i = 4 * whole; i < n; ++i)
            out[i] = byte_dosages[in[whole]][i - 4 * whole];
    }
    return std::nullopt;
}

// Past the last locus it succeeds with an empty chunk, which marks the end. After a failure the
// chunk may be partly filled, and the .bim stream may be ahead of next_locus_, so the call cannot
// simply be repeated.
std::optional<GenotypeProblem> BedReader::next(GenotypeChunk& chunk)
{
    // With 2500 loci and chunks of 1000, the calls give 1000, 1000, 500 and then 0.
    const std::int64_t count = std::min<std::int64_t>(options_.chunk_loci, loci_ - next_locus_);
    const std::size_t n = names_.size();
    chunk.first_locus = next_locus_;
    chunk.individuals = static_cast<std::int32_t>(n);
    chunk.loci.assign(static_cast<std::size_t>(count), LocusInfo{});
    chunk.dosages.resize(static_cast<std::size_t>(count) * n);
    if (count == 0)
        return std::nullopt;
    if (auto failure = gather_bim(count))
        return failure;
    // Sized before the threads start, as they write through pointers into it.
    block_.resize(static_cast<std::size_t>(count * bytes_per_locus_));
    // Threads are started for each chunk, and the dosages they write must
    // then travel to the caller's core: a thread pays off only for about a
    // megabyte of the chunk.
    const std::int64_t work = count * bytes_per_locus_ + static_cast<std::int64_t>(bim_text_.size());
    const int threads =
        threads_for(work, options_.threads, options_.work_per_thread > 0 ? options_.work_per_thread : 1 << 20);
    const auto parts = static_cast<std::size_t>(threads);
    // Only ever grown, so streams opened for earlier chunks are kept even when a later one uses
    // fewer parts.
    if (files_.size() < parts)
        files_.resize(parts, nullptr);
    // Each part's .bim lines, then its bytes. A fault of the .bim comes
    // first, as one thread taking the .bim before the .bed would find it.
    std::vector<std::optional<GenotypeProblem>> bim_failures(parts), bed_failures(parts);
    run_tasks(static_cast<std::int64_t>(parts), threads, [&](std::int64_t part) {
        // Neighbouring parts share a bound, so the ranges cover the chunk without gap or overlap:
        // 10 loci in 4 parts split at 0, 2, 5, 7, 10.
        const std::int64_t begin = part * count / static_cast<std::int64_t>(parts);
        const std::int64_t end = (part + 1) * count / static_cast<std::int64_t>(parts);
        const auto p = static_cast<std::size_t>(part);
        bim_failures[p] = parse_bim(begin, end, chunk);
        if (!bim_failures[p] && begin < end)
            bed_failures[p] = read_part(begin, end, p, chunk);
    });
    // Parts are in locus order and each stops at its first bad line, so the .bim fault returned is
    // the earliest in the chunk, however many threads ran.
    for (auto* failures : {&bim_failures, &bed_failures})
        for (auto& failure : *failures)
            if (failure)
                return failure;
    next_locus_ += count;
    return std::nullopt;
}

} // namespace

// `reader` is assigned only when all three files have passed; on failure it keeps what it held.
std::optional<GenotypeProblem> open_bed(const std::string& prefix, const std::string& display_prefix,
                                        const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader)
{
    auto bed = std::make_unique<BedReader>(prefix, display_prefix, options);
    if (auto failure = bed->open())
        return failure;
    reader = std::move(bed);
    return std::nullopt;
}

} // namespace species_scores
