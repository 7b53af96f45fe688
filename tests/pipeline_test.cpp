// The pipeline's own checks: the RDA's storage sized by its design, memory
// that runs out reported as one line with status 1, and the outcome of a
// run read in-process as a front end reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "job/rda_job.h"
#include "job/storage.h"
#include "support/program.h"

namespace {

using namespace species_scores;
using namespace test_support;

// Texts joined by appending (GCC 12 warns falsely of overlaps in chains of +).
template <class... Parts> std::string joined(const Parts&... parts)
{
    std::string text;
    (text.append(parts), ...);
    return text;
}

// The fields of the first line of a CSV.
std::vector<std::string> header_of(const std::string& csv)
{
    std::vector<std::string> fields;
    std::string field;
    for (const char c : csv.substr(0, csv.find('\n'))) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

std::string species_table(std::int32_t n, std::int32_t p)
{
    std::string text;
    for (std::int32_t j = 1; j <= p; ++j)
        text += joined(j > 1 ? "," : "", "sp", std::to_string(j));
    text += "\n";
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < p; ++j)
            text += joined(std::to_string((i * 7 + j * 3 + i * j) % 11), j + 1 < p ? "," : "\n");
    return text;
}

// Factors named by R's default names V1, V2, ... of a table without a
// header: the score file holds every axis the summary lists.
TEST(Pipeline, ScoreFileHoldsEveryAxisOfFactorsNamedByPosition)
{
    const struct {
        const char* name;
        std::vector<std::string> factor_option;
        int first_levels; // of V1 as codes 1, 2, ...; 0: V1 is a number, V2 absent unless V1 is
        bool second; // V2, codes of four levels
        std::size_t axes;
    } cases[] = {
        {"one factor of five levels, V1", {"--factor", "V1"}, 5, false, 4},
        {"a number and a factor of four levels, V2", {"--factor", "V2"}, 0, true, 4},
        {"factors of three and four levels, V1 and V2", {"--factor", "V1,V2"}, 3, true, 5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        dir.write("spe.csv", species_table(20, 9));
        std::string env;
        for (int i = 0; i < 20; ++i) {
            env += std::to_string(row.first_levels > 0 ? i % row.first_levels + 1 : (i * 13) % 17);
            env += row.second ? joined(",", std::to_string(i / 5 + 1), "\n") : std::string("\n");
        }
        dir.write("env.csv", env);
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "--header", "env=no", "-o", "out.csv",
                                         "--summary", "summary.json", "--site-scores", "sites.csv"};
        args.insert(args.end(), row.factor_option.begin(), row.factor_option.end());
        const RunResult run = run_cli(dir, args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::vector<std::string> scores = header_of(dir.read("out.csv"));
        const std::vector<std::string> sites = header_of(dir.read("sites.csv"));
        ASSERT_EQ(scores.size(), row.axes + 1);
        EXPECT_EQ(scores.back(), joined("RDA", std::to_string(row.axes)));
        EXPECT_EQ(sites.size(), row.axes + 1);
        const std::string summary = dir.read("summary.json");
        EXPECT_NE(summary.find(joined("\"name\": \"RDA", std::to_string(row.axes), "\"")), std::string::npos);
        EXPECT_EQ(summary.find(joined("\"name\": \"RDA", std::to_string(row.axes + 1), "\"")), std::string::npos);
    }
}

// The storage of an RDA has a column for every axis the design allows,
// no more than the species, nor the sites less one.
TEST(Pipeline, StorageIsSizedByTheDesign)
{
    const auto factor = [](std::int32_t n, std::int32_t levels) {
        ExplanatoryColumn column{"f", true, {}, {}, false};
        for (std::int32_t i = 0; i < n; ++i)
            column.texts.push_back(joined("L", std::to_string(i % levels)));
        return column;
    };
    const auto numeric = [](std::int32_t n) {
        ExplanatoryColumn column{"x", false, {}, {}, false};
        for (std::int32_t i = 0; i < n; ++i)
            column.values.push_back(static_cast<double>((i * 5) % 7));
        return column;
    };
    const struct {
        const char* name;
        std::vector<ExplanatoryColumn> columns;
        std::int32_t n, p, room;
    } cases[] = {
        {"a factor of five levels", {factor(20, 5)}, 20, 9, 4},
        {"a number and a factor of four levels", {numeric(20), factor(20, 4)}, 20, 9, 4},
        {"fewer species than columns", {numeric(20), factor(20, 6)}, 20, 3, 3},
        {"fewer sites than columns", {numeric(6), factor(6, 5)}, 6, 9, 5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto design = design_from_columns(row.columns, row.n, "env", "");
        ASSERT_TRUE(std::holds_alternative<DesignMatrix>(design));
        EXPECT_EQ(most_axes(std::get<DesignMatrix>(design), row.p), row.room);
        const auto storage = rda_storage(row.n, row.p, std::get<DesignMatrix>(design));
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WorkStorage>>(storage));
        EXPECT_EQ(std::get<std::unique_ptr<WorkStorage>>(storage)->room_columns, row.room);
    }
}

// An RDA with more axes than its storage has room for is refused, never
// cut to the room.
TEST(Pipeline, MoreAxesThanTheRoomIsRefused)
{
    std::vector<ExplanatoryColumn> columns(2);
    for (std::size_t c = 0; c < 2; ++c) {
        columns[c].name = joined("x", std::to_string(c + 1));
        for (int i = 0; i < 10; ++i)
            columns[c].values.push_back(static_cast<double>((i * (3 + 2 * static_cast<int>(c))) % 7));
    }
    const DesignMatrix design = std::get<DesignMatrix>(design_from_columns(columns, 10, "env", ""));
    auto made = storage_for(10, 4, 1); // room for one axis where there are two
    WorkStorage& w = *std::get<std::unique_ptr<WorkStorage>>(made);
    w.n = 10, w.p = 4;
    for (std::int32_t j = 1; j <= 4; ++j)
        for (std::int32_t i = 1; i <= 10; ++i)
            w.mat1[at(i, j, w.ld_sites)] = static_cast<double>((i * j + 3 * i) % 5);
    RdaRequest request;
    request.storage = &w;
    request.design = &design;
    std::vector<std::string> notes;
    const auto outcome = run_rda(request, notes);
    ASSERT_TRUE(std::holds_alternative<Problem>(outcome));
    EXPECT_EQ(std::get<Problem>(outcome).message(), "the RDA has 2 axes where the storage has room for 1");
    EXPECT_EQ(w.m, 0);
}

#if !defined(SPECIES_SCORES_SANITIZED) // the sanitizers need more address space than the limit leaves
// A factor of nearly as many levels as sites under a 300 MB address
// space: the RDA's memory runs out, and the run says so in one line with
// status 1, on one thread and on several, leaving no file behind.
TEST(Pipeline, MemoryThatRunsOutIsOneLineAndStatusOne)
{
    ScratchDir dir;
    dir.write("spe.csv", species_table(3000, 8));
    std::string env = "g,x\n";
    for (int i = 0; i < 3000; ++i)
        env += joined("L", std::to_string(i % 2990), ",", std::to_string((i * 37) % 101), "\n");
    dir.write("env.csv", env);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        RunOptions options;
        options.address_space_limit = 300'000'000;
        const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "-j", threads}, options);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "species-scores: not enough memory for the RDA of 3000 sites and 8 species on 2990 "
                           "explanatory columns\n");
        EXPECT_FALSE(dir.exists("out.csv"));
    }
}
#endif

} // namespace

