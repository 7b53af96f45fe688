// The text formats: .lfmm and .raw hold an individual a line, so a chunk
// of loci is a run of fields of every line, each line read from where
// the chunk before stopped (a cursor a line, the lines shared among the
// threads); .geno holds a locus a line, so a chunk is a run of lines, read
// in one go and converted on the threads.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "genome/byte_source.h"
#include "genome/genotype_formats.h"
#include "system/large_files.h"
#include "system/last_error.h"
#include "system/parallel.h"
#include "system/utf8_files.h"

namespace species_scores {

namespace {

// The fields of one line of a file from a given offset on, read in blocks
// into a buffer shared by the lines one thread reads.
class FieldCursor {
public:
    // A read error is told apart from the end of the line, so that a truncated read is not taken
    // for a short line.
    enum class Step { field, line_end, failed };

    // A failed seek is only noted here. The first call of next finds the buffer empty, fill sees
    // the error and reads nothing, and next then answers failed.
    FieldCursor(std::FILE* file, std::vector<char>& buf, std::int64_t offset, std::size_t block)
        : file_(file), buf_(buf), block_(block), start_(offset)
    {
        if (!seek_to(file_, offset))
            error_ = last_error_number();
    }

    // The next field, or the end of the line (not consumed).
    Step next(std::string_view& field)
    {
        for (;;) {
            while (pos_ < end_ && (buf_[pos_] == ' ' || buf_[pos_] == '\t' || buf_[pos_] == '\r'))
                ++pos_;
            if (pos_ < end_ && buf_[pos_] == '\n')
                return Step::line_end;
            // The scan restarts from the field's first byte after each fill, so a field cut by the
            // end of a block is returned whole.
            std::size_t stop = pos_;
            while (stop < end_ && buf_[stop] != ' ' && buf_[stop] != '\t' && buf_[stop] != '\r' && buf_[stop] != '\n')
                ++stop;
            // A field that reaches the end of the buffer may go on in the next block, so it is
            // returned only once a separator follows it. After the last read there is nothing more
            // to wait for, which is how the last field of a file without a final newline gets out.
            if (stop < end_ || (ended_ && stop > pos_)) {
                field = std::string_view(buf_.data() + pos_, stop - pos_);
                pos_ = stop;
                return Step::field;
            }
            if (ended_)
                return error_ != 0 ? Step::failed : Step::line_end;
            fill();
        }
    }
    // The offset just after the last field returned.
    std::int64_t offset() const { return start_ + static_cast<std::int64_t>(pos_); }
    int error() const { return error_; }

private:
    // Drops the bytes already consumed, moves the rest to the front and reads one block behind
    // them. With a block of 4096 and a field begun at position 4094, its 2 bytes move to 0, start_
    // grows by 4094 and the new bytes go in from 2, in a buffer grown to 4098.
    bool fill()
    {
        if (error_ != 0) {
            ended_ = true;
            return false;
        }
        const std::size_t left = end_ - pos_;
        if (pos_ > 0 && left > 0)
            std::memmove(buf_.data(), buf_.data() + pos_, left);
        // start_ and pos_ change together, so their sum, which offset() returns, is the same
        // before and after a fill.
        start_ += static_cast<std::int64_t>(pos_);
        pos_ = 0;
        end_ = left;
        // The buffer grows but is not shrunk, so the lines that follow on the same thread reuse
        // the space.
        if (buf_.size() < end_ + block_)
            buf_.resize(end_ + block_);
        // Cleared first, so that the number kept on failure cannot be left over from an earlier
        // call.
        errno = 0;
        const std::size_t got = std::fread(buf_.data() + end_, 1, block_, file_);
        if (got == 0 && std::ferror(file_))
            error_ = last_error_number();
        end_ += got;
        if (got == 0)
            ended_ = true;
        return got != 0;
    }

