// The README's run is the program's: its transcript (with the typed
// answers taken out) and its score file are what the program gives on the
// example data with the example answers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The code blocks of a section of the README, in order.
std::vector<std::string> blocks_of_section(const std::string& readme, const std::string& heading)
{
    std::vector<std::string> blocks;
    const std::size_t start = readme.find("\n" + heading + "\n");
    const std::size_t end = readme.find("\n## ", start + 1);
    std::size_t at = start;
    for (;;) {
        const std::size_t open = readme.find("\n```\n", at);
        if (open == std::string::npos || open > end)
            return blocks;
        const std::size_t close = readme.find("\n```\n", open + 5);
        blocks.push_back(readme.substr(open + 5, close - open - 4));
        at = close + 5;
    }
}

TEST(Readme, TheRunShownIsTheProgramsRun)
{
    const std::string readme = file_text(README_PATH);
    const auto blocks = blocks_of_section(readme, "## A run");
    ASSERT_EQ(blocks.size(), 2u);
    const std::string answers = file_text(std::string(EXAMPLES_DIR) + "/answers.txt");

    // The transcript without the answer lines, which a file of answers does not echo.
    std::istringstream shown(blocks[0]), typed(answers);
    std::string line, answer, expected;
    std::getline(typed, answer);
    while (std::getline(shown, line)) {
        if (!answer.empty() && line == answer) {
            std::getline(typed, answer);
            continue;
        }
        expected += line + "\n";
    }
    EXPECT_TRUE(answer.empty()) << "an answer the README does not show: " << answer;

    ScratchDir dir;
    dir.write("species.txt", file_text(std::string(EXAMPLES_DIR) + "/species.txt"));
    dir.write("fitted-site-scores.txt", file_text(std::string(EXAMPLES_DIR) + "/fitted-site-scores.txt"));
    const RunResult run = run_species_scores(dir, answers);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(dir.read("species-scores.txt"), blocks[1]);
}

} // namespace
