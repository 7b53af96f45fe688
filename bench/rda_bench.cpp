// An RDA run of the command line against a run from fitted site scores on
// the same species table: 4000 sites x 10000 species, 10 explanatory
// variables against 10 fitted site score columns, on every thread this
// process may use. The RDA should cost little beside the reading and
// correl that both runs do. And the RDA run with a permutation test of
// the whole model, 999 permutations; a db-RDA run with its test, and its
// distances and residual decomposition alone.
//
//   species_scores_rda_bench                    the benchmark
//   species_scores_rda_bench --write DIR N P Q  only write the tables (for
//                                               bench/vegan_rda_timing.R)
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/command_line.h"
#include "rda/distances.h"
#include "rda/symmetric_eigen.h"
#include "system/available_cpus.h"

namespace {

namespace fs = std::filesystem;

constexpr int sites = 4000, species = 10000, variables = 10;

// A CSV table as write.csv() writes it: a header with an empty corner,
// then a line per site with its name; values with `decimals` decimals.
void write_table(const fs::path& path, int rows, int cols, const char* prefix, int decimals, double lo, double hi,
                 unsigned seed)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(lo, hi);
    std::string line = "\"\"";
    for (int c = 1; c <= cols; ++c)
        line.append(",\"").append(prefix).append(std::to_string(c)).append("\"");
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
    char text[64];
    for (int r = 1; r <= rows; ++r) {
        line.assign("\"s").append(std::to_string(r)).append("\"");
        for (int c = 0; c < cols; ++c) {
            const auto result = std::to_chars(text, text + sizeof text, value(rng), std::chars_format::fixed, decimals);
            line.append(",").append(text, result.ptr);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

void write_tables(const fs::path& dir, int n, int p, int q)
{
    fs::create_directories(dir);
    write_table(dir / "species.csv", n, p, "sp", 4, 0.0, 100.0, 3);
    write_table(dir / "env.csv", n, q, "x", 6, -3.0, 3.0, 5);
    write_table(dir / "fitted.csv", n, q, "RDA", 6, -3.0, 3.0, 7);
}

struct Tables {
    fs::path dir = fs::temp_directory_path() / ("species-scores-rda-" + std::to_string(::getpid()));
    Tables() { write_tables(dir, sites, species, variables); }
    ~Tables()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Tables& tables()
{
    static Tables t;
    return t;
}

void run(benchmark::State& state, const char* second_option, const char* second_file,
         const std::vector<const char*>& more = {})
{
    const Tables& t = tables();
    const std::string species_path = (t.dir / "species.csv").string();
    const std::string second_path = (t.dir / second_file).string();
    const std::string output = (t.dir / "scores.csv").string();
    const std::string threads = std::to_string(species_scores::available_cpus());
    std::vector<const char*> argv = {"species-scores",
                                     "-s",
                                     species_path.c_str(),
                                     second_option,
                                     second_path.c_str(),
                                     "--source",
                                     "rda",
                                     "-o",
                                     output.c_str(),
                                     "--force",
                                     "-j",
                                     threads.c_str()};
    argv.insert(argv.end(), more.begin(), more.end());
    for (auto _ : state)
        if (species_scores::run_command_line(static_cast<int>(argv.size()), argv.data()) != 0)
            state.SkipWithError("the run failed");
    state.counters["threads"] = std::stod(threads);
}

void BM_RdaRun(benchmark::State& state) { run(state, "--env", "env.csv"); }
void BM_FittedRun(benchmark::State& state) { run(state, "--fitted", "fitted.csv"); }
// The whole model tested with 999 permutations, the summary kept in the table folder.
void BM_PermutationTest(benchmark::State& state)
{
    static const std::string summary = (tables().dir / "summary.json").string();
    run(state, "--env", "env.csv", {"--permutations", "999", "--summary", summary.c_str()});
}

// The same test by terms and by axis: each term given those before it,
// each axis given those before it.
void BM_PermutationTestByTerms(benchmark::State& state)
{
    static const std::string summary = (tables().dir / "summary-terms.json").string();
    run(state, "--env", "env.csv", {"--permutations", "999", "--by", "terms", "--summary", summary.c_str()});
}
void BM_PermutationTestByAxis(benchmark::State& state)
{
    static const std::string summary = (tables().dir / "summary-axis.json").string();
    run(state, "--env", "env.csv", {"--permutations", "999", "--by", "axis", "--summary", summary.c_str()});
}

// A db-RDA of Bray-Curtis distances on 1000 sites x 2000 species x 10
// variables, tested by 999 permutations of its Gower matrix
// (bench/vegan_dbrda_timing.R times vegan's dbrda() and anova() on the
// same tables; the goal is 1/100 of its time). Five runs, for the median
// on a machine shared with other work.
void BM_DbrdaTest(benchmark::State& state)
{
    struct Small {
        fs::path dir = fs::temp_directory_path() / ("species-scores-dbrda-" + std::to_string(::getpid()));
        Small() { write_tables(dir, 1000, 2000, 10); }
        ~Small()
        {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    };
    static const Small small;
    const std::string species_path = (small.dir / "species.csv").string(), env = (small.dir / "env.csv").string();
    const std::string output = (small.dir / "scores.csv").string(), summary = (small.dir / "summary.json").string();
    const std::string threads = std::to_string(species_scores::available_cpus());
    std::vector<const char*> argv = {"species-scores", "-s", species_path.c_str(), "-e", env.c_str(), "--distance",
                                     "bray", "--permutations", "999", "--summary", summary.c_str(), "-o",
                                     output.c_str(), "--force", "-j", threads.c_str()};
    for (auto _ : state)
        if (species_scores::run_command_line(static_cast<int>(argv.size()), argv.data()) != 0)
            state.SkipWithError("the run failed");
}

// Its two largest parts alone, on every thread: the Bray-Curtis distances
// of the 1000 x 2000 table, and the eigenvalues of a 990 x 990 symmetric
// matrix (the size of its residual part).
void BM_BrayDistances(benchmark::State& state)
{
    constexpr int n = 1000, p = 2000;
    std::vector<double> y(static_cast<std::size_t>(n) * p);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> value(0.0, 100.0);
    for (double& v : y)
        v = value(rng);
    species_scores::Distances d;
    for (auto _ : state)
        if (species_scores::compute_distances(y.data(), n, n, p, species_scores::DistanceMethod::bray, false,
                                              species_scores::available_cpus(), d))
            state.SkipWithError("the distances were refused");
}

void BM_ResidualEigenvalues(benchmark::State& state)
{
    constexpr int side = 990;
    std::vector<double> a(static_cast<std::size_t>(side) * side);
    std::mt19937_64 rng(13);
    std::normal_distribution<double> value;
    for (double& v : a)
        v = value(rng);
    for (auto _ : state)
        benchmark::DoNotOptimize(species_scores::symmetric_eigen(a, side, false, species_scores::available_cpus()));
}

BENCHMARK(BM_RdaRun)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_FittedRun)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_PermutationTest)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(BM_PermutationTestByTerms)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(BM_PermutationTestByAxis)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(BM_DbrdaTest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_BrayDistances)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_ResidualEigenvalues)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--write") == 0) {
        write_tables(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    struct Medians : benchmark::ConsoleReporter {
        double rda = 0, fitted = 0, test = 0, dbrda = 0;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs) {
                const std::string& name = r.run_name.function_name;
                if (name == "BM_PermutationTest")
                    test = r.GetAdjustedRealTime();
                else if (r.aggregate_name == "median" && (name == "BM_RdaRun" || name == "BM_FittedRun"))
                    (name == "BM_RdaRun" ? rda : fitted) = r.GetAdjustedRealTime();
                else if (r.aggregate_name == "median" && name == "BM_DbrdaTest")
                    dbrda = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("CPUs this process may use: %d\n", species_scores::available_cpus());
    if (reporter.rda > 0 && reporter.fitted > 0)
        std::printf("RDA run %.0f ms, fitted run %.0f ms: ratio %.2f (medians)\n", reporter.rda, reporter.fitted,
                    reporter.rda / reporter.fitted);
    if (reporter.test > 0)
        std::printf("RDA run with a test of 999 permutations: %.1f s\n", reporter.test / 1000);
    if (reporter.dbrda > 0)
        std::printf("db-RDA run of 1000 x 2000 Bray-Curtis with a test of 999 permutations: %.2f s (median)\n",
                    reporter.dbrda / 1000);
    benchmark::Shutdown();
    return 0;
}
