/*
 * Reads a table in two passes, so that its rows can be parsed in parallel straight into one
 * matrix. survey() must succeed first: it settles the shape from the head, cuts the rest into
 * chunks at line starts and counts each chunk's rows, which tells read() where every chunk's rows
 * belong. A regular file that needs no conversion is opened anew by each reader; any other source
 * is copied to one spool stream, which all readers share and which therefore limits the plan to
 * one thread. The file's size and write time, noted by the survey, are compared before and after
 * reading to detect a change in between.
 */
#include "table/chunked_table.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "table/line_reader.h"
#include "table/table_cells.h"
#include "system/large_files.h"
#include "table/table_text_form.h"
#include "system/parallel.h"
#include "system/utf8_files.h"
#include "system/last_error.h"

namespace species_scores {

namespace {

constexpr const char* file_changed = "the file changed while it was read";
constexpr std::size_t sniffed_bytes = 64 * 1024;

// The start of the first line that begins at or after `offset`.
std::int64_t line_start_from(std::FILE* stream, std::int64_t offset, std::int64_t size)
{
    if (offset <= 0)
        return 0;
    // An offset that cannot be reached gives the end of the file: the chunk before it then takes
    // in the rest, and no line is lost.
    if (offset >= size || !seek_to(stream, offset - 1))
        return size;
    char block[4096];
    // The search starts one byte early, so that an offset already at a line start is kept: for
    // offset 10, a line end at byte 9 gives 10, while one at byte 12 gives 13.
    std::int64_t at = offset - 1;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, stream);
        if (got == 0)
            return size;
        if (const void* nl = std::memchr(block, '\n', got))
            return at + (static_cast<const char*>(nl) - block) + 1;
        at += static_cast<std::int64_t>(got);
    }
}

} // namespace

ChunkedTable::~ChunkedTable()
{
    if (spool_ != nullptr)
        std::fclose(spool_);
}

std::FILE* ChunkedTable::open_at(std::int64_t offset, int& error) const
{
    errno = 0;
    // The spool is one stream with one position, left wherever its last reader stopped, so each
    // opening has to seek.
    std::FILE* stream = spool_ != nullptr ? spool_ : open_file(path_, "rb");
    if (stream == nullptr) {
        error = last_error_number();
        return nullptr;
    }
    if (!seek_to(stream, offset)) {
        error = last_error_number();
        close(stream);
        return nullptr;
    }
    return stream;
}

void ChunkedTable::close(std::FILE* stream) const
{
    // The spool must outlast its readers, since closing it would remove the copy; the destructor
    // closes it.
    if (stream != spool_)
        std::fclose(stream);
}

std::optional<Problem> ChunkedTable::read_refusal(int error) const
{
    return file_failure(display_name_, "cannot read", error);
}

std::optional<Problem> ChunkedTable::file_changed_refusal() const { return run_failure(display_name_, file_changed); }

std::optional<Problem> ChunkedTable::survey(const std::string& path, const std::string& display_name,
                                            const TableSettings& settings, const ReadPlan& plan)
{
    path_ = path;
    display_name_ = display_name;
    settings_ = settings;
    plan_ = plan;
    if (auto failure = open_source())
        return failure;
    // Taken after the source is open, because a spooled source has an empty stamp, and before the
    // head is read, so that a change during the survey itself is noticed by read().
    surveyed_ = stamp();
    std::int64_t head_end = 0, size = 0;
    if (auto failure = read_head(head_end, size))
        return failure;
    cut_chunks(head_end, size);
    return count_rows();
}

