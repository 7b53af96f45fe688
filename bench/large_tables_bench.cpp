// The whole command-line job on large generated tables, on every thread
// this process may use and on one, side by side. The tables are written
// to a temporary folder once per run.
//
//   species_scores_large_bench                      the benchmark
//   species_scores_large_bench --write DIR N P M    only write the tables
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "system/available_cpus.h"
#include "cli/command_line.h"

namespace {

namespace fs = std::filesystem;

constexpr int sites = 4000, species = 10000, columns = 100;

// A table of plain numbers, blank-separated, one site a line, as both the
// dialogue and the command line read it: abundances with four decimals,
// fitted site scores with six.
void write_table(const fs::path& path, int rows, int cols, int decimals, double scale, unsigned seed)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(decimals == 4 ? 0.0 : -scale, scale);
    std::string line;
    char text[64];
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                line += ' ';
            const auto result = std::to_chars(text, text + sizeof text, value(rng), std::chars_format::fixed, decimals);
            line.append(text, result.ptr);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

void write_tables(const fs::path& dir, int n, int p, int m)
{
    fs::create_directories(dir);
    write_table(dir / "species.txt", n, p, 4, 100.0, 3);
    write_table(dir / "fitted.txt", n, m, 6, 3.0, 5);
}

struct Tables {
    fs::path dir = fs::temp_directory_path() / ("species-scores-large-" + std::to_string(::getpid()));
    Tables() { write_tables(dir, sites, species, columns); }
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

// Threads 0: as many as the process may use.
void BM_CommandLineJob(benchmark::State& state)
{
    const Tables& t = tables();
    const std::string species_path = (t.dir / "species.txt").string();
    const std::string fitted_path = (t.dir / "fitted.txt").string();
    const std::string output = (t.dir / "scores.csv").string();
    const std::string threads = std::to_string(state.range(0) > 0 ? state.range(0) : species_scores::available_cpus());
    const char* argv[] = {"species-scores", "-s", species_path.c_str(), "-f", fitted_path.c_str(), "--source", "rda",
                          "-o", output.c_str(), "--force", "-j", threads.c_str()};
    for (auto _ : state)
        if (species_scores::run_command_line(static_cast<int>(std::size(argv)), argv) != 0)
            state.SkipWithError("the job failed");
    state.counters["threads"] = std::stod(threads);
}

BENCHMARK(BM_CommandLineJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--write") == 0) {
        write_tables(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    struct Medians : benchmark::ConsoleReporter {
        double all = 0, one = 0;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs)
                if (r.aggregate_name == "median")
                    (r.run_name.args == "0" ? all : one) = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("CPUs this process may use: %d\n", species_scores::available_cpus());
    if (reporter.all > 0 && reporter.one > 0)
        std::printf("ratio all threads / one thread (medians): %.2f\n", reporter.all / reporter.one);
    benchmark::Shutdown();
    return 0;
}
