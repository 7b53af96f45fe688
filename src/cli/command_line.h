// The command line: labelled tables in, labelled scores out, no questions.
#pragma once

namespace species_scores {

// Runs the job the arguments describe and gives the exit status.
int run_command_line(int argc, const char* const* argv);

} // namespace species_scores