    std::FILE* file_;
    std::vector<char>& buf_;
    std::size_t block_;
    std::int64_t start_; // the offset of buf_[0]
    // The unread bytes are buf_[pos_] up to but not including buf_[end_]; what lies beyond is left
    // from earlier reads or earlier lines.
    std::size_t pos_ = 0, end_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

// Where a line's genotypes go on from.
struct Row {
    // Just after the last field read, so the next cursor starts on the separator, which it skips.
    std::int64_t offset = 0;
    std::int64_t line = 0;
    // Used for the column numbers of problems; reading goes by the offset alone.
    std::int64_t fields_before = 0; // fields of the line already read
};

// The dosage of a field: 0, 1 or 2, missing_dosage for the format's mark
// of the missing genotype, or a refusal's text.
enum class FieldKind { lfmm, raw };

// Only a single character 0, 1 or 2 is a dosage, so "01" and "1.0" are refused. The missing marks
// depend on the format: 9 is missing in .lfmm but a refusal in .raw, and NA the other way round.
// On refusal the dosage is left as it was.
bool dosage_of(std::string_view field, FieldKind kind, std::int8_t& dosage, std::string& refusal)
{
    if (field.size() == 1 && field[0] >= '0' && field[0] <= '2') {
        dosage = static_cast<std::int8_t>(field[0] - '0');
        return true;
    }
    if ((kind == FieldKind::lfmm && (field == "9" || field == "-9")) || (kind == FieldKind::raw && field == "NA")) {
        dosage = missing_dosage;
        return true;
    }
    if (whole_number(field))
        refusal = std::string("the dosage ").append(field).append(" is outside 0 to 2");
    else
        refusal = std::string("'")
                      .append(field.substr(0, 40))
                      .append("' is not a genotype (0, 1, 2 or ")
                      .append(kind == FieldKind::lfmm ? "9 for missing)" : "NA for missing)");
    return false;
}

// One of the two open methods must succeed before next is called. Each call of next then moves
// every row on by the same number of loci, and a call after the last locus gives an empty chunk.
// Once next has returned a problem the reader cannot go on, since some rows may have moved and
// others not.
class IndividualLines final : public GenotypeReader {
public:
    IndividualLines(GenotypeFormat format, std::string path, std::string display_name, const GenotypeOptions& options)
        : format_(format), path_(std::move(path)), display_name_(std::move(display_name)), options_(options)
    {
    }
    ~IndividualLines() override
    {
        for (std::FILE* f : files_)
            if (f != nullptr)
                std::fclose(f);
    }

    GenotypeFormat format() const override { return format_; }
    std::int32_t individuals() const override { return static_cast<std::int32_t>(rows_.size()); }
    const std::vector<std::string>& sample_names() const override { return names_; }
    std::int64_t loci() const override { return loci_; }
    std::optional<GenotypeProblem> next(GenotypeChunk& chunk) override;

    std::optional<GenotypeProblem> open_lfmm();
    std::optional<GenotypeProblem> open_raw();

private:
    std::optional<GenotypeProblem> read_rows(std::size_t part, std::size_t parts, std::int64_t count,
                                             GenotypeChunk& chunk, std::int64_t& failed_row);
    // A locus of -1 means the problem belongs to the line as a whole. Names are added where they
    // are known: .lfmm has none, and a .raw line that ends early has one if its IID was reached.
    GenotypeProblem at(const Row& row, std::size_t individual, std::int64_t locus, std::string text) const
    {
        GenotypeProblem p = genotype_refusal_at(display_name_, row.line, std::move(text));
        p.individual = static_cast<std::int64_t>(individual);
        if (individual < names_.size())
            p.individual_name = names_[individual];
        if (locus >= 0) {
            p.locus = locus;
            if (static_cast<std::size_t>(locus) < locus_names_.size())
                p.locus_name = locus_names_[static_cast<std::size_t>(locus)];
        }
        return p;
    }
    FieldKind kind() const { return format_ == GenotypeFormat::lfmm ? FieldKind::lfmm : FieldKind::raw; }

