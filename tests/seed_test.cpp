/*
 * Checks how a seed is read from text, first by calling seed_from_text on its own and then through
 * the whole command line with --seed. Both tables pair a text with the seed it must give, or with
 * nullopt where it must be refused. The second repeats the bounds and one malformed text of the
 * first, so the function and the option can't come to differ on those unnoticed.
 */
#include "cli/options.h"
#include "job/seed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace species_scores {
namespace {

TEST(SeedFromText, TakesDecimalDigitsUpToTheLargestSeed)
{
    struct Row {
        std::string_view text;
        std::optional<std::uint64_t> seed;
    };
    using std::nullopt;
    // The limit is on the value, not the length: 2^64 - 1 with a leading zero has 21 digits and is
    // taken, while twenty nines are refused. The last row states its length because a plain
    // literal would end at the NUL and read as a valid "1".
    const Row rows[] = {
        {"0",                    0},
        {"1",                    1},
        {"77",                   77},
        {"007",                  7},
        {"18446744073709551615", UINT64_MAX},
        {"018446744073709551615", UINT64_MAX},
        {"18446744073709551616", nullopt}, // one past the largest
        {"99999999999999999999", nullopt},
        {"",                     nullopt},
        {" ",                    nullopt},
        {" 1",                   nullopt},
        {"1 ",                   nullopt},
        {"+1",                   nullopt},
        {"-1",                   nullopt},
        {"-0",                   nullopt},
        {"1.0",                  nullopt},
        {"1.",                   nullopt},
        {".5",                   nullopt},
        {"1e3",                  nullopt},
        {"0x10",                 nullopt},
        {"1,000",                nullopt},
        {"1_000",                nullopt},
        {"seed",                 nullopt},
        {std::string_view("1\0", 2), nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << '"' << row.text << '"');
        EXPECT_EQ(seed_from_text(row.text), row.seed);
    }
}

// The command line reads --seed by the same rule, the bounds included.
TEST(SeedFromText, IsTheRuleOfTheSeedOption)
{
    struct Row {
        const char* seed;
        std::optional<std::uint64_t> taken;
    };
    const Row rows[] = {
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seed);
        // All but the seed is the same acceptable command in each row, so a refusal can only come
        // from the seed.
        const std::vector<const char*> argv = {"species-scores", "-s", "spe.csv", "-e", "env.csv", "-o", "out.csv",
                                               "--permutations", "99", "--summary", "-", "--seed", row.seed};
        const ParsedOptions parsed = parse_options(static_cast<int>(argv.size()), argv.data());
        if (row.taken) {
            ASSERT_TRUE(parsed.options.has_value());
            EXPECT_EQ(parsed.options->seed, *row.taken);
            EXPECT_FALSE(parsed.refusal.has_value());
        } else {
            // A refused command line must leave no options behind, just as an accepted one above
            // leaves no refusal.
            EXPECT_FALSE(parsed.options.has_value());
            ASSERT_TRUE(parsed.refusal.has_value());
            EXPECT_EQ(parsed.refusal->status, ExitStatus::bad_input);
            EXPECT_EQ(parsed.refusal->message(),
                      "--seed: expected a whole number from 0 to 18446744073709551615, found \"" +
                          std::string(row.seed) + "\"");
        }
    }
}

} // namespace
} // namespace species_scores
