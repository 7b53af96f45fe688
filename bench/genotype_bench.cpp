// Reading a PLINK .bed of 1,000 individuals and 1,000,000 loci, made by
// plink1.9 --dummy in a temporary folder at the start of the run (never
// kept), in chunks of loci: the dosages alone, and the dosages made the
// RDA's doubles (mean imputation, no-variation loci dropped) in chunks of
// two sizes, on one thread and on every CPU; beside them PLINK's own --freq of the same file, in
// the same run. Without plink1.9 there is nothing to read.
//
//   species_scores_genotype_bench [INDIVIDUALS LOCI] [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "genome/genotype_reader.h"
#include "genome/locus_filter.h"
#include "system/available_cpus.h"

namespace {

namespace fs = std::filesystem;
using namespace species_scores;

int individuals = 1000;
long loci = 1000000;

std::string plink_program()
{
    for (const char* name : {"plink1.9", "plink"}) {
        const std::string probe = std::string("command -v ") + name + " > /dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return name;
    }
    return {};
}

struct Dummy {
    fs::path dir = fs::temp_directory_path() / ("species-scores-genotypes-" + std::to_string(::getpid()));
    std::string plink = plink_program();
    bool made = false;
    Dummy()
    {
        if (plink.empty())
            return;
        fs::create_directories(dir);
        const std::string command = plink + " --dummy " + std::to_string(individuals) + " " + std::to_string(loci) +
                                    " --make-bed --out " + (dir / "d").string() + " > /dev/null";
        made = std::system(command.c_str()) == 0;
    }
    ~Dummy()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string bed() const { return (dir / "d.bed").string(); }
};

const Dummy& dummy()
{
    static Dummy d;
    return d;
}

int threads_of(const benchmark::State& state)
{
    return state.range(0) > 0 ? static_cast<int>(state.range(0)) : available_cpus();
}

void BM_ReadBed(benchmark::State& state)
{
    const Dummy& d = dummy();
    if (!d.made) {
        state.SkipWithError("plink1.9 is missing or failed: no .bed to read");
        return;
    }
    const int threads = threads_of(state);
    for (auto _ : state) {
        std::unique_ptr<GenotypeReader> reader;
        const auto chunk_loci = static_cast<std::int32_t>(state.range(1));
        auto failure = open_genotypes(d.bed(), "d.bed", {std::nullopt, chunk_loci, threads}, reader);
        GenotypeChunk chunk;
        std::int64_t sum = 0;
        while (!failure) {
            failure = reader->next(chunk);
            if (chunk.size() == 0)
                break;
            sum += chunk.dosages[static_cast<std::size_t>(chunk.individuals) + 1];
        }
        if (failure)
            state.SkipWithError(failure->problem().message().c_str());
        benchmark::DoNotOptimize(sum);
    }
    state.counters["threads"] = threads;
}

void BM_ReadBedAsDoubles(benchmark::State& state)
{
    const Dummy& d = dummy();
    if (!d.made) {
        state.SkipWithError("plink1.9 is missing or failed: no .bed to read");
        return;
    }
    const int threads = threads_of(state);
    for (auto _ : state) {
        std::unique_ptr<GenotypeReader> reader;
        const auto chunk_loci = static_cast<std::int32_t>(state.range(1));
        auto failure = open_genotypes(d.bed(), "d.bed", {std::nullopt, chunk_loci, threads}, reader);
        GenotypeChunk chunk;
        FilteredChunk doubles;
        FilterCounts counts;
        const LocusFilter filter{Imputation::mean, {}, {}};
        while (!failure) {
            failure = reader->next(chunk);
            if (failure || chunk.size() == 0)
                break;
            failure = filter_loci(chunk, filter, threads, "d.bed", reader->sample_names(), doubles, counts);
        }
        if (failure)
            state.SkipWithError(failure->problem().message().c_str());
        benchmark::DoNotOptimize(counts.loci_kept());
    }
    state.counters["threads"] = threads;
}

void BM_PlinkFreq(benchmark::State& state)
{
    const Dummy& d = dummy();
    if (!d.made) {
        state.SkipWithError("plink1.9 is missing or failed");
        return;
    }
    const std::string command =
        d.plink + " --bfile " + (d.dir / "d").string() + " --freq --out " + (d.dir / "f").string() + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("plink1.9 --freq failed");
}

// Threads 0: every CPU the process may use.
// Threads are started for each chunk: chunks of 65,536 loci make them
// worth starting, those of 4,096 mostly not.
BENCHMARK(BM_ReadBed)->Args({1, 4096})->Args({0, 4096})->Args({1, 65536})->Args({0, 65536})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true)->UseRealTime();
// The doubles of a chunk of 4,096 loci outgrow the caches; those of 256
// loci do not.
BENCHMARK(BM_ReadBedAsDoubles)->Args({1, 4096})->Args({0, 4096})->Args({1, 256})->Args({0, 256})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PlinkFreq)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && argv[1][0] != '-') {
        individuals = std::atoi(argv[1]);
        loci = std::atol(argv[2]);
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    benchmark::Initialize(&argc, argv);
    std::printf("%d individuals x %ld loci; CPUs this process may use: %d\n", individuals, loci, available_cpus());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
