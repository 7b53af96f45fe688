// A script of free-format read statements, as the reader probe and the
// reference harness perform them: "c,ii,d" is three statements, each item
// 'i' (count), 'd' (double) or 'c' (name). Item k of every statement uses
// slot k of its type, so values carry over from one statement to the next.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/list_read.h"

namespace test_support {

class ReadScript {
public:
    static constexpr std::size_t max_items = 16;

    explicit ReadScript(std::string_view statements);

    std::size_t size() const { return statements_.size(); }
    std::vector<species_scores::ReadItem> items(std::size_t statement);
    // What the harness prints after a statement: one line per item, a
    // double as its bits, or readable (%.17g) for tables of cases.
    std::string values(std::size_t statement, bool readable = false) const;

private:
    std::vector<std::string> statements_;
    std::array<std::int32_t, max_items> counts_{};
    std::array<double, max_items> doubles_{};
    std::array<species_scores::NameField, max_items> names_{};
};

// Runs a script in-process on a string: the readable values after each
// statement, then the first line of the report of a failure, if any.
std::string run_read_script(std::string_view input, std::string_view statements);

} // namespace test_support
