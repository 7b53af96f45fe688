/*
 * Builds the text of the fatal report from the error and the last transfer, and separately ends
 * the process after closing the units. The caller prints the text between the two.
 */
#include "io/fatal_report.h"

#include <cstdio>

#include "system/process_end.h"

namespace species_scores {

std::string format_fatal_report(const FatalReport& report)
{
    std::string text = describe(report.error) + "\n";
    text += "apparent state: unit " + std::to_string(report.unit) + " ";
    // An unnamed unit 5 gives "apparent state: unit 5 (unnamed)".
    text += report.named ? "named " + report.name + "\n" : std::string("(unnamed)\n");
    text += "last format: " + std::string(report.transfer.format) + "\n";
    text += "lately ";
    text += report.transfer.reading ? "reading" : "writing";
    text += report.transfer.sequential ? " sequential" : " direct";
    text += " formatted external IO\n";
    return text;
}

void end_abnormally(UnitTable& units)
{
    std::fflush(stderr);
    units.close_all();
    std::fflush(stderr);
    end_as_aborted();
}

} // namespace species_scores
