// A table file read in two passes, each spread over threads: the first
// settles the table's shape from its first records and counts the records
// of the rest, in chunks that end at line ends, so that the storage can be
// sized before a number is stored; the second converts the chunks into
// that storage. Only a block of each chunk is in memory at a time, and the
// result, or the first failure in file order, is that of one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "table/labelled_table.h"

namespace species_scores {

struct ReadPlan {
    int threads = 1;
    std::int64_t chunk_bytes = std::int64_t{4} << 20; // the text of a chunk, about
};

class ChunkedTable {
public:
    ChunkedTable() = default;
    ~ChunkedTable();
    ChunkedTable(const ChunkedTable&) = delete;
    ChunkedTable& operator=(const ChunkedTable&) = delete;

    // The first pass over the file at `path` ("-" for standard input),
    // named `display_name` in messages. Standard input and other streams that
    // cannot be read twice, and texts that must be converted first (UTF-16,
    // lines ended by CR alone), are first copied to a temporary file.
    std::optional<Problem> survey(const std::string& path, const std::string& display_name,
                                  const TableSettings& settings, const ReadPlan& plan);

    // The sites and the number columns.
    std::int32_t rows() const { return rows_; }
    std::int32_t columns() const { return head_->columns(); }

    // The second pass: the numbers into `mat` (leading dimension ld, at
    // least rows() x columns()), or only checked when mat is null.
    std::optional<Problem> read(double* mat, std::int32_t ld, LabelledTable& table);

private:
    struct Chunk {
        std::int64_t begin = 0, end = 0; // bytes
        std::int64_t lines_before = 0;
        std::int32_t rows_before = 0;
        std::int32_t rows = 0;
    };
    std::optional<Problem> open_source();
    std::optional<Problem> read_head(std::int64_t& head_end, std::int64_t& size);
    void cut_chunks(std::int64_t head_end, std::int64_t size);
    std::optional<Problem> count_rows();
    std::optional<Problem> count_rows_serially();
    std::FILE* open_at(std::int64_t offset, int& error) const;
    void close(std::FILE* stream) const;
    // The steps of read.
    std::optional<Problem> reread_head(double* mat, std::int32_t ld, std::optional<TableParser>& head) const;
    std::vector<TablePiece> read_chunks(const TableParser& head, double* mat, std::int32_t ld) const;
    // The file's size and time of last writing, to tell a change between
    // the passes.
    struct Stamp {
        std::int64_t size = 0, written = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;
    std::optional<Problem> read_refusal(int error) const;
    std::optional<Problem> file_changed_refusal() const;

    std::string path_;
    std::string display_name_;
    TableSettings settings_;
    std::FILE* spool_ = nullptr; // the copy of a stream or of a converted text
    ReadPlan plan_;
    std::int64_t head_lines_ = 0;
    std::optional<TableParser> head_;
    std::vector<Chunk> chunks_;
    std::int32_t rows_ = 0;
    Stamp surveyed_;
};

} // namespace species_scores