// 1. The source: the file itself, or a copy of a stream (a pipe, a device,
// standard input) or of a text that must be converted.
std::optional<Problem> ChunkedTable::open_source()
{
    // The error code keeps the test from throwing; a path that cannot be examined counts as no
    // regular file and is copied if it opens.
    std::error_code ignored;
    const bool is_file = path_ != "-" && std::filesystem::is_regular_file(path_of(path_), ignored);
    errno = 0;
    std::FILE* stream = path_ == "-" ? stdin : open_file(path_, "rb");
    if (stream == nullptr)
        return file_failure(display_name_, "cannot open", last_error_number());
    if (stream == stdin)
        use_binary_mode(stdin);
    std::string head(sniffed_bytes, '\0');
    errno = 0;
    head.resize(std::fread(head.data(), 1, head.size(), stream));
    const int head_error = std::ferror(stream) ? last_error_number() : 0;
    if (head_error == 0 && is_file && !needs_conversion(head)) {
        std::fclose(stream);
        return std::nullopt;
    }
    std::optional<Problem> failure;
    if (head_error != 0)
        failure = read_refusal(head_error);
    if (!failure) {
        errno = 0;
        spool_ = open_temporary_file();
        if (spool_ == nullptr)
            failure = read_refusal(last_error_number());
    }
    if (!failure) {
        // The sniffed bytes are handed over with the stream: they have already been taken from it,
        // and a pipe cannot be rewound.
        if (auto converted = copy_converted(head, stream, spool_)) {
            failure = converted->error != 0 ? read_refusal(converted->error)
                                            : bad_input_at(display_name_, converted->line, 0, converted->what);
        }
    }
    if (stream != stdin)
        std::fclose(stream);
    plan_.threads = 1; // one copy serves one reader at a time
    return failure;
}

// 2. The head: the records up to the one that settles the shape.
std::optional<Problem> ChunkedTable::read_head(std::int64_t& head_end, std::int64_t& size)
{
    int error = 0;
    std::FILE* stream = open_at(0, error);
    if (stream == nullptr)
        return file_failure(display_name_, "cannot open", error);
    // There is no matrix yet, so the head's numbers have no destination; reread_head() parses the
    // same lines again to keep them.
    head_.emplace(display_name_, settings_, NumberDestination{});
    LineReader lines(stream);
    std::optional<Problem> failure = read_stretch(*head_, lines, display_name_, Stretch{true});
    head_end = lines.offset();
    head_lines_ = lines.line_number();
    // Starting from the head's end keeps the size from falling below it, even when the seek fails,
    // so the rest to be cut is never negative.
    size = head_end;
    if (!failure && seek_to_end(stream))
        size = std::max(size, tell(stream));
    close(stream);
    return failure;
}

// 3. The chunks: about chunk_bytes each, from a line start to a line start.
void ChunkedTable::cut_chunks(std::int64_t head_end, std::int64_t size)
{
    const std::int64_t rest = size - head_end;
    const std::int64_t step = std::max<std::int64_t>(1, plan_.chunk_bytes);
    // Rounds up: 250 bytes in steps of 100 give (250 + 99) / 100 = 3 chunks. An empty rest still
    // gives one chunk, because later steps use the first and last chunk without asking whether
    // there are any.
    const std::int64_t count = plan_.threads > 1 ? std::max<std::int64_t>(1, (rest + step - 1) / step) : 1;
    chunks_.assign(static_cast<std::size_t>(count), Chunk{});
    chunks_[0].begin = head_end;
    int error = 0;
    std::FILE* stream = count > 1 ? open_at(0, error) : nullptr;
    for (std::int64_t i = 1; i < count; ++i) {
        const std::int64_t nominal = head_end + i * step;
        const std::int64_t start = stream != nullptr ? line_start_from(stream, nominal, size) : size;
        // A line longer than a step gives several chunks the same start: with steps of 100 and a
        // line from byte 50 to 350, the nominal starts 100, 200 and 300 all become 350, and the
        // chunks between are empty. The maximum keeps the starts in order when one seek fails and
        // a later one succeeds.
        chunks_[static_cast<std::size_t>(i)].begin = std::max(chunks_[static_cast<std::size_t>(i - 1)].begin, start);
    }
    if (stream != nullptr)
        close(stream);
    // Each chunk ends where the next begins, so together they cover everything from the head's end
    // to the size, without gap or overlap.
    for (std::int64_t i = 0; i < count; ++i)
        chunks_[static_cast<std::size_t>(i)].end = i + 1 < count ? chunks_[static_cast<std::size_t>(i + 1)].begin : size;
}

