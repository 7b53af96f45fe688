#include "dialogue/startup.h"

#include "io/fatal_report.h"
#include "system/signals.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>

namespace species_scores {

UnitTable& process_units()
{
    static UnitTable units;
    return units;
}

namespace {
void close_units_at_exit() { process_units().close_all(); }
[[noreturn]] void end_run() { end_abnormally(process_units()); }
} // namespace

void start_up()
{
    // Masked floating-point exceptions: a division by zero gives an
    // infinity or a not-a-number and raises no signal.
    std::fesetenv(FE_DFL_ENV);
    install_dialogue_signals(end_run);
    process_units().connect_console(stderr, stdin, stdout);
    std::atexit(close_units_at_exit);
}

} // namespace species_scores