    GenotypeFormat format_;
    std::string path_, display_name_;
    GenotypeOptions options_;
    // In file order, one an individual; the index is the individual's place in each locus's run of
    // dosages. Threads change different elements, and the vector itself keeps its size after
    // opening.
    std::vector<Row> rows_;
    std::vector<std::string> names_;
    // Filled from the .raw header, index for index; both stay empty for .lfmm, whose loci have no
    // names.
    std::vector<std::string> locus_names_, alleles_;
    std::int64_t loci_ = 0;
    std::int64_t next_locus_ = 0;
    // A file handle has one position, so parts that read at the same time each need their own;
    // buffers_ is split up in the same way.
    std::vector<std::FILE*> files_; // one a part of the lines
    std::vector<std::vector<char>> buffers_;
};

std::optional<GenotypeProblem> IndividualLines::open_lfmm()
{
    std::int64_t lines = 0;
    std::vector<LineStart> starts;
    if (auto failure = count_lines(path_, display_name_, lines, &starts))
        return failure;
    if (lines == 0)
        return genotype_refusal(display_name_, "the file holds no genotypes");
    // individuals() returns 32 bits, so a larger count is refused here before it could be cut down
    // by the cast.
    if (lines > INT32_MAX)
        return genotype_refusal(display_name_, "more individuals than " + std::to_string(INT32_MAX));
    std::unique_ptr<ByteSource> bytes;
    if (auto failure = ByteSource::open(path_, display_name_, false, bytes))
        return failure;
    LineSource source(*bytes);
    std::string_view line;
    std::vector<std::string_view> fields;
    while (source.next(line) && is_blank(line)) {
    }
    // A failed read ends the loop just as a found line does, so the source is asked before the
    // line is used.
    if (bytes->failure())
        return bytes->failure();
    split_blanks(line, fields);
    // The first line that is not blank sets the number of loci; read_rows holds the other lines to
    // it as their chunks are read.
    loci_ = static_cast<std::int64_t>(fields.size());
    for (const LineStart& s : starts)
        rows_.push_back({s.offset, s.number, 0});
    return std::nullopt;
}

std::optional<GenotypeProblem> IndividualLines::open_raw()
{
    std::int64_t lines = 0;
    std::vector<LineStart> starts;
    if (auto failure = count_lines(path_, display_name_, lines, &starts))
        return failure;
    if (lines == 0)
        return genotype_refusal(display_name_, "the file is empty");
    // One line is the header, so it does not count as an individual.
    if (lines - 1 > INT32_MAX)
        return genotype_refusal(display_name_, "more individuals than " + std::to_string(INT32_MAX));
    {
        std::unique_ptr<ByteSource> bytes;
        if (auto failure = ByteSource::open(path_, display_name_, false, bytes))
            return failure;
        LineSource source(*bytes);
        std::string_view line;
        while (source.next(line) && is_blank(line)) {
        }
        if (bytes->failure())
            return bytes->failure();
        std::vector<std::string_view> fields;
        split_blanks(line, fields);
        static constexpr const char* head[] = {"FID", "IID", "PAT", "MAT", "SEX", "PHENOTYPE"};
        // The size is tested first, so a header that is too short is refused at the first column
        // it lacks. For "FID IID SEX" the loop stops at i = 2, where PAT was expected, and the
        // problem names column 3.
        for (std::size_t i = 0; i < 6; ++i)
            if (fields.size() <= i || fields[i] != head[i]) {
                GenotypeProblem p = genotype_refusal_at(display_name_, starts[0].number,
                                                        "a .raw file begins with the header FID IID PAT MAT SEX "
                                                        "PHENOTYPE");
                p.column = static_cast<std::int64_t>(i + 1);
                return p;
            }
        // A column is named SNP_ALLELE, the allele counted after the last
        // underscore: the locus keeps the name the .bim gives it.
        for (std::size_t i = 6; i < fields.size(); ++i) {
            const std::string_view f = fields[i];
            // The last underscore is the cut because names may hold others: "rs12_5_A" gives the
            // name rs12_5 and the allele A. With no underscore, or only a leading one as in "_A",
            // the whole field is the name and the allele is empty.
            const std::size_t cut = f.rfind('_');
            locus_names_.emplace_back(cut == std::string_view::npos || cut == 0 ? f : f.substr(0, cut));
            alleles_.emplace_back(cut == std::string_view::npos || cut == 0 ? std::string_view{} : f.substr(cut + 1));
        }
        loci_ = static_cast<std::int64_t>(locus_names_.size());
    }
    // Each individual's line: past its six leading fields, its IID kept.
    errno = 0;
    std::FILE* file = open_file(path_, "rb");
    if (file == nullptr)
        return genotype_read_failure(display_name_, "cannot open", last_error_number());
    std::vector<char> buf;
    std::optional<GenotypeProblem> failure;
    // starts[0] is the header, so line r belongs to individual r - 1.
    for (std::size_t r = 1; r < starts.size() && !failure; ++r) {
        Row row{starts[r].offset, starts[r].number, 0};
        // A small block is enough here, as only the six leading fields are wanted and the
        // genotypes after them may run to megabytes.
        FieldCursor cursor(file, buf, row.offset, 4096);
        std::string_view field;
        for (int i = 0; i < 6; ++i) {
            const FieldCursor::Step step = cursor.next(field);
            if (step == FieldCursor::Step::failed) {
                failure = genotype_read_failure(display_name_, "cannot read", cursor.error());
                break;
            }
            if (step == FieldCursor::Step::line_end) {
                failure = at(row, r - 1, -1, "the line ends within its six leading fields");
                break;
            }
            if (i == 1)
                names_.emplace_back(field);
        }
        // The first chunk starts at the seventh field, without going over the leading six again.
        row.offset = cursor.offset();
        row.fields_before = 6;
        rows_.push_back(row);
    }
    // The failures in the loop break out instead of returning, so that the file is closed here for
    // them too.
    std::fclose(file);
    if (!failure && rows_.empty())
        return genotype_refusal(display_name_, "the file holds no individuals");
    return failure;
}

// The lines [part * n / parts, (part + 1) * n / parts) for the next
// `count` loci; the first line that fails stops the part.
std::optional<GenotypeProblem> IndividualLines::read_rows(std::size_t part, std::size_t parts, std::int64_t count,
                                                          GenotypeChunk& chunk, std::int64_t& failed_row)
{
    const std::size_t n = rows_.size();
    // Each part ends where the next begins, so no line is left out or read twice: 10 lines in 3
    // parts give 0 to 2, 3 to 5 and 6 to 9.
    const std::size_t begin = part * n / parts, end = (part + 1) * n / parts;
    // Opened by the part's first chunk and kept for the later ones; the destructor closes it.
    if (files_[part] == nullptr) {
        errno = 0;
        files_[part] = open_file(path_, "rb");
        if (files_[part] == nullptr) {
            failed_row = static_cast<std::int64_t>(begin);
            return genotype_read_failure(display_name_, "cannot open", last_error_number());
        }
    }
    // next_locus_ stands still while the parts run, since next moves it after they are done, so
    // all the parts agree on it.
    const bool last_chunk = next_locus_ + count == loci_;
    // About what the fields take, so that a line is mostly one read.
    const std::size_t block = static_cast<std::size_t>(count) * 3 + 256;
    const FieldKind field_kind = kind();
    std::string refusal;
    for (std::size_t r = begin; r < end; ++r) {
        Row& row = rows_[r];
        // Each line starts with an empty cursor at its own offset; bytes read past the chunk are
        // dropped and read again for the next one.
        FieldCursor cursor(files_[part], buffers_[part], row.offset, block);
        std::string_view field;
        for (std::int64_t l = 0; l < count; ++l) {
            const FieldCursor::Step step = cursor.next(field);
            const std::int64_t locus = next_locus_ + l;
            if (step != FieldCursor::Step::field) {
                failed_row = static_cast<std::int64_t>(r);
                if (step == FieldCursor::Step::failed)
                    return genotype_read_failure(display_name_, "cannot read", cursor.error());
                // The locus that could not be read is also the count of those found: when the
                // fields end at locus 3, the line holds 3 genotypes, 0 to 2.
                GenotypeProblem p = at(row, r, locus,
                                       "the line holds " + std::to_string(locus) + " genotypes, " +
                                           (format_ == GenotypeFormat::lfmm ? "the first line " : "the header ") +
                                           std::to_string(loci_));
                return p;
            }
            std::int8_t dosage = 0;
            if (!dosage_of(field, field_kind, dosage, refusal)) {
                failed_row = static_cast<std::int64_t>(r);
                GenotypeProblem p = at(row, r, locus, refusal);
                // Columns count from 1 and include the leading fields, so the first genotype of a
                // .raw line is column 7.
                p.column = row.fields_before + l + 1;
                return p;
            }
            // The dosages lie locus by locus, n to a locus. Parts hold different r and so write
            // different elements, which is why no lock is needed.
            chunk.dosages[static_cast<std::size_t>(l) * n + r] = dosage;
        }
        // Before the last chunk a further field is simply the next locus, so only here can a line
        // be found too long.
        if (last_chunk) {
            const FieldCursor::Step step = cursor.next(field);
            if (step == FieldCursor::Step::failed) {
                failed_row = static_cast<std::int64_t>(r);
                return genotype_read_failure(display_name_, "cannot read", cursor.error());
            }
            if (step == FieldCursor::Step::field) {
                failed_row = static_cast<std::int64_t>(r);
                GenotypeProblem p = at(row, r, -1,
                                       "the line holds more than " + std::to_string(loci_) + " genotypes, as many as " +
                                           (format_ == GenotypeFormat::lfmm ? "the first line" : "the header"));
                p.column = row.fields_before + count + 1;
                return p;
            }
        }
        // Saved after the line's whole share of the chunk is converted, ready for the cursor of
        // the next call.
        row.offset = cursor.offset();
        row.fields_before += count;
    }
    return std::nullopt;
}

std::optional<GenotypeProblem> IndividualLines::next(GenotypeChunk& chunk)
{
    const std::size_t n = rows_.size();
    // The last chunk takes what is left, and after it the count is 0.
    const std::int64_t count = std::min<std::int64_t>(options_.chunk_loci, loci_ - next_locus_);
    chunk.first_locus = next_locus_;
    chunk.individuals = static_cast<std::int32_t>(n);
    chunk.loci.assign(static_cast<std::size_t>(count), LocusInfo{});
    chunk.dosages.assign(static_cast<std::size_t>(count) * n, 0);
    // An empty chunk without a problem marks the end of the loci.
    if (count == 0)
        return std::nullopt;
    for (std::int64_t l = 0; l < count; ++l) {
        const auto i = static_cast<std::size_t>(next_locus_ + l);
        if (i < locus_names_.size()) {
            chunk.loci[static_cast<std::size_t>(l)].name = locus_names_[i];
            chunk.loci[static_cast<std::size_t>(l)].allele = alleles_[i];
        }
    }
    // No more parts than individuals, so none is empty, and at least one even if fewer threads are
    // asked for.
    const std::size_t parts = static_cast<std::size_t>(std::max(1, std::min<int>(options_.threads, static_cast<int>(n))));
    // True on the first call; threads and individuals stay the same afterwards, so the open files
    // are kept from chunk to chunk.
    if (files_.size() != parts) {
        for (std::FILE* f : files_)
            if (f != nullptr)
                std::fclose(f);
        files_.assign(parts, nullptr);
        buffers_.assign(parts, {});
    }
    // A slot for each part, so the threads report without sharing anything.
    std::vector<std::optional<GenotypeProblem>> failures(parts);
    std::vector<std::int64_t> failed_rows(parts, -1);
    run_tasks(static_cast<std::int64_t>(parts), static_cast<int>(parts), [&](std::int64_t part) {
        const auto p = static_cast<std::size_t>(part);
        failures[p] = read_rows(p, parts, count, chunk, failed_rows[p]);
    });
    // The parts hold the lines in order: the first that failed holds the
    // first line that failed, as one thread would have found it.
    for (auto& failure : failures)
        if (failure)
            return failure;
    // Moved on only when every part succeeded.
    next_locus_ += count;
    return std::nullopt;
}

// .geno: a locus a line, a character an individual.
class LocusLines final : public GenotypeReader {
public:
    LocusLines(std::string display_name, const GenotypeOptions& options)
        : display_name_(std::move(display_name)), options_(options)
    {
    }