// 4. Each chunk's lines and records, counted apart. A record that goes on
// past its line (a quoted line end) makes the chunks' seams uncertain: the
// rest is then counted by one parser.
std::optional<Problem> ChunkedTable::count_rows()
{
    struct Count {
        std::int64_t lines = 0, rows = 0;
        bool open_quote = false;
        int error = 0;
    };
    std::vector<Count> counts(chunks_.size());
    const Separator separator = head_->separator();
    // Each task writes only the count at its own index, so the tasks need no lock; totals are
    // formed afterwards, in file order.
    run_tasks(static_cast<std::int64_t>(chunks_.size()), plan_.threads, [&](std::int64_t i) {
        const Chunk& chunk = chunks_[static_cast<std::size_t>(i)];
        Count& c = counts[static_cast<std::size_t>(i)];
        std::FILE* s = open_at(chunk.begin, c.error);
        if (s == nullptr)
            return;
        LineReader chunk_lines(s, chunk.end - chunk.begin);
        std::string_view text;
        std::vector<Cell> cells;
        while (chunk_lines.next(text)) {
            // Empty records add to the line count but not to the rows. The rows counted here must
            // agree with the parser's, as read_chunks() refuses a chunk whose totals differ.
            if (is_empty_record(text, separator))
                continue;
            ++c.rows;
            // Only a quote can carry a record past its line, so lines without one are not split.
            // After the first open quote the search ends, since this chunk's row count will not be
            // used. Other faults in splitting are passed over here.
            if (!c.open_quote && std::memchr(text.data(), '"', text.size()) != nullptr) {
                const auto error = split_cells(text, separator, cells);
                c.open_quote = error && error->open_quote;
            }
        }
        c.lines = chunk_lines.line_number();
        c.error = chunk_lines.error();
        close(s);
    });
    std::int64_t lines_before = head_lines_;
    std::int64_t rows = head_->rows();
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        if (counts[i].error != 0)
            return read_refusal(counts[i].error);
        if (counts[i].open_quote)
            return count_rows_serially();
        chunks_[i].lines_before = lines_before;
        chunks_[i].rows_before = static_cast<std::int32_t>(rows); // checked below on the chunk before
        lines_before += counts[i].lines;
        rows += counts[i].rows;
        // Checked after every chunk, so the running total always fits 32 bits when the next chunk
        // stores it as its rows_before. The largest total allowed is 2147483646.
        if (rows > INT32_MAX - 1)
            return run_failure(display_name_, "more than " + std::to_string(INT32_MAX - 1) + " sites");
        chunks_[i].rows = static_cast<std::int32_t>(counts[i].rows);
    }
    rows_ = static_cast<std::int32_t>(rows);
    return std::nullopt;
}

// Replaces the chunks by a single one from the head's end to the end of the file. The parser
// continues from the head's state and follows quotes across lines, so its row count holds where
// counting line by line would not; the numbers it meets have no destination.
std::optional<Problem> ChunkedTable::count_rows_serially()
{
    Chunk whole;
    whole.begin = chunks_.front().begin;
    whole.end = chunks_.back().end;
    whole.lines_before = head_lines_;
    whole.rows_before = head_->rows();
    int error = 0;
    std::FILE* stream = open_at(whole.begin, error);
    if (stream == nullptr)
        return read_refusal(error);
    TableParser counter = head_->continuation(NumberDestination{}, head_->rows());
    LineReader lines(stream, whole.end - whole.begin, whole.lines_before);
    const std::optional<Problem> failure = read_stretch(counter, lines, display_name_, {});
    close(stream);
    if (failure)
        return failure;
    // The counter starts from the head's rows, so they are taken off again: a head of 3 rows and a
    // final count of 10 leave 7 for the chunk.
    whole.rows = counter.rows() - whole.rows_before;
    chunks_.assign(1, whole);
    plan_.threads = 1;
    rows_ = counter.rows();
    return std::nullopt;
}

// Requires a successful survey(), whose chunks and row counts fix where everything goes. The head
// is parsed first, because each chunk's parser is continued from it, and the pieces are joined to
// it at the end.
std::optional<Problem> ChunkedTable::read(double* mat, std::int32_t ld, LabelledTable& table)
{
    table = LabelledTable{};
    // A file that changed since the survey is cut in the wrong places: its
    // faults, if any, are the change's.
    auto failed = [&](std::optional<Problem> failure) {
        return stamp() != surveyed_ ? file_changed_refusal() : failure;
    };
    if (stamp() != surveyed_)
        return file_changed_refusal();
    std::optional<TableParser> head;
    if (auto failure = reread_head(mat, ld, head))
        return failed(failure);
    std::vector<TablePiece> pieces = read_chunks(*head, mat, ld);
    if (auto failure = put_together(*head, pieces, table))
        return failed(failure);
    // A change can also leave text that parses without fault, so success is checked too. The table
    // is emptied, but the matrix may already hold numbers and must not be used after a refusal.
    if (stamp() != surveyed_) {
        table = LabelledTable{};
        return file_changed_refusal();
    }
    return std::nullopt;
}

