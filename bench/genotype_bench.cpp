// Reading a PLINK .bed of 1,000 individuals and 1,000,000 loci, made by
// plink1.9 --dummy in a temporary folder at the start of the run (never
// kept), in chunks of loci: the dosages alone, and the dosages made the
// RDA's doubles (mean imputation, no-variation loci dropped) in chunks of
// two sizes, on one thread and on every CPU; beside them PLINK's own --freq of the same file, in
// the same run. Without plink1.9 there is nothing to read.
//
// Reading a VCF of 1,000 samples x 100,000 biallelic diploid records (GT
// alone), written at the start of the run, plain and bgzip-compressed
// (bgzip from Debian's tabix; without it, one gzip stream written with
// zlib), on one thread and on every CPU, beside `bcftools query -f
// '[%GT]\n'` of the same file run right after each reading: the counters
// give bcftools' time and the reading's ratio to it (their medians over
// the repetitions). Without bcftools, only the reader is timed.
//
//   species_scores_genotype_bench [INDIVIDUALS LOCI] [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include "genome/genotype_reader.h"
#include "genome/locus_filter.h"
#include "system/available_cpus.h"

namespace {

namespace fs = std::filesystem;
using namespace species_scores;

int individuals = 1000;
long loci = 1000000;

bool have_program(const char* name)
{
    const std::string probe = std::string("command -v ") + name + " > /dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

std::string plink_program()
{
    for (const char* name : {"plink1.9", "plink"})
        if (have_program(name))
            return name;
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

constexpr int vcf_samples = 1000;
constexpr long vcf_records = 100000;

// The VCF of the run: each record's ALT frequency drawn from 0.05 to 0.5,
// each genotype from it, one in a hundred missing; plain, and compressed.
struct VcfFiles {
    fs::path dir = fs::temp_directory_path() / ("species-scores-vcf-" + std::to_string(::getpid()));
    bool plain_made = false, compressed_made = false;
    std::string compressor; // what made the compressed file
    VcfFiles()
    {
        fs::create_directories(dir);
        plain_made = write_plain();
        if (!plain_made)
            return;
        if (have_program("bgzip")) {
            compressor = "bgzip";
            const std::string command = "bgzip -@ " + std::to_string(available_cpus()) + " -c " + plain() + " > " +
                                        compressed();
            compressed_made = std::system(command.c_str()) == 0;
        } else {
            compressor = "zlib, one gzip stream";
            compressed_made = write_gzip();
        }
    }
    ~VcfFiles()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string plain() const { return (dir / "g.vcf").string(); }
    std::string compressed() const { return (dir / "g.vcf.gz").string(); }

    bool write_plain() const
    {
        std::FILE* f = std::fopen(plain().c_str(), "wb");
        if (f == nullptr)
            return false;
        std::string line = "##fileformat=VCFv4.2\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                           "##contig=<ID=1>\n";
        for (int c = 2; c <= (vcf_records - 1) / 10000 + 1; ++c)
            line += "##contig=<ID=" + std::to_string(c) + ">\n";
        line += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
        for (int i = 0; i < vcf_samples; ++i)
            line += "\ts" + std::to_string(i);
        line += '\n';
        bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        std::uint64_t state = 0x9e3779b97f4a7c15u;
        auto uniform = [&state] { // xorshift64*, in [0, 1)
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            return static_cast<double>((state * 0x2545f4914f6cdd1du) >> 11) * 0x1.0p-53;
        };
        for (long r = 0; r < vcf_records && ok; ++r) {
            line = std::to_string(1 + r / 10000) + "\t" + std::to_string(1000 + 100 * (r % 10000)) + "\t.\tA\tG\t50\tPASS\t.\tGT";
            const double p = 0.05 + 0.45 * uniform();
            for (int i = 0; i < vcf_samples; ++i) {
                if (uniform() < 0.01) {
                    line += "\t./.";
                    continue;
                }
                line += '\t';
                line += uniform() < p ? '1' : '0';
                line += '/';
                line += uniform() < p ? '1' : '0';
            }
            line += '\n';
            ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        }
        return std::fclose(f) == 0 && ok;
    }

    bool write_gzip() const
    {
        std::FILE* in = std::fopen(plain().c_str(), "rb");
        gzFile out = gzopen(compressed().c_str(), "wb6");
        bool ok = in != nullptr && out != nullptr;
        std::vector<char> block(std::size_t{1} << 20);
        while (ok) {
            const std::size_t got = std::fread(block.data(), 1, block.size(), in);
            if (got == 0)
                break;
            ok = gzwrite(out, block.data(), static_cast<unsigned>(got)) == static_cast<int>(got);
        }
        if (in != nullptr)
            std::fclose(in);
        if (out != nullptr)
            ok = gzclose(out) == Z_OK && ok;
        return ok;
    }

    std::string file(bool compressed_file) const { return compressed_file ? compressed() : plain(); }
    bool made(bool compressed_file) const { return compressed_file ? compressed_made : plain_made; }
};

const VcfFiles& vcf_files()
{
    static VcfFiles files;
    return files;
}

// The wall time of bcftools query over the file, in seconds; 0 without
// bcftools or when it fails.
double bcftools_seconds(bool compressed_file)
{
    static const bool present = have_program("bcftools");
    if (!present)
        return 0.0;
    const std::string command = "bcftools query -f '[%GT]\\n' " + vcf_files().file(compressed_file) + " > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: compressed (0 or 1), threads (0: every CPU).
void BM_ReadVcf(benchmark::State& state)
{
    const bool compressed_file = state.range(0) != 0;
    const VcfFiles& files = vcf_files();
    if (!files.made(compressed_file)) {
        state.SkipWithError("the VCF could not be written");
        return;
    }
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : available_cpus();
    double seconds = 0.0, reference = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<GenotypeReader> reader;
        auto failure = open_genotypes(files.file(compressed_file), "g.vcf", {std::nullopt, 4096, threads}, reader);
        GenotypeChunk chunk;
        std::int64_t records = 0, sum = 0;
        while (!failure) {
            failure = reader->next(chunk);
            if (chunk.size() == 0)
                break;
            records += chunk.size();
            sum += chunk.dosages[chunk.dosages.size() / 2];
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failure)
            state.SkipWithError(failure->problem().message().c_str());
        else if (records != vcf_records)
            state.SkipWithError("the reader gave another number of records");
        benchmark::DoNotOptimize(sum);
        // bcftools right after, so that both meet the same load.
        state.PauseTiming();
        reference = bcftools_seconds(compressed_file);
        state.ResumeTiming();
    }
    std::string label = compressed_file ? files.compressor : "plain";
    if (reference == 0.0)
        label += "; bcftools is missing or failed: the reader alone";
    state.SetLabel(label);
    state.counters["threads"] = threads;
    std::error_code ignored;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(files.file(compressed_file), ignored)) / 1e6;
    // The process's peak so far: the readings before this one's included.
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (reference > 0.0) {
        state.counters["bcftools_ms"] = reference * 1e3;
        state.counters["ratio"] = seconds / reference;
    }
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
// Plain and compressed, one thread and every CPU; the ratio to bcftools
// query of the same file.
BENCHMARK(BM_ReadVcf)->ArgNames({"compressed", "threads"})->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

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