    GenotypeFormat format() const override { return GenotypeFormat::geno; }
    std::int32_t individuals() const override { return individuals_; }
    const std::vector<std::string>& sample_names() const override { return names_; }
    std::int64_t loci() const override { return loci_; }
    std::optional<GenotypeProblem> next(GenotypeChunk& chunk) override;

    std::optional<GenotypeProblem> open(const std::string& path);

private:
    std::string display_name_;
    GenotypeOptions options_;
    std::unique_ptr<ByteSource> bytes_;
    // Declared after bytes_, so it is destroyed before the source it was made from.
    std::unique_ptr<LineSource> lines_;
    std::int32_t individuals_ = 0;
    std::vector<std::string> names_;
    std::int64_t loci_ = 0;
    std::int64_t next_locus_ = 0;
    std::string batch_;
    // Where each line begins in batch_, with one more entry for the end of the last.
    std::vector<std::size_t> batch_starts_;
    std::vector<std::int64_t> batch_lines_;
};

std::optional<GenotypeProblem> LocusLines::open(const std::string& path)
{
    if (auto failure = count_lines(path, display_name_, loci_, nullptr))
        return failure;
    if (loci_ == 0)
        return genotype_refusal(display_name_, "the file holds no genotypes");
    // The first line's length, read again with the first chunk.
    {
        std::unique_ptr<ByteSource> peek;
        if (auto failure = ByteSource::open(path, display_name_, false, peek))
            return failure;
        LineSource source(*peek);
        std::string_view line;
        while (source.next(line) && is_blank(line)) {
        }
        if (peek->failure())
            return peek->failure();
        // Trailing blanks are not individuals. next trims its lines in the same way, so the
        // lengths can be compared.
        std::size_t length = line.size();
        while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t'))
            --length;
        if (length > static_cast<std::size_t>(INT32_MAX))
            return genotype_refusal(display_name_, "more individuals than " + std::to_string(INT32_MAX));
        individuals_ = static_cast<std::int32_t>(length);
    }
    // A second source, begun at the top of the file, since the one above has already gone past the
    // first line.
    if (auto failure = ByteSource::open(path, display_name_, false, bytes_))
        return failure;
    lines_ = std::make_unique<LineSource>(*bytes_);
    return std::nullopt;
}

std::optional<GenotypeProblem> LocusLines::next(GenotypeChunk& chunk)
{
    const auto n = static_cast<std::size_t>(individuals_);
    chunk.first_locus = next_locus_;
    chunk.individuals = individuals_;
    batch_.clear();
    batch_starts_.clear();
    batch_lines_.clear();
    std::string_view line;
    // The size is tested before a line is taken; the other way round, the line after a full chunk
    // would be read and lost.
    while (static_cast<std::int32_t>(batch_lines_.size()) < options_.chunk_loci && lines_->next(line)) {
        if (is_blank(line))
            continue;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // Positions are kept, not views, because batch_ may move in memory as it grows. The lines
        // "012" and "219" give 0 and 3, and the closing entry 6, so line l runs from entry l to
        // entry l + 1.
        batch_starts_.push_back(batch_.size());
        // Kept for the messages, since skipped blank lines make the line number differ from the
        // locus.
        batch_lines_.push_back(lines_->line_number());
        batch_.append(line);
    }
    // A failed read also ends the loop above, and without this test it would pass for the end of
    // the file.
    if (bytes_->failure())
        return bytes_->failure();
    batch_starts_.push_back(batch_.size());
    const std::size_t count = batch_lines_.size();
    chunk.loci.assign(count, LocusInfo{});
    chunk.dosages.assign(count * n, 0);
    // Each locus's line converted on its own, the first failing line
    // the one reported.
    std::vector<std::optional<GenotypeProblem>> failures(count);
    // The work is counted in genotypes, loci times individuals, with 65536 a thread when the
    // options give no positive figure.
    const int threads = threads_for(static_cast<std::int64_t>(count * n), options_.threads,
                                    options_.work_per_thread > 0 ? options_.work_per_thread : 1 << 16);
    split_range(static_cast<std::int64_t>(count), threads, 1, [&](std::int64_t begin, std::int64_t end) {
        for (auto l = static_cast<std::size_t>(begin); l < static_cast<std::size_t>(end); ++l) {
            const std::string_view text(batch_.data() + batch_starts_[l], batch_starts_[l + 1] - batch_starts_[l]);
            // A character is an individual, so the column is the individual's index plus 1; -1
            // stands for the line as a whole and leaves the column unset.
            auto refuse = [&](std::string why, std::int64_t individual) {
                GenotypeProblem p = genotype_refusal_at(display_name_, batch_lines_[l], std::move(why));
                p.locus = next_locus_ + static_cast<std::int64_t>(l);
                p.individual = individual;
                if (individual >= 0)
                    p.column = individual + 1;
                failures[l] = p;
            };
            // Tested before the conversion, which reads n characters from the text and relies on
            // their being there.
            if (text.size() != n) {
                refuse("the line holds " + std::to_string(text.size()) + " genotypes, the first line " +
                           std::to_string(n),
                       -1);
                break;
            }
            // Each locus has its own run of n dosages, so the threads write to separate places.
            std::int8_t* out = chunk.dosages.data() + l * n;
            for (std::size_t i = 0; i < n; ++i) {
                const char c = text[i];
                if (c >= '0' && c <= '2') {
                    out[i] = static_cast<std::int8_t>(c - '0');
                } else if (c == '9') {
                    out[i] = missing_dosage;
                } else {
                    std::string why = c >= '3' && c <= '8' ? "the dosage " : "'";
                    why += c;
                    why += c >= '3' && c <= '8' ? " is outside 0 to 2" : "' is not a genotype (0, 1, 2 or 9 for missing)";
                    refuse(std::move(why), static_cast<std::int64_t>(i));
                    break;
                }
            }
            // The inner break leaves only the character loop. Stopping the range here loses
            // nothing, as its later lines could not be the first to fail, and other ranges go on
            // and fill their own slots.
            if (failures[l])
                break;
        }
    });
    // The slots are in line order and each range stops at its first failure, so the first one
    // filled is the earliest failing line, however many threads ran.
    for (auto& failure : failures)
        if (failure)
            return failure;
    next_locus_ += static_cast<std::int64_t>(count);
    return std::nullopt;
}

} // namespace

// The reader is handed over only once it is open; on failure the caller's pointer is left as it
// was and the half-opened object is destroyed.
std::optional<GenotypeProblem> open_lfmm(const std::string& path, const std::string& display_name,
                                         const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader)
{
    auto lines = std::make_unique<IndividualLines>(GenotypeFormat::lfmm, path, display_name, options);
    if (auto failure = lines->open_lfmm())
        return failure;
    reader = std::move(lines);
    return std::nullopt;
}

std::optional<GenotypeProblem> open_raw(const std::string& path, const std::string& display_name,
                                        const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader)
{
    auto lines = std::make_unique<IndividualLines>(GenotypeFormat::raw, path, display_name, options);
    if (auto failure = lines->open_raw())
        return failure;
    reader = std::move(lines);
    return std::nullopt;
}

// Unlike the other two formats the path goes to open alone, since the reader keeps its source open
// and does not open the file again later.
std::optional<GenotypeProblem> open_geno(const std::string& path, const std::string& display_name,
                                         const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader)
{
    auto lines = std::make_unique<LocusLines>(display_name, options);
    if (auto failure = lines->open(path))
        return failure;
    reader = std::move(lines);
    return std::nullopt;
}

} // namespace species_scores