ChunkedTable::Stamp ChunkedTable::stamp() const
{
    if (spool_ != nullptr)
        return {}; // a copy of our own does not change
    std::error_code error;
    const std::filesystem::path path = path_of(path_);
    Stamp now;
    // Errors become values instead of exceptions: a file that has vanished gives size -1 and time
    // 0, which differs from the stamp of a file that could be examined.
    now.size = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
    if (error)
        now.size = -1;
    const auto written = std::filesystem::last_write_time(path, error);
    now.written = error ? 0 : static_cast<std::int64_t>(written.time_since_epoch().count());
    return now;
}

// 1. The head again, its numbers now kept: the same shape as the survey
// found, or the file changed.
std::optional<Problem> ChunkedTable::reread_head(double* mat, std::int32_t ld, std::optional<TableParser>& head) const
{
    const std::int32_t columns = head_->columns();
    int error = 0;
    std::FILE* stream = open_at(0, error);
    if (stream == nullptr)
        return read_refusal(error);
    const std::int32_t head_rows = head_->rows();
    TableParser& parser =
        head.emplace(display_name_, settings_, NumberDestination{mat, ld, head_rows, columns, file_changed});
    std::optional<Problem> failure;
    {
        LineReader lines(stream);
        // This pass stops by the survey's line count, not where the shape settles, so that it ends
        // exactly where the first chunk begins.
        failure = read_stretch(parser, lines, display_name_, Stretch{false, head_lines_});
    }
    close(stream);
    if (failure)
        return failure;
    // The chunks' row positions were computed from these figures; with any other shape the rows
    // would land in the wrong places.
    if (!parser.settled() || parser.rows() != head_rows || parser.columns() != columns)
        return file_changed_refusal();
    return std::nullopt;
}

// 2. The chunks, each from the head's shape, on the plan's threads; a
// failure makes the later chunks pointless, so they are not read.
std::vector<TablePiece> ChunkedTable::read_chunks(const TableParser& head, double* mat, std::int32_t ld) const
{
    const std::int32_t columns = head.columns();
    std::vector<TablePiece> pieces(chunks_.size());
    // Holds the lowest index of a failed chunk; the number of chunks stands for no failure yet.
    std::atomic<std::int64_t> first_failed{static_cast<std::int64_t>(chunks_.size())};
    run_tasks(static_cast<std::int64_t>(chunks_.size()), plan_.threads, [&](std::int64_t i) {
        // Only chunks after the failed one are skipped. If chunk 5 fails first, chunk 2 is still
        // read and may lower the mark to 2, so the earliest failure in the file is found whatever
        // order the threads run in. A skipped piece has neither parser nor failure.
        if (i > first_failed.load(std::memory_order_relaxed))
            return;
        const Chunk& chunk = chunks_[static_cast<std::size_t>(i)];
        TablePiece& piece = pieces[static_cast<std::size_t>(i)];
        // Each chunk has its own range of rows, so threads share the matrix without overlapping:
        // after a head of 3 rows, a first chunk of 10 fills rows 3 to 12, counted from 0, and the
        // next starts at 13.
        const NumberDestination destination{mat, ld, chunk.rows_before + chunk.rows, columns, file_changed};
        TableParser& parser = piece.parser.emplace(head.continuation(destination, chunk.rows_before));
        int read_error = 0;
        std::FILE* s = open_at(chunk.begin, read_error);
        if (s == nullptr) {
            piece.failure = read_refusal(read_error);
        } else {
            LineReader lines(s, chunk.end - chunk.begin, chunk.lines_before);
            piece.failure = read_stretch(parser, lines, display_name_, {});
            if (!piece.failure && parser.rows() != chunk.rows_before + chunk.rows)
                piece.failure = file_changed_refusal();
            close(s);
        }
        if (piece.failure) {
            std::int64_t seen = first_failed.load(std::memory_order_relaxed);
            // An atomic minimum: a failed exchange reloads seen, and the loop ends once i is
            // stored or an equal or lower index is found. Relaxed order is enough, as the index
            // only decides what to skip and publishes no other data.
            while (i < seen && !first_failed.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
        }
    });
    return pieces;
}

} // namespace species_scores
