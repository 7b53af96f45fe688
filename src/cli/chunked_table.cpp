/*
 * Reads a table in two passes, so that several threads can parse it into storage sized beforehand.
 * survey() must come first: it parses the head until the table's shape is settled, cuts the rest
 * into byte ranges that begin at line starts, and counts the lines and rows of each. Running sums
 * of those counts give a chunk its first line number and row. read() then parses the head again
 * and the chunks side by side, each into its own rows. A source that is not a regular file is
 * first copied to a temporary one.
 */
#include "cli/chunked_table.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/line_reader.h"
#include "cli/table_cells.h"
#include "cli/table_file.h"
#include "core/parallel.h"
#include "io/utf8_files.h"

namespace species_scores {

namespace {

// Reported when the second pass meets another shape or another number of rows than the survey
// counted.
constexpr const char* changed = "the file changed while it was read";

// Copies a stream to a temporary file, which is then read like any file.
std::FILE* spool(std::FILE* stream, int& error)
{
    errno = 0;
    std::FILE* copy = open_temporary_file();
    bool copied = copy != nullptr;
    std::vector<char> block(64 * 1024);
    while (copied) {
        // Cleared in each round, so that an error kept below comes from this round's read, write
        // or flush and not from an earlier call.
        errno = 0;
        const std::size_t got = std::fread(block.data(), 1, block.size(), stream);
        if (got == 0) {
            // The end of the input and a read error both give 0 bytes; ferror() tells them apart.
            // The flush forces the buffered bytes out, so that a full disk is noticed here and not
            // when the copy is read.
            copied = !std::ferror(stream) && std::fflush(copy) == 0;
            break;
        }
        copied = std::fwrite(block.data(), 1, got, copy) == got;
    }
    if (copied)
        return copy;
    // A failing call need not set errno. EIO stands in, so that a null result never comes with
    // error 0, which callers take for success.
    error = errno != 0 ? errno : EIO;
    if (copy != nullptr)
        std::fclose(copy);
    return nullptr;
}

// The start of the first line that begins at or after `offset`.
std::int64_t line_start_from(std::FILE* stream, std::int64_t offset, std::int64_t size)
{
    if (offset <= 0)
        return 0;
    // Reading starts one byte early, because a line that begins exactly at `offset` is known only
    // by the newline before it. In "ab\ncd\n", offset 3 reads from byte 2, finds the newline there
    // and gives 3; offset 4 reads from byte 3 and gives 6, the size.
    if (offset >= size || !seek_to(stream, offset - 1))
        return size;
    char block[4096];
    std::int64_t at = offset - 1;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, stream);
        // No newline up to the end: the last line belongs to the chunk before, and a chunk
        // beginning at `size` is empty.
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
    // The spooled copy is one shared stream, and each call moves its position, so it can serve one
    // user at a time. A regular file gets a stream of its own for each call, which lets the tasks
    // read side by side.
    std::FILE* stream = spool_ != nullptr ? spool_ : open_file(path_, "rb");
    if (stream == nullptr) {
        error = errno != 0 ? errno : EIO;
        return nullptr;
    }
    if (!seek_to(stream, offset)) {
        error = errno != 0 ? errno : EIO;
        close(stream);
        return nullptr;
    }
    return stream;
}

void ChunkedTable::close(std::FILE* stream) const
{
    // The copy must outlive each use, since later passes seek in it again; the destructor closes
    // it.
    if (stream != spool_)
        std::fclose(stream);
}

std::optional<TableFailure> ChunkedTable::read_failure(int error) const
{
    return TableFailure{1, shown_ + ": cannot read: " + std::strerror(error)};
}

std::optional<TableFailure> ChunkedTable::survey(const std::string& path, const std::string& shown,
                                                 const ReadPlan& plan)
{
    path_ = path;
    shown_ = shown;
    plan_ = plan;
    std::error_code ignored;
    int error = 0;
    if (path == "-" || !std::filesystem::is_regular_file(path_of(path), ignored)) {
        // A stream, a pipe, a device: read once, into a copy.
        std::FILE* stream = path == "-" ? stdin : open_file(path, "rb");
        if (stream == stdin)
            use_binary_mode(stdin);
        if (stream == nullptr)
            return TableFailure{1, shown + ": cannot open: " + std::strerror(errno)};
        spool_ = spool(stream, error);
        if (stream != stdin)
            std::fclose(stream);
        if (spool_ == nullptr)
            return read_failure(error);
        plan_.threads = 1; // one stream serves one reader at a time
    }

    // The head: the lines up to the one that settles the shape.
    std::FILE* stream = open_at(0, error);
    if (stream == nullptr)
        return TableFailure{1, shown + ": cannot open: " + std::strerror(error)};
    head_.emplace(shown_, TableRoom{});
    LineReader lines(stream);
    std::string_view line;
    std::optional<TableFailure> failure;
    // settled() is tested before next(), so the line after the one that settles the shape is not
    // consumed, and offset() gives the byte where the first chunk begins.
    while (!head_->settled() && lines.next(line))
        if ((failure = head_->line(line, lines.line_number())))
            break;
    const std::int64_t head_end = lines.offset();
    head_lines_ = lines.line_number();
    const int head_error = lines.error();
    if (!failure && head_error != 0)
        failure = read_failure(head_error);
    // The lines ran out before the shape was settled; finish() decides whether those seen make a
    // table.
    if (!failure && !head_->settled())
        failure = head_->finish();
    if (failure) {
        close(stream);
        return failure;
    }
    std::int64_t size = head_end;
    if (seek_to_end(stream))
        size = std::max(size, tell(stream));

    // The chunks: about chunk_bytes each, from a line start to a line start.
    const std::int64_t rest = size - head_end;
    const std::int64_t step = std::max<std::int64_t>(1, plan_.chunk_bytes);
    // Rounded up: 10 bytes in steps of 4 give (10 + 3) / 4 = 3 chunks. With no bytes left there is
    // still one, empty, chunk, because chunks_[0] is set next.
    const std::int64_t count = plan_.threads > 1 ? std::max<std::int64_t>(1, (rest + step - 1) / step) : 1;
    chunks_.assign(static_cast<std::size_t>(count), Chunk{});
    chunks_[0].begin = head_end;
    // A line longer than a step makes several boundaries land on one line start, which leaves
    // empty chunks between them. The maximum keeps the begins in order even when line_start_from()
    // falls back to `size` after a failed read.
    for (std::int64_t i = 1; i < count; ++i)
        chunks_[static_cast<std::size_t>(i)].begin =
            std::max(chunks_[static_cast<std::size_t>(i - 1)].begin, line_start_from(stream, head_end + i * step, size));
    close(stream);
    for (std::int64_t i = 0; i < count; ++i)
        chunks_[static_cast<std::size_t>(i)].end = i + 1 < count ? chunks_[static_cast<std::size_t>(i + 1)].begin : size;

    // Each chunk's lines and data lines, counted apart.
    struct Count {
        std::int64_t lines = 0, rows = 0;
        int error = 0;
    };
    std::vector<Count> counts(chunks_.size());
    run_tasks(count, plan_.threads, [&](std::int64_t i) {
        const Chunk& chunk = chunks_[static_cast<std::size_t>(i)];
        Count& c = counts[static_cast<std::size_t>(i)];
        std::FILE* s = open_at(chunk.begin, c.error);
        if (s == nullptr)
            return;
        LineReader chunk_lines(s, chunk.end - chunk.begin);
        std::string_view text;
        // A blank line counts as a line but not as a row, so that messages name the right line
        // while rows stay dense in the matrix.
        while (chunk_lines.next(text))
            c.rows += is_blank_line(text) ? 0 : 1;
        c.lines = chunk_lines.line_number();
        c.error = chunk_lines.error();
        close(s);
    });
    std::int64_t lines_before = head_lines_;
    std::int64_t rows = head_->rows();
    // With 3 lines and 2 rows in the head, and chunks of 5 lines with 4 rows and 6 lines with 6
    // rows, lines_before becomes 3 and 8, rows_before 2 and 6, and the total 12.
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        if (counts[i].error != 0)
            return read_failure(counts[i].error);
        chunks_[i].lines_before = lines_before;
        chunks_[i].rows_before = static_cast<std::int32_t>(rows); // checked below on the chunk before
        lines_before += counts[i].lines;
        rows += counts[i].rows;
        if (rows > INT32_MAX - 1)
            return TableFailure{1, shown_ + ": more than " + std::to_string(INT32_MAX - 1) + " sites"};
        chunks_[i].rows = static_cast<std::int32_t>(counts[i].rows);
    }
    rows_ = static_cast<std::int32_t>(rows);
    return std::nullopt;
}

