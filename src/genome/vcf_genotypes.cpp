// VCF, plain or gzip/bgzip: a record a line, the dosage the count of the
// ALT allele in each sample's GT, phased or not. A record of more than one
// ALT allele, or with a genotype of other than two alleles, is read past
// and counted. The lines of a chunk are inflated and cut on one thread,
// then converted on several.
#include <algorithm>
#include <cstring>

#include "genome/byte_source.h"
#include "genome/genotype_formats.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

enum class RecordKind { kept, multiallelic, not_diploid, refused };

// One record's outcome, filled by a worker thread and read afterwards by next(). The default is
// kept, so read_record only sets kind when it turns a record away; failure holds a value only when
// kind is refused.
struct RecordResult {
    RecordKind kind = RecordKind::kept;
    LocusInfo info;
    std::optional<GenotypeProblem> failure;
};

// Where `c` is in `text` from `from`, or its end. A loop, not memchr:
// most of a record's fields and subfields are a few bytes long.
std::size_t find_from(std::string_view text, std::size_t from, char c)
{
    while (from < text.size() && text[from] != c)
        ++from;
    return from;
}

// The tab-separated field after `from`, advancing it; none past the end.
bool next_field(std::string_view line, std::size_t& from, std::string_view& field)
{
    // The test is > and not >=, because a position equal to the size still stands for one last,
    // empty field. "A\t" gives "A" and moves from to 2, then gives "" and moves it to 3, which is
    // past the size of 2 and ends the walk. An empty line thus has one empty field.
    if (from > line.size())
        return false;
    const std::size_t stop = find_from(line, from, '\t');
    field = line.substr(from, stop - from);
    from = stop + 1;
    return true;
}

// bad makes the whole input refused, while not_diploid only makes the record skipped, so the two
// must stay apart.
enum class Gt { dosage, missing, not_diploid, bad };

// A GT value: two alleles, '.' for one not called, '/' or '|' between.
Gt read_gt(std::string_view gt, bool has_alt, std::int8_t& dosage)
{
    // Nearly every genotype is two one-digit alleles: read at once, as the
    // general path below would read them.
    if (gt.size() == 3 && (gt[1] == '/' || gt[1] == '|')) {
        // With no ALT allele the only index allowed is 0, so "0/1" fails this test and goes on to
        // the general path, which finds it bad. With an ALT, "0/1" gives 0 + 1 = 1 and "1|1" gives
        // 2.
        const char top = has_alt ? '1' : '0';
        if (gt[0] >= '0' && gt[0] <= top && gt[2] >= '0' && gt[2] <= top) {
            dosage = static_cast<std::int8_t>(gt[0] - '0' + gt[2] - '0');
            return Gt::dosage;
        }
    }
    if (gt == ".")
        return Gt::missing;
    std::size_t sep = gt.find_first_of("/|");
    // A lone allele such as "1" has no separator and is not diploid; an empty value is malformed
    // instead.
    if (sep == std::string_view::npos)
        return gt.empty() ? Gt::bad : Gt::not_diploid;
    // A second separator means three alleles or more, as in "0/1/1".
    if (gt.find_first_of("/|", sep + 1) != std::string_view::npos)
        return Gt::not_diploid;
    bool missing = false;
    int copies = 0;
    for (const std::string_view allele : {gt.substr(0, sep), gt.substr(sep + 1)}) {
        if (allele == ".") {
            // The other allele is still checked before the genotype counts as missing: with one
            // ALT, "./1" is missing but "./2" is bad.
            missing = true;
            continue;
        }
        const std::optional<std::int64_t> index = whole_number(allele);
        // The sign tests refuse spellings such as "+1" or "-0", whose value alone would be in
        // range. They come last, so the first character is looked at only once a number has been
        // read.
        if (!index || *index < 0 || *index > (has_alt ? 1 : 0) || allele[0] == '+' || allele[0] == '-')
            return Gt::bad;
        copies += static_cast<int>(*index);
    }
    if (missing)
        return Gt::missing;
    dosage = static_cast<std::int8_t>(copies);
    return Gt::dosage;
}