namespace {

// A correlation RDA needs every species to vary; --scale asks for an RDA.
TEST(Pipeline, ScaleRefusals)
{
    ScratchDir dir;
    dir.write("spe.csv", "a,b,c\n1,2,5\n3,2,4\n0,2,7\n4,2,1\n");
    dir.write("env.csv", "x\n1\n2\n4\n3\n");
    dir.write("fit.csv", "RDA1\n0.5\n-1\n0.25\n2\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-e", "env.csv"}, 2,
         "species-scores: spe.csv: species \"b\" has the same value at every site; it has no variance to scale to one\n"},
        {{"-f", "fit.csv", "--source", "rda"}, 2,
         "species-scores: --scale: only with --env\nTry 'species-scores --help' for more information.\n"},
    };
    for (const auto& row : cases) {
        std::vector<std::string> args = {"-s", "spe.csv", "--scale", "-o", "out.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, row.status);
        EXPECT_EQ(run.err, row.err);
        EXPECT_FALSE(dir.exists("out.csv"));
    }
}

} // namespace

namespace {

// A column quoted in every cell is a factor, as R writes factors; one
// cell unquoted, or --numeric, leaves it a number; -v says which.
TEST(Pipeline, QuotedColumnsAreFactors)
{
    ScratchDir dir;
    dir.write("spe.csv", species_table(8, 4));
    const struct {
        const char* name;
        std::string env;
        std::vector<std::string> more;
        std::string variables;
        std::string verbose; // the -v line of factors, "" for none
    } cases[] = {
        {"quoted codes", "\"g\",\"x\"\n\"1\",0.5\n\"2\",1\n\"4\",3\n\"1\",2\n\"2\",5\n\"4\",1\n\"1\",4\n\"2\",2\n", {},
         "\"variables\": [\"g:2\", \"g:4\", \"x\"]", "env.csv: factors: \"g\" (every cell quoted)\n"},
        {"one cell unquoted", "\"g\",\"x\"\n\"1\",0.5\n2,1\n\"4\",3\n\"1\",2\n\"2\",5\n\"4\",1\n\"1\",4\n\"2\",2\n", {},
         "\"variables\": [\"g\", \"x\"]", ""},
        {"--numeric", "\"g\",\"x\"\n\"1\",0.5\n\"2\",1\n\"4\",3\n\"1\",2\n\"2\",5\n\"4\",1\n\"1\",4\n\"2\",2\n",
         {"--numeric", "g"}, "\"variables\": [\"g\", \"x\"]", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        dir.write("env.csv", row.env);
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--force", "--summary",
                                         "-", "-v"};
        args.insert(args.end(), row.more.begin(), row.more.end());
        const RunResult run = run_cli(dir, args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find(row.variables), std::string::npos) << run.out;
        const std::size_t at = run.err.find("env.csv: factors:");
        EXPECT_EQ(at == std::string::npos ? std::string() : run.err.substr(at, run.err.find('\n', at) - at + 1),
                  row.verbose);
    }
    const RunResult both = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--force", "--factor", "g",
                                         "--numeric", "g"});
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_EQ(both.err, "species-scores: env.csv: \"g\" is named by both --factor and --numeric\n");
}

} // namespace

namespace {

// Small work runs on one thread; the bound can be set for tests.
TEST(Pipeline, SmallWorkOnOneThread)
{
    const char* saved = std::getenv("SPECIES_SCORES_SMALL_WORK");
    const std::string kept = saved != nullptr ? saved : "";
    ::unsetenv("SPECIES_SCORES_SMALL_WORK");
    EXPECT_EQ(threads_for_work(9.9e6, 8), 1);
    EXPECT_EQ(threads_for_work(1e7, 8), 8);
    const struct {
        const char* bound;
        double work;
        int threads;
    } rows[] = {{"0", 1.0, 8}, {"100", 99.0, 1}, {"100", 100.0, 8}, {"x", 9e6, 1}, {"-5", 9e6, 1}};
    for (const auto& row : rows) {
        ::setenv("SPECIES_SCORES_SMALL_WORK", row.bound, 1);
        EXPECT_EQ(threads_for_work(row.work, 8), row.threads) << row.bound << " " << row.work;
    }
    if (saved != nullptr)
        ::setenv("SPECIES_SCORES_SMALL_WORK", kept.c_str(), 1);
    else
        ::unsetenv("SPECIES_SCORES_SMALL_WORK");
}

} // namespace
