/*
 * Carries out the program's reads, writes, connects and closes on the unit table, and ends the
 * process when one fails. Each transfer first records its kind in transfer_, which the fatal
 * report later shows as the last one. Transfers also test for a stop request before and after the
 * operation, so that an interrupted one ends as a stop and not as a failure. Failures meet in
 * fail(), which prints the report and does not return.
 */
#include "io/io_session.h"

#include "system/stop_request.h"
#include "system/last_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace species_scores {

namespace {
constexpr TransferState list_read_state{"list io", true, false};
constexpr TransferState list_write_state{"list io", false, false};
} // namespace

void IoSession::stop_if_requested()
{
    // An interrupt or termination request: its line is written, the units
    // are closed by the exit-time closing.
    if (stop_requested())
        std::exit(stop_status);
}

void IoSession::fail(const IoError& error, int unit, const std::string* name)
{
    FatalReport report;
    report.error = error;
    report.unit = unit;
    // A null name marks the unit as unnamed in the report.
    if (name != nullptr) {
        report.named = true;
        report.name = *name;
    }
    report.transfer = transfer_;
    // What standard output still holds goes first, so that a transcript
    // redirected to a file is complete up to the failure.
    std::fflush(stdout);
    std::fputs(format_fatal_report(report).c_str(), stderr);
    end_abnormally(units_);
}

void IoSession::fail_on(int unit, const IoError& error)
{
    fail(error, unit, units_.named(unit) ? &units_.name(unit) : nullptr);
}

void IoSession::write(int unit, std::string_view line, bool leading_blank)
{
    std::FILE* stream = units_.stream(unit);
    // The line and its terminator in one call.
    line_.clear();
    if (leading_blank)
        line_.push_back(' ');
    line_.append(line.data(), line.size());
    line_.push_back('\n');
    stop_if_requested();
    errno = 0;
    const bool stored = std::fwrite(line_.data(), 1, line_.size(), stream) == line_.size();
    // Comes before the test of the result, so that a write cut short by a signal ends with
    // stop_status.
    stop_if_requested();
    // The console's acceptance of a line is not tested; a file's is.
    if (!stored && units_.named(unit))
        fail_on(unit, {"write", IoMessage::system, last_error_number()});
}

void IoSession::text_line(std::string_view text)
{
    transfer_ = list_write_state;
    write(UnitTable::standard_output, text, true);
}

void IoSession::empty_line()
{
    transfer_ = list_write_state;
    write(UnitTable::standard_output, {});
}

void IoSession::formatted_line(int unit, std::string_view line, const char* format)
{
    transfer_ = TransferState{format, false, true};
    write(unit, line);
}

void IoSession::read(int unit, std::span<const ReadItem> items)
{
    // Set before anything can fail, so that the report describes this read and not the transfer
    // before it.
    transfer_ = list_read_state;
    stop_if_requested();
    auto error = read_statement(units_.input(unit), items);
    stop_if_requested();
    if (error)
        fail_on(unit, *error);
}

void IoSession::read_doubles(int unit, double* first, std::ptrdiff_t stride, std::int32_t count)
{
    transfer_ = list_read_state;
    stop_if_requested();
    auto error = species_scores::read_doubles(units_.input(unit), first, stride, count);
    stop_if_requested();
    if (error)
        fail_on(unit, *error);
}

void IoSession::read_table(int unit, double* mat, std::int32_t ld, std::int32_t n, std::int32_t columns)
{
    // Row r starts at mat + r and its values lie ld apart: with ld 3, row 1 fills elements 1, 4, 7
    // and so on. ld must be at least n, or the rows would overlap.
    for (std::int32_t r = 0; r < n; ++r)
        read_doubles(unit, mat + r, ld, columns);
}

void IoSession::connect(int unit, const NameField& field, FileStatus status)
{
    if (auto error = units_.connect(unit, field, status)) {
        // The name comes from the request, as the unit may not be connected under it after a
        // failure. transfer_ is left alone, so the report still shows the last real transfer.
        const std::string name(field.trimmed());
        fail(*error, unit, &name);
    }
}

void IoSession::close(int unit)
{
    const bool named = units_.named(unit);
    // Copied before the close, so that the report can name the file whatever closing does to the
    // unit's entry.
    const std::string name = named ? units_.name(unit) : std::string();
    if (auto error = units_.close(unit))
        fail(*error, unit, named ? &name : nullptr);
}

void IoSession::stop(int status)
{
    // Runs the exit-time handlers, unlike the abort at the end of the fatal path.
    std::exit(status);
}

} // namespace species_scores
