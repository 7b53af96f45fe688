// libFuzzer target for the free-format reader. The first byte picks the
// items of each statement; the rest is the input. Every statement must
// give values or end in one of the reader's own errors, and the input
// must be used up in a bounded number of statements.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "io/char_source.h"
#include "io/list_read.h"

namespace {

using namespace species_scores;

bool expected(const IoError& e)
{
    const std::string_view context = e.context;
    switch (e.message) {
    case IoMessage::end_of_file: return context == "list in" || context == "read start";
    case IoMessage::incomprehensible_list_input:
        return context == "invalid number" || context == "exponent field" || context == "bad repetition count";
    case IoMessage::read_unexpected_character: return context == "invalid integer";
    default: return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Two bits an item, up to four items: 0 count, 1 double, 2 name, 3 none.
    std::int32_t counts[4] = {};
    double doubles[4] = {};
    NameField names[4];
    std::vector<ReadItem> items;
    for (int k = 0; k < 4; ++k) {
        switch ((data[0] >> (2 * k)) & 3) {
        case 0: items.emplace_back(&counts[k]); break;
        case 1: items.emplace_back(&doubles[k]); break;
        case 2: items.emplace_back(&names[k]); break;
        default: break;
        }
    }
    CharSource in(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    // Each statement that succeeds uses at least one line end or the end of
    // the input, so the statements are bounded by the lines.
    for (std::size_t statement = 0; statement <= size + 1; ++statement) {
        const auto error = read_statement(in, items);
        if (error) {
            if (!expected(*error))
                __builtin_trap();
            return 0;
        }
        for (const NameField& name : names)
            if (std::memchr(name.chars.data(), '\0', NameField::width) != nullptr)
                __builtin_trap(); // a name field never holds a NUL
    }
    __builtin_trap(); // the input was never used up
}
