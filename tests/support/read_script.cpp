/*
 * Performs scripted read statements and prints what they stored. The constructor splits the script
 * at commas; for each statement, items hands the reader addresses of slots inside the ReadScript,
 * and values later prints those same slots. run_read_script drives this over one character source
 * and stops at the first error.
 */
#include "support/read_script.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "io/char_source.h"

namespace test_support {

ReadScript::ReadScript(std::string_view statements)
{
    std::size_t start = 0;
    while (start < statements.size()) {
        std::size_t comma = statements.find(',', start);
        if (comma == std::string_view::npos)
            comma = statements.size();
        statements_.emplace_back(statements.substr(start, comma - start));
        // A comma at the very end adds no statement, while two in a row give an empty one: "c,,d"
        // is three statements.
        start = comma + 1;
    }
}

std::vector<species_scores::ReadItem> ReadScript::items(std::size_t statement)
{
    // Slots go by position, not by type: "id" uses counts_[0] and doubles_[1]. The list points
    // into this object, which has to outlive it. Letters past max_items are ignored, here and in
    // values.
    std::vector<species_scores::ReadItem> list;
    const std::string& s = statements_[statement];
    for (std::size_t k = 0; k < s.size() && k < max_items; ++k) {
        if (s[k] == 'i')
            list.emplace_back(&counts_[k]);
        else if (s[k] == 'd')
            list.emplace_back(&doubles_[k]);
        else
            list.emplace_back(&names_[k]);
    }
    return list;
}

std::string ReadScript::values(std::size_t statement, bool readable) const
{
    std::string text;
    const std::string& s = statements_[statement];
    for (std::size_t k = 0; k < s.size() && k < max_items; ++k) {
        char line[128];
        if (s[k] == 'i') {
            std::snprintf(line, sizeof line, "i %d\n", static_cast<int>(counts_[k]));
            text += line;
        } else if (s[k] == 'd' && readable) {
            // Seventeen significant digits are enough to tell any two doubles apart.
            std::snprintf(line, sizeof line, "d %.17g\n", doubles_[k]);
            text += line;
        } else if (s[k] == 'd') {
            std::uint64_t bits;
            std::memcpy(&bits, &doubles_[k], sizeof bits);
            std::snprintf(line, sizeof line, "d %016" PRIx64 "\n", bits);
            text += line;
        } else {
            text += "c [";
            text += names_[k].view();
            text += "]\n";
        }
    }
    return text;
}

std::string run_read_script(std::string_view input, std::string_view statements)
{
    species_scores::CharSource in(input);
    ReadScript script(statements);
    std::string text;
    for (std::size_t s = 0; s < script.size(); ++s) {
        const auto items = script.items(s);
        // Items stored before the error are not printed; the output of earlier statements is kept.
        if (auto error = species_scores::read_statement(in, items))
            return text + species_scores::describe(*error) + "\n";
        text += script.values(s, true);
    }
    return text;
}

} // namespace test_support