// open() must succeed before next() is called: it sets up the line source, reads the sample names
// and leaves the source just after the header. Each next() then fills one chunk from there. The
// object itself is not for several threads; only read_record runs on them.
class VcfReader final : public GenotypeReader {
public:
    VcfReader(std::string display_name, const GenotypeOptions& options)
        : display_name_(std::move(display_name)), options_(options)
    {
    }

    GenotypeFormat format() const override { return GenotypeFormat::vcf; }
    // The cast keeps the value because open() refuses more than INT32_MAX names.
    std::int32_t individuals() const override { return static_cast<std::int32_t>(names_.size()); }
    const std::vector<std::string>& sample_names() const override { return names_; }
    // The header gives no number of records, so no count can be given before they have been read.
    std::int64_t loci() const override { return -1; }
    std::optional<GenotypeProblem> next(GenotypeChunk& chunk) override;
    SkippedRecords skipped() const override { return skipped_; }

    std::optional<GenotypeProblem> open(const std::string& path);

private:
    // Const, and writing only through out and result, so that several threads can call it at once
    // on different records. The row at out must have room for one dosage per sample.
    void read_record(std::string_view line, std::int64_t line_number, std::int8_t* out, RecordResult& result) const;

    std::string display_name_;
    GenotypeOptions options_;
    std::unique_ptr<ByteSource> bytes_;
    // Built over *bytes_, so it is declared after it and destroyed before it.
    std::unique_ptr<LineSource> lines_;
    std::vector<std::string> names_;
    // Records kept so far over all chunks: the index of the next kept locus. Skipped records do
    // not advance it.
    std::int64_t kept_ = 0;
    SkippedRecords skipped_;
    bool ended_ = false;
    std::string batch_;
    // Offsets into batch_, one per record and a last one for the end, so that record r spans
    // starts_[r] to starts_[r + 1]. Offsets stay right when batch_ moves its storage as it grows.
    std::vector<std::size_t> starts_;
    std::vector<std::int64_t> line_numbers_;
    // One row of n dosages per record of the batch, including the records that turn out to be
    // skipped.
    std::vector<std::int8_t> dosages_;
};

std::optional<GenotypeProblem> VcfReader::open(const std::string& path)
{
    if (auto failure = ByteSource::open(path, display_name_, true, bytes_, options_.threads, options_.work_per_thread))
        return failure;
    lines_ = std::make_unique<LineSource>(*bytes_);
    std::string_view line;
    while (lines_->next(line)) {
        if (line.starts_with("##"))
            continue;
        if (!line.starts_with("#CHROM")) {
            if (is_blank(line))
                continue;
            return genotype_refusal_at(display_name_, lines_->line_number(),
                                       "a VCF record before the header line #CHROM POS ID REF ALT QUAL FILTER INFO");
        }
        std::size_t from = 0;
        std::string_view field;
        std::size_t count = 0;
        while (next_field(line, from, field)) {
            // The first nine columns are fixed and the names start at the tenth: a header of 11
            // columns gives two samples.
            if (++count > 9)
                names_.emplace_back(field);
        }
        if (count < 10)
            return genotype_refusal_at(display_name_, lines_->line_number(),
                                       "the VCF holds no genotypes: its header names no FORMAT column (for GT) and "
                                       "no samples");
        if (names_.size() > static_cast<std::size_t>(INT32_MAX))
            return genotype_refusal(display_name_, "more samples than " + std::to_string(INT32_MAX));
        return std::nullopt;
    }
    // The lines also run out when reading fails, so that cause is reported before the input is
    // called something other than a VCF.
    if (bytes_->failure())
        return bytes_->failure();
    return genotype_refusal(display_name_, "not a VCF: no header line #CHROM POS ID REF ALT QUAL FILTER INFO");
}

