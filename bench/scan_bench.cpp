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
//     in the same run;
//   - with ten variables: the per-locus table and outliers on three axes,
//     and a partial scan (three structure variables as conditions) tested
//     by axis with 999 permutations, each beside --freq run right after it,
//     the ratio a counter;
//   - a scan of the size of a published landscape genomics tutorial, 94
//     individuals x 42,587 loci of PLINK's .raw, six variables, tested by
//     axis with 999 permutations (bench/vegan_scan_timing.R times vegan's
//     rda() and anova() of the same file).
// Without plink1.9 there is nothing to scan.
//
//   species_scores_scan_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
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
        std::FILE* pcs = std::fopen((dir / "pcs.csv").c_str(), "w");
        std::fputs("pc1,pc2,pc3\n", pcs);
        for (int i = 0; i < individuals; ++i)
            for (int v = 0; v < 3; ++v)
                std::fprintf(pcs, "%.6f%c", std::cos(0.23 * i * (v + 2) + v), v == 2 ? '\n' : ',');
        std::fclose(pcs);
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

// Runs argv in a child once an iteration of `state`; the last run.
ChildRun run_each(benchmark::State& state, const std::vector<std::string>& args, const char* failed)
{
    ChildRun run;
    for (auto _ : state) {
        run = run_child(args);
        if (!run.ok)
            state.SkipWithError(failed);
    }
    return run;
}

// plink1.9 --freq of the file of `loci` loci.
std::vector<std::string> plink_freq_command(long loci)
{
    Files& f = files();
    return {f.plink, "--bfile", f.prefix(loci), "--freq", "--out", (f.dir / "freq").string()};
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
    const ChildRun run = run_each(state, scan_command(loci, true, threads_of(state)), "the scan failed");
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
    const ChildRun run = run_each(state, args, "the scan failed");
    peaks[loci] = run.peak_mib;
    state.counters["loci"] = static_cast<double>(loci);
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["threads"] = threads_of(state);
    const auto smaller = peaks.find(loci / 4);
    if (smaller != peaks.end())
        state.counters["growth_B_per_locus"] =
            (run.peak_mib - smaller->second) * 1024.0 * 1024.0 / static_cast<double>(loci - loci / 4);
}

// The seconds of plink1.9 --freq of the file of `loci` loci.
double plink_freq_seconds(long loci)
{
    const auto start = std::chrono::steady_clock::now();
    const ChildRun run = run_child(plink_freq_command(loci));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return run.ok ? took.count() : 0.0;
}

// Arguments: the loci, the threads (0: every CPU), whether the scan is
// partial and tested. Ten variables; untested, the per-locus table and
// outliers on three axes; tested, pc1 ... pc3 the conditions and the test
// by axis of 999 permutations. Each run is followed by --freq of the same
// file, and the counters give the ratio of the medians' parts.
void BM_ScanBesidePlink(benchmark::State& state)
{
    const long loci = static_cast<long>(state.range(0));
    Files& f = files();
    if (!f.bed(loci)) {
        state.SkipWithError("plink1.9 is missing or failed: no .bed to scan");
        return;
    }
    const bool tested = state.range(2) != 0;
    std::vector<std::string> args = scan_command(loci, !tested, threads_of(state));
    args[4] = (f.dir / "env10.csv").string();
    if (tested)
        args.insert(args.end(), {"--covariables", (f.dir / "pcs.csv").string(), "--permutations", "999", "--by", "axis"});
    else
        args.insert(args.end(), {"--outliers", "3"});
    ChildRun run;
    double ours = 0.0, plink = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run = run_child(args);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!run.ok)
            state.SkipWithError("the scan failed");
        ours += took.count();
        state.PauseTiming();
        plink += plink_freq_seconds(loci);
        state.ResumeTiming();
    }
    state.counters["plink_freq_s"] = plink / static_cast<double>(state.iterations());
    state.counters["times_plink"] = plink > 0.0 ? ours / plink : 0.0;
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["threads"] = threads_of(state);
}

// The tutorial's size: 94 individuals x 42,587 loci as PLINK's .raw (made
// once by --dummy, no missing genotypes), six variables beside the IIDs,
// tested by axis with 999 permutations. Argument: the threads.
void BM_TutorialScan(benchmark::State& state)
{
    Files& f = files();
    const std::string raw = (f.dir / "tutorial").string();
    static const bool made = [&] {
        if (f.plink.empty())
            return false;
        const std::string command = f.plink + " --dummy 94 42587 0 --recode A --out " + raw + " > /dev/null";
        if (std::system(command.c_str()) != 0)
            return false;
        std::FILE* fam = std::fopen((raw + ".raw").c_str(), "r");
        std::FILE* env = std::fopen((f.dir / "tutorial-env.csv").c_str(), "w");
        if (fam == nullptr || env == nullptr)
            return false;
        std::fputs("id,v1,v2,v3,v4,v5,v6\n", env);
        char line[64];
        // The .raw's lines start with FID and IID; the header is skipped.
        int i = -1;
        for (int c = std::fgetc(fam); c != EOF; c = std::fgetc(fam)) {
            if (c != '\n')
                continue;
            if (++i >= 94 || std::fscanf(fam, "%*s %63s", line) != 1)
                break;
            std::fprintf(env, "%s", line);
            for (int v = 0; v < 6; ++v)
                std::fprintf(env, ",%.6f", std::sin(0.37 * i * (v + 1) + v));
            std::fputc('\n', env);
        }
        std::fclose(fam);
        std::fclose(env);
        return i == 94 || i == 93;
    }();
    if (!made) {
        state.SkipWithError("plink1.9 is missing or failed: no .raw to scan");
        return;
    }
    const std::vector<std::string> args = {
        SPECIES_SCORES_PROGRAM, "-g", raw + ".raw", "-e", (f.dir / "tutorial-env.csv").string(), "--permutations",
        "999", "--by", "axis", "--summary", (f.dir / "tutorial.json").string(), "--force", "-j",
        std::to_string(state.range(0) > 0 ? state.range(0) : species_scores::available_cpus())};
    const ChildRun run = run_each(state, args, "the scan failed");
    state.counters["peak_MiB"] = run.peak_mib;
}

// Arguments: the loci, the threads, whether the per-locus table is written.
void BM_Scan(benchmark::State& state)
{
    const long loci = static_cast<long>(state.range(0));
    if (!files().bed(loci)) {
        state.SkipWithError("plink1.9 is missing or failed: no .bed to scan");
        return;
    }
    const ChildRun run = run_each(state, scan_command(loci, state.range(2) != 0, threads_of(state)), "the scan failed");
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
    const ChildRun run = run_each(state, plink_freq_command(loci), "plink1.9 --freq failed");
    state.counters["peak_MiB"] = run.peak_mib;
}

BENCHMARK(BM_ScanPeakMemory)->Args({50000, 0})->Args({200000, 0})->Args({50000, 1})->Args({200000, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ScanPeakGrowth)->Args({250000, 0})->Args({1000000, 0})->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_Scan)->Args({1000000, 0, 0})->Args({1000000, 0, 1})->Args({1000000, 1, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ScanBesidePlink)->Args({1000000, 0, 0})->Args({1000000, 0, 1})->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_TutorialScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();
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