std::optional<TableFailure> ChunkedTable::read(double* mat, std::int32_t ld, LabelledTable& table)
{
    table = LabelledTable{};
    // The head again, its numbers now kept.
    const std::int32_t columns = room_columns();
    int error = 0;
    std::FILE* stream = open_at(0, error);
    if (stream == nullptr)
        return read_failure(error);
    const std::int32_t head_rows = head_->rows();
    TableParser head(shown_, TableRoom{mat, ld, head_rows, columns, changed});
    {
        LineReader lines(stream);
        std::string_view line;
        while (lines.line_number() < head_lines_ && lines.next(line))
            if (auto failure = head.line(line, lines.line_number())) {
                close(stream);
                return failure;
            }
        error = lines.error();
    }
    close(stream);
    if (error != 0)
        return read_failure(error);
    // The caller's storage was sized by the survey's counts, so a head of another shape must stop
    // the reading before the chunks are parsed by it.
    if (!head.settled() || head.rows() != head_rows || head.cells_per_line() != head_->cells_per_line())
        return TableFailure{1, shown_ + ": " + changed};

    // The chunks, each from the head's shape; a failure makes the later
    // chunks pointless.
    struct Result {
        std::optional<TableParser> parser;
        std::optional<TableFailure> failure;
    };
    std::vector<Result> results(chunks_.size());
    std::atomic<std::int64_t> first_failed{static_cast<std::int64_t>(chunks_.size())};
    run_tasks(static_cast<std::int64_t>(chunks_.size()), plan_.threads, [&](std::int64_t i) {
        // Chunks before the lowest failed one still run, as they may hold an earlier failure; the
        // one returned is thus the first in file order. A skipped chunk has no parser, but the
        // function returns before it would be used.
        if (i > first_failed.load(std::memory_order_relaxed))
            return;
        const Chunk& chunk = chunks_[static_cast<std::size_t>(i)];
        Result& result = results[static_cast<std::size_t>(i)];
        const TableRoom room{mat, ld, chunk.rows_before + chunk.rows, columns, changed};
        TableParser& parser = result.parser.emplace(head.continuation(room, chunk.rows_before));
        int read_error = 0;
        std::FILE* s = open_at(chunk.begin, read_error);
        if (s == nullptr) {
            result.failure = read_failure(read_error);
        } else {
            LineReader lines(s, chunk.end - chunk.begin, chunk.lines_before);
            std::string_view line;
            while (!result.failure && lines.next(line))
                result.failure = parser.line(line, lines.line_number());
            if (!result.failure && lines.error() != 0)
                result.failure = read_failure(lines.error());
            // Fewer rows than counted would leave part of the matrix unset, without any line
            // having failed.
            if (!result.failure && parser.rows() != chunk.rows_before + chunk.rows)
                result.failure = TableFailure{1, shown_ + ": " + changed};
            close(s);
        }
        if (result.failure) {
            std::int64_t seen = first_failed.load(std::memory_order_relaxed);
            // Only ever lowers the value: after failures in chunks 7 and 3 it is 3, and a failure
            // in chunk 5 leaves it there. A failed exchange reloads `seen`, so the test is made
            // anew.
            while (i < seen && !first_failed.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
        }
    });
    for (Result& result : results)
        if (result.failure)
            return result.failure;

    // Put together: the first column names the sites when any stretch
    // found a name there; the stretches that did not are moved left.
    bool named = head.named();
    // Each parser judged the first column by its own lines alone. One name in the last chunk makes
    // the column site names for the whole table, even where the head held only numbers there.
    for (const Result& result : results)
        named = named || result.parser->named();
    if (named && !head.named())
        head.shift_left();
    head.describe(table, named, rows_);
    auto take = [&](const TableParser& piece) {
        if (named)
            table.site_names.insert(table.site_names.end(), piece.first_cells().begin(), piece.first_cells().end());
        table.site_lines.insert(table.site_lines.end(), piece.row_lines().begin(), piece.row_lines().end());
    };
    // The head first, then the chunks in file order, so that names and line numbers match the rows
    // of the matrix.
    take(head);
    for (Result& result : results) {
        if (named && !result.parser->named())
            result.parser->shift_left();
        take(*result.parser);
    }
    return std::nullopt;
}

} // namespace species_scores
