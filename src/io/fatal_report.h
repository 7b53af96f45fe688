// The fatal error report: four lines on standard error, then the closing
// of all units and an abnormal end.
#pragma once

#include <string>

#include "io/io_error.h"
#include "io/unit_table.h"

namespace species_scores {

// The transfer that the I/O layer did last, as the report's last two lines
// show it.
struct TransferState {
    const char* format = "list io";
    bool reading = true;
    bool sequential = false;
};

struct FatalReport {
    IoError error;
    int unit = 0;
    bool named = false;
    std::string name;
    TransferState transfer;
};

// The four lines, each with its line end.
std::string format_fatal_report(const FatalReport& report);

// Flushes standard error, closes every unit, flushes again and aborts with
// the default action of the abort signal.
[[noreturn]] void end_abnormally(UnitTable& units);

} // namespace species_scores
