// The outputs of tables shaped like the benchmark's (blank-separated
// decimals such as 12.3456, and the same numbers as write.csv() and
// write.csv2() write them), pinned by their SHA-256 as the program gave
// them before its table reader was rebuilt for speed: a reader that
// stores any number to other bits, or a site or a name elsewhere, changes
// at least one digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/sha256.h"

namespace {

using namespace test_support;

constexpr int sites = 300, species = 500, axes = 20;

// The same stream of numbers on every platform (no library distribution).
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
};

// A decimal with `decimals` digits after the mark, below `whole` in size.
std::string decimal(SplitMix& rng, std::uint64_t whole, int decimals, bool signed_value, char mark)
{
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const std::uint64_t v = rng.next() % (whole * scale);
    std::string fraction = std::to_string(scale + v % scale).substr(1); // its leading zeros kept
    const bool negative = signed_value && (rng.next() & 1) != 0;
    std::string text = negative ? "-" : "";
    text.append(std::to_string(v / scale)).append(1, mark).append(fraction);
    return text;
}

using Values = std::vector<std::vector<std::string>>; // [site][column], with a decimal point

Values values(int rows, int columns, std::uint64_t whole, int decimals, bool signed_value, std::uint64_t seed)
{
    SplitMix rng{seed};
    Values v(static_cast<std::size_t>(rows));
    for (auto& row : v)
        for (int c = 0; c < columns; ++c)
            row.push_back(decimal(rng, whole, decimals, signed_value, '.'));
    return v;
}

std::string blank_table(const Values& v)
{
    std::string text;
    for (const auto& row : v) {
        for (std::size_t c = 0; c < row.size(); ++c)
            text.append(c > 0 ? " " : "").append(row[c]);
        text += '\n';
    }
    return text;
}

// As write.csv() (comma, point) or write.csv2() (semicolon, comma) writes it.
std::string labelled_table(const Values& v, const char* prefix, char separator, char mark)
{
    std::string text = "\"\"";
    for (std::size_t c = 1; c <= v[0].size(); ++c)
        text.append(1, separator).append("\"").append(prefix).append(std::to_string(c)).append("\"");
    text += '\n';
    for (std::size_t r = 0; r < v.size(); ++r) {
        text.append("\"site").append(std::to_string(r + 1)).append("\"");
        for (std::string cell : v[r]) {
            if (mark != '.')
                cell[cell.find('.')] = mark;
            text.append(1, separator).append(cell);
        }
        text += '\n';
    }
    return text;
}

struct Case {
    const char* name;
    std::vector<std::string> args; // the score file last
    const char* scores_digest;
    const char* plot_digest;
    const char* verbose_digest;
};

TEST(ReadingOutputs, BenchmarkShapedTablesGiveThePinnedBytes)
{
    ASSERT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ScratchDir dir;
    const Values spe = values(sites, species, 100, 4, false, 3);
    const Values fit = values(sites, axes, 3, 6, true, 5);
    dir.write("spe.txt", blank_table(spe));
    dir.write("fit.txt", blank_table(fit));
    dir.write("spe.csv", labelled_table(spe, "sp", ',', '.'));
    dir.write("fit.csv", labelled_table(fit, "RDA", ',', '.'));
    dir.write("spe2.csv", labelled_table(spe, "sp", ';', ','));
    dir.write("fit2.csv", labelled_table(fit, "RDA", ';', ','));
    const Case cases[] = {
        {"blank, csv out", {"-s", "spe.txt", "-f", "fit.txt", "--source", "rda", "-o", "out.csv"},
         "236fc5800b015bc043c1724b0d030a903d59067b4e578cb398741cfe9c54a5f4",
         "0ddefc39dd1e549c16ec4cc5af2d1c4ec291ab78d6816ee4c746646671be158e",
         "aeff3e2d1f79fb18d378d38fa6b90642308ea3f3b48bdb0f18fb3587569ecf29"},
        {"blank, fixed out", {"-s", "spe.txt", "-f", "fit.txt", "--source", "rda", "-o", "out"},
         "5ae61598d89df72d78c1aa5e6f7a04105fd5456dfd04dc9975c3d0d1304ec75b",
         "0ddefc39dd1e549c16ec4cc5af2d1c4ec291ab78d6816ee4c746646671be158e",
         "aeff3e2d1f79fb18d378d38fa6b90642308ea3f3b48bdb0f18fb3587569ecf29"},
        {"write.csv", {"-s", "spe.csv", "-f", "fit.csv", "--source", "canoco3", "-o", "out.csv"},
         "f26fae7580f1784cb6fa5d78d7326933e2b151c1a915500111cc294fc3a70506",
         "14d076157d735cdb8bffc4e03833c9e841f18e693218a48ddf2a111373984700",
         "02e240fc30bd9042530c65fc0aed581af2e8ebee139c9ca7b2e5352755354951"},
        {"write.csv2", {"-s", "spe2.csv", "-f", "fit2.csv", "--source", "canoco4", "-o", "out.tsv"},
         "dd04e386e2e6a13edfd0fa8c5d82c166c16f509968103ff1fdeb5722674abe8a",
         "476e740f3ee35eff8366ee9d6dfc1845fe20535c4f04c3f5b4cf5445e4b0178d",
         "23d9007686624ac1e5bb798b0b9ad4309f21f3a8f4b8fec587a566fb4c7a0d2b"},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
            const std::string out = c.args[c.args.size() - 1];
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--plot", "plot.svg", "-v", "--force", "-j", threads});
            const RunResult run = run_cli(dir, args);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(sha256_hex(dir.read(out)), c.scores_digest);
            EXPECT_EQ(sha256_hex(dir.read("plot.svg")), c.plot_digest);
            EXPECT_EQ(sha256_hex(run.err), c.verbose_digest);
        }
    }
}

} // namespace
