// The I/O layer as the program uses it: console lines, read statements,
// connecting and closing, formatted lines. Every operation returns only
// when it has succeeded; a failure takes the fatal path.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "io/fatal_report.h"
#include "io/list_read.h"
#include "io/unit_table.h"

namespace species_scores {

class IoSession {
public:
    explicit IoSession(UnitTable& units) : units_(units) {}

    // One blank, the text, the line end, on unit 6.
    void text_line(std::string_view text);
    // The line end alone, on unit 6.
    void empty_line();

    void read(int unit, std::initializer_list<ReadItem> items) { read(unit, std::span(items.begin(), items.size())); }
    void read(int unit, std::span<const ReadItem> items);
    void read_doubles(int unit, double* first, std::ptrdiff_t stride, std::int32_t count);
    // Reads the n rows of a table, each one statement of `columns` values,
    // into the column-major matrix `mat` with leading dimension ld.
    void read_table(int unit, double* mat, std::int32_t ld, std::int32_t n, std::int32_t columns);

    void connect(int unit, const NameField& field, FileStatus status);
    void close(int unit);

    // One line of a formatted record, written under the given format text.
    void formatted_line(int unit, std::string_view line, const char* format);

    // Ends the run normally, writing nothing: the units are closed at exit.
    [[noreturn]] void stop(int status);

    [[noreturn]] void fail(const IoError& error, int unit, const std::string* name);

    // The exit status after an interrupt or a termination request.
    static constexpr int stop_status = 1;

private:
    // Ends the run when a signal has asked for it.
    void stop_if_requested();
    // A line, after one blank if asked, then its terminator.
    void write(int unit, std::string_view line, bool leading_blank = false);
    // The fatal report for a failure on a unit, named as it is connected.
    [[noreturn]] void fail_on(int unit, const IoError& error);

    UnitTable& units_;
    TransferState transfer_;
    std::string line_; // the line being handed to its stream
};

} // namespace species_scores
