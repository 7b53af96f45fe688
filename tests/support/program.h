// Runs the built species-scores program in a scratch directory.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch_dir.h"

namespace test_support {

inline RunResult run_species_scores(const ScratchDir& dir, const std::string& answers)
{
    RunOptions options = RunOptions::with_input(answers);
    options.directory = dir.str();
    return run_program({SPECIES_SCORES_PROGRAM}, options);
}

// Runs the command line `species-scores args...` in `dir`; the options'
// directory is replaced by `dir`.
inline RunResult run_cli(const ScratchDir& dir, const std::vector<std::string>& args, RunOptions options = {})
{
    // Every size of table on the threads asked for: the tests' tables are
    // small, and the thread counts they compare must really run.
    ::setenv("SPECIES_SCORES_SMALL_WORK", "0", 1);
    std::vector<std::string> argv = {SPECIES_SCORES_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    options.directory = dir.str();
    return run_program(argv, options);
}

// The same with `input` as the whole of standard input.
inline RunResult run_cli(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& input)
{
    return run_cli(dir, args, RunOptions::with_input(input));
}

// The last two lines of every report of a failed read or connection.
inline const std::string read_report_tail = "last format: list io\nlately reading direct formatted external IO\n";

// The lines the dialogue writes, in order.
namespace lines {
inline const std::string species_file = " Name of species data file?\n";
inline const std::string species_size = " How many rows (sites) and columns (species)?\n";
inline const std::string fitted_file = " Name of the \"fitted site scores\" file?\n";
inline const std::string fitted_size = " How many rows (sites) and columns (fitted site score columns)?\n";
inline const std::string source_menu = "\n The fitted site scores are from...\n"
                                       " (1) Standard RDA (Orvantis & Orvantis 1998, Ch. 11)\n"
                                       " (2) Canoco 3.1, scaling = -1 or -2\n"
                                       " (3) Canoco 4 (no post-transformation)\n";
inline const std::string output_file = " Name of output file?\n";
inline const std::string layout_menu = "\n Writing species scores onto output file: \n"
                                       " (1) a single line per species, or\n"
                                       " (2) 8 species scores per line?\n";
inline const std::string restart = " Error in declared number of sites.\n Let's start again...\n";
} // namespace lines

} // namespace test_support