// Checks a record from left to right and returns at the first thing that settles its fate. What
// lies beyond that point is not examined, so a malformed genotype in a multiallelic record does
// not refuse the input.
void VcfReader::read_record(std::string_view line, std::int64_t line_number, std::int8_t* out,
                            RecordResult& result) const
{
    const std::size_t n = names_.size();
    std::size_t from = 0;
    std::string_view fixed[9];
    std::size_t got = 0;
    while (got < 9 && next_field(line, from, fixed[got]))
        ++got;
    // Columns are counted from 1, and 0 stands for the record as a whole. The locus name is taken
    // from result.info, so it is still empty when the record has too few fields to hold one.
    auto refuse = [&](std::string why, std::int64_t column) {
        GenotypeProblem p = genotype_refusal_at(display_name_, line_number, std::move(why));
        p.column = column;
        p.locus_name = result.info.name;
        result.kind = RecordKind::refused;
        result.failure = std::move(p);
    };
    if (got < 9) {
        refuse("the record holds " + std::to_string(got) + " fields, the header " + std::to_string(9 + n), 0);
        return;
    }
    const std::optional<std::int64_t> position = whole_number(fixed[1]);
    // The locus is filled in before the position is tested, so that a refusal for a bad position
    // can still name it. Without an ID the name is made from the first two fields: chromosome 1
    // and position 500 give "1:500".
    result.info.chromosome = fixed[0];
    result.info.position = position.value_or(0);
    result.info.name = fixed[2] != "." ? std::string(fixed[2]) : std::string(fixed[0]) + ":" + std::string(fixed[1]);
    result.info.allele = fixed[4];
    if (!position) {
        refuse("the position '" + std::string(fixed[1].substr(0, 40)) + "' is not a whole number", 2);
        return;
    }
    // A comma in ALT separates several alleles, for which a single count would be ambiguous.
    if (fixed[4].find(',') != std::string_view::npos) {
        result.kind = RecordKind::multiallelic;
        return;
    }
    const bool has_alt = fixed[4] != ".";
    // Where GT is among the FORMAT's keys.
    std::size_t gt_index = 0;
    {
        bool found = false;
        std::size_t key_from = 0;
        // For "DP:GT", the first key ends at 2, key_from becomes 3 and GT is found at index 1.
        // Running past the last key sets key_from to the size plus one, which ends the loop.
        for (std::size_t k = 0; key_from <= fixed[8].size(); ++k) {
            const std::size_t colon = fixed[8].find(':', key_from);
            const std::size_t stop = colon == std::string_view::npos ? fixed[8].size() : colon;
            if (fixed[8].substr(key_from, stop - key_from) == "GT") {
                gt_index = k;
                found = true;
                break;
            }
            key_from = stop + 1;
        }
        if (!found) {
            refuse("the record's FORMAT '" + std::string(fixed[8].substr(0, 40)) + "' has no GT", 9);
            return;
        }
    }
    std::string_view sample;
    // from still stands just after FORMAT, so the walk goes on with the first sample.
    for (std::size_t i = 0; i < n; ++i) {
        if (!next_field(line, from, sample)) {
            refuse("the record holds " + std::to_string(i) + " samples, the header " + std::to_string(n), 0);
            return;
        }
        // The GT subfield; a sample that stops before it is not called.
        std::string_view gt;
        std::size_t key_from = 0;
        bool present = false;
        // With GT at index 1, a sample "12" has only subfield 0, so present stays false and the
        // dosage is missing. An empty sample with GT at index 0 is different: its subfield is
        // present but empty, and read_gt calls it bad.
        for (std::size_t k = 0; key_from <= sample.size(); ++k) {
            const std::size_t stop = find_from(sample, key_from, ':');
            if (k == gt_index) {
                gt = sample.substr(key_from, stop - key_from);
                present = true;
                break;
            }
            key_from = stop + 1;
        }
        std::int8_t dosage = 0;
        const Gt kind = present ? read_gt(gt, has_alt, dosage) : Gt::missing;
        if (kind == Gt::not_diploid) {
            // One such genotype drops the whole record. The dosages already written to the row are
            // left there, as next() copies only the rows of kept records.
            result.kind = RecordKind::not_diploid;
            return;
        }
        if (kind == Gt::bad) {
            // Sample i stands in column 10 + i, so the first sample's fault is reported at column
            // 10.
            refuse("'" + std::string(gt.substr(0, 40)) + "' is not a genotype of " +
                       (has_alt ? "the REF and one ALT allele (0, 1 or . for each of two)" : "the REF allele alone"),
                   static_cast<std::int64_t>(10 + i));
            result.failure->individual = static_cast<std::int64_t>(i);
            result.failure->individual_name = names_[i];
            return;
        }
        out[i] = kind == Gt::missing ? missing_dosage : dosage;
    }
    // A field left after the last sample refuses the record, even an empty one made by a trailing
    // tab.
    if (next_field(line, from, sample))
        refuse("the record holds more samples than the header's " + std::to_string(n), static_cast<std::int64_t>(10 + n));
}

