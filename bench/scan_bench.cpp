// The genome scan as the command line runs it, on PLINK .bed files made by
// plink1.9 --dummy in a temporary folder at the start of the run (never
// kept), with three numeric variables of the individuals:
//   - the peak resident memory of the program (the child's maximum
//     resident set, as VmHWM counts it) at 1,000 individuals for two
//     numbers of loci four times apart: it is a chunk's and C's, not the
//     loci's n x p doubles (those would be 400 and 1,600 MB);
//   - the peak at 1,000 individuals x 250,000 and x 1,000,000 loci, with ten
//     variables, the per-locus table and outliers on three axes, and how
//     many bytes it grows by a locus (the bound is 128);
//   - the scan of 1,000 individuals x 1,000,000 loci, its summary alone and
//     with the per-locus table, beside PLINK's own --freq of the same file
//     in the same run.
// Without plink1.9 there is nothing to scan.
//
//   species_scores_scan_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/available_cpus.h"

namespace {

namespace fs = std::filesystem;

constexpr int individuals = 1000;

std::string plink_program()
{
    for (const char* name : {"plink1.9", "plink"}) {
        const std::string probe = std::string("command -v ") + name + " > /dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return name;
    }
    return {};
}

// The files of the run: a .bed of each size asked for, made once, and the
// explanatory table.
struct Files {
    fs::path dir = fs::temp_directory_path() / std::string("species-scores-scan-").append(std::to_string(::getpid()));
    std::string plink = plink_program();
    std::map<long, bool> made;

    Files()
    {
        fs::create_directories(dir);
        std::FILE* env = std::fopen((dir / "env.csv").c_str(), "w");
        std::fputs("temp,rain,wind\n", env);
        for (int i = 0; i < individuals; ++i)
            std::fprintf(env, "%.6f,%.6f,%d\n", std::sin(0.37 * i), std::cos(0.11 * i) * 3.0, (i * 7) % 5);
        std::fclose(env);
        std::FILE* wide = std::fopen((dir / "env10.csv").c_str(), "w");
        for (int v = 0; v < 10; ++v)
            std::fprintf(wide, "%sv%d", v ? "," : "", v + 1);
        std::fputc('\n', wide);
        for (int i = 0; i < individuals; ++i)
            for (int v = 0; v < 10; ++v)
                std::fprintf(wide, "%.6f%c", std::sin(0.37 * i * (v + 1) + v), v == 9 ? '\n' : ',');
        std::fclose(wide);
    }
    ~Files()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string prefix(long loci) const { return (dir / std::string("d").append(std::to_string(loci))).string(); }
    bool bed(long loci)
    {
        if (plink.empty())
            return false;
        auto found = made.find(loci);
        if (found != made.end())
            return found->second;
        std::string command = plink;
        command.append(" --dummy ").append(std::to_string(individuals)).append(" ").append(std::to_string(loci));
        command.append(" --make-bed --out ").append(prefix(loci)).append(" > /dev/null");
        return made[loci] = std::system(command.c_str()) == 0;
    }
};

Files& files()
{
    static Files f;
    return f;
}

struct ChildRun {
    bool ok = false;
    double peak_mib = 0.0; // the child's maximum resident set
};

// Runs argv in a child and waits for it, its output to /dev/null.
ChildRun run_child(const std::vector<std::string>& args)
{
    ChildRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    return run;
}

std::vector<std::string> scan_command(long loci, bool with_loci, int threads)
{
    Files& f = files();
    std::vector<std::string> args = {SPECIES_SCORES_PROGRAM, "-g", f.prefix(loci) + ".bed", "-e",
                                     (f.dir / "env.csv").string(), "--impute", "mean", "--summary",
                                     (f.dir / "summary.json").string(), "--force", "-j", std::to_string(threads)};
    if (with_loci)
        args.insert(args.end(), {"--loci", (f.dir / "loci.csv").string()});
    return args;
}

int threads_of(const benchmark::State& state)
{
    return state.range(1) > 0 ? static_cast<int>(state.range(1)) : species_scores::available_cpus();
}

// Arguments: the loci, the threads (0: every CPU).
void BM_ScanPeakMemory(benchmark::State& state)
{
    const long loci = static_cast<long>(state.range(0));
    if (!files().bed(loci)) {
        state.SkipWithError("plink1.9 is missing or failed: no .bed to scan");
        return;
    }
    ChildRun run;
    for (auto _ : state) {
        run = run_child(scan_command(loci, true, threads_of(state)));
        if (!run.ok)
            state.SkipWithError("the scan failed");
    }
    state.counters["loci"] = static_cast<double>(loci);
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["doubles_MiB"] = static_cast<double>(loci) * individuals * 8.0 / (1024.0 * 1024.0);
    state.counters["threads"] = threads_of(state);
}

// Arguments: the loci, the threads (0: every CPU). Ten variables, the
// per-locus table and outliers on three axes; the run at the larger count
// gives the growth from the smaller one, in bytes a locus.
void BM_ScanPeakGrowth(benchmark::State& state)
{
    const long loci = static_cast<long>(state.range(0));
    Files& f = files();
    if (!f.bed(loci)) {
        state.SkipWithError("plink1.9 is missing or failed: no .bed to scan");
        return;
    }
    static std::map<long, double> peaks; // MiB, by loci
    std::vector<std::string> args = scan_command(loci, true, threads_of(state));
    args[4] = (f.dir / "env10.csv").string();
    args.insert(args.end(), {"--outliers", "3"});
    ChildRun run;
    for (auto _ : state) {
        run = run_child(args);
        if (!run.ok)
            state.SkipWithError("the scan failed");
    }
    peaks[loci] = run.peak_mib;
    state.counters["loci"] = static_cast<double>(loci);
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["threads"] = threads_of(state);
    const auto smaller = peaks.find(loci / 4);
    if (smaller != peaks.end())
        state.counters["growth_B_per_locus"] =
            (run.peak_mib - smaller->second) * 1024.0 * 1024.0 / static_cast<double>(loci - loci / 4);
}

// Arguments: the loci, the threads, whether the per-locus table is written.
void BM_Scan(benchmark::State& state)
{
    const long loci = static_cast<long>(state.range(0));
    if (!files().bed(loci)) {
        state.SkipWithError("plink1.9 is missing or failed: no .bed to scan");
        return;
    }
    ChildRun run;
    for (auto _ : state) {
        run = run_child(scan_command(loci, state.range(2) != 0, threads_of(state)));
        if (!run.ok)
            state.SkipWithError("the scan failed");
    }
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["threads"] = threads_of(state);
}

void BM_PlinkFreq(benchmark::State& state)
{
    const long loci = static_cast<long>(state.range(0));
    Files& f = files();
    if (!f.bed(loci)) {
        state.SkipWithError("plink1.9 is missing or failed");
        return;
    }
    ChildRun run;
    for (auto _ : state) {
        run = run_child({f.plink, "--bfile", f.prefix(loci), "--freq", "--out", (f.dir / "freq").string()});
        if (!run.ok)
            state.SkipWithError("plink1.9 --freq failed");
    }
    state.counters["peak_MiB"] = run.peak_mib;
}

BENCHMARK(BM_ScanPeakMemory)->Args({50000, 0})->Args({200000, 0})->Args({50000, 1})->Args({200000, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ScanPeakGrowth)->Args({250000, 0})->Args({1000000, 0})->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_Scan)->Args({1000000, 0, 0})->Args({1000000, 0, 1})->Args({1000000, 1, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PlinkFreq)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("%d individuals; CPUs this process may use: %d\n", individuals, species_scores::available_cpus());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