// Works in three steps per batch: gather lines on this thread, convert them in parallel, then go
// through the results in file order on this thread. At the end of the input it returns no problem
// and a chunk with fewer loci than wanted, possibly none.
std::optional<GenotypeProblem> VcfReader::next(GenotypeChunk& chunk)
{
    const std::size_t n = names_.size();
    chunk.first_locus = kept_;
    chunk.individuals = static_cast<std::int32_t>(n);
    chunk.loci.clear();
    chunk.dosages.clear();
    const auto wanted = static_cast<std::size_t>(options_.chunk_loci);
    // Batches until the chunk is full, a batch the loci still wanted, so
    // that records read past make no chunk short but the last.
    while (chunk.loci.size() < wanted && !ended_) {
        batch_.clear();
        starts_.clear();
        line_numbers_.clear();
        std::string_view line;
        // If 100 loci are wanted and 10 of the first 100 records are skipped, the next batch takes
        // 10 lines. A batch thus cannot yield more loci than the chunk still has room for.
        while (line_numbers_.size() < wanted - chunk.loci.size()) {
            if (!lines_->next(line)) {
                ended_ = true;
                break;
            }
            if (is_blank(line))
                continue;
            starts_.push_back(batch_.size());
            line_numbers_.push_back(lines_->line_number());
            batch_.append(line);
        }
        // Tested before any conversion, so that a line cut short by a failed read is not reported
        // as a malformed record.
        if (bytes_->failure())
            return bytes_->failure();
        starts_.push_back(batch_.size());
        const std::size_t count = line_numbers_.size();
        dosages_.assign(count * n, 0);
        std::vector<RecordResult> results(count);
        // The number of threads goes by the bytes of text in the batch, not by its records, as a
        // record's length grows with the samples.
        const int threads = threads_for(static_cast<std::int64_t>(batch_.size()), options_.threads,
                                        options_.work_per_thread > 0 ? options_.work_per_thread : 1 << 16);
        // Each record has its own text, row and result, so the threads share nothing that they
        // write and need no lock.
        split_range(static_cast<std::int64_t>(count), threads, 1, [&](std::int64_t begin, std::int64_t end) {
            for (auto r = static_cast<std::size_t>(begin); r < static_cast<std::size_t>(end); ++r) {
                read_record(std::string_view(batch_.data() + starts_[r], starts_[r + 1] - starts_[r]), line_numbers_[r],
                            dosages_.data() + r * n, results[r]);
                if (results[r].kind == RecordKind::refused)
                    break; // the later records of the part are never reported
            }
        });
        // In file order, the first refused record is met before any record that a thread left
        // unconverted behind it, so those default results are never taken as kept. The refusal
        // reported is therefore the same for any number of threads.
        for (std::size_t r = 0; r < count; ++r) {
            RecordResult& result = results[r];
            switch (result.kind) {
            case RecordKind::refused:
                // The index the record would have had among the kept loci.
                result.failure->locus = kept_;
                return result.failure;
            case RecordKind::multiallelic: ++skipped_.multiallelic; break;
            case RecordKind::not_diploid: ++skipped_.not_diploid; break;
            case RecordKind::kept:
                chunk.loci.push_back(std::move(result.info));
                chunk.dosages.insert(chunk.dosages.end(), dosages_.begin() + static_cast<std::ptrdiff_t>(r * n),
                                     dosages_.begin() + static_cast<std::ptrdiff_t>((r + 1) * n));
                ++kept_;
                break;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<GenotypeProblem> open_vcf(const std::string& path, const std::string& display_name,
                                        const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader)
{
    auto vcf = std::make_unique<VcfReader>(display_name, options);
    if (auto failure = vcf->open(path))
        return failure;
    // The caller's reader is replaced only once the header has been accepted; after a failure it
    // is as it was.
    reader = std::move(vcf);
    return std::nullopt;
}

} // namespace species_scores
