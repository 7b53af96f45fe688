// The table reader on the plain run (species-scores -s spe.txt -f fit.txt
// --source rda -o out) of 4000 sites x 10000 species x 100 fitted columns
// and of 500 x 500 x 100, blank-separated numbers such as 12.3456, on one
// thread and on all, each beside a baseline of the same job: a
// straightforward program that maps the files, converts each field by the
// exact short road into row-major tables, standardizes the columns and
// computes the same correlations with a register-blocked kernel on the
// same threads, with none of the table rules and no output. Then the
// reading alone (both tables surveyed and read, as the command line reads
// them) beside its floor: the same files mapped into memory and each
// field converted by the exact short road, nothing else computed. Last,
// the reading's peak resident memory, in a child process of its own, on
// two wide tables whose files are 4 times apart in size. Repetitions of
// the benchmarks alternate (random interleaving, unless the command line
// says otherwise); the ratios printed at the end are of their medians.
//
//   species_scores_reading_bench                        the benchmark
//   species_scores_reading_bench --read-peak FILE J     (the child) read FILE
//                                                       on J threads, print
//                                                       the peak and the storage
#include <benchmark/benchmark.h>

#include <barrier>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "io/exact_decimal.h"
#include "system/available_cpus.h"
#include "system/cpu_kernel.h"
#include "table/chunked_table.h"

namespace {

namespace fs = std::filesystem;

// The two sizes of the plain run: sites, species, fitted columns.
struct Size {
    int sites, species, columns;
};
constexpr Size sizes[] = {{4000, 10000, 100}, {500, 500, 100}};

fs::path scratch_dir()
{
    static const fs::path dir = fs::temp_directory_path() / ("species-scores-reading-" + std::to_string(::getpid()));
    return dir;
}

// Blank-separated, one site a line: decimals with `decimals` digits after
// the point, from 0 to `scale` (from -scale when signed).
void write_table(const fs::path& path, int rows, int cols, int decimals, double scale, bool signed_values,
                 unsigned seed)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(signed_values ? -scale : 0.0, scale);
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

// A wide table of one-digit counts: two bytes a value.
void write_counts(const fs::path& path, int rows, int cols)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::string line(static_cast<std::size_t>(cols) * 2, ' ');
    std::uint32_t state = 7;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            state = state * 1664525u + 1013904223u;
            line[static_cast<std::size_t>(c) * 2] = static_cast<char>('0' + (state >> 24) % 10);
        }
        line.back() = '\n';
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

struct Tables {
    Size size;
    fs::path species, fitted;
    explicit Tables(std::size_t which) : size(sizes[which])
    {
        const std::string stem = std::to_string(size.sites) + "x" + std::to_string(size.species);
        species = scratch_dir() / ("spe-" + stem + ".txt");
        fitted = scratch_dir() / ("fit-" + stem + ".txt");
        fs::create_directories(scratch_dir());
        write_table(species, size.sites, size.species, 4, 100.0, false, 3);
        write_table(fitted, size.sites, size.columns, 6, 3.0, true, 5);
    }
};

// The tables of sizes[which], written at the first call.
const Tables& tables(std::int64_t which)
{
    static std::unique_ptr<Tables> made[std::size(sizes)];
    auto& t = made[static_cast<std::size_t>(which)];
    if (!t)
        t = std::make_unique<Tables>(static_cast<std::size_t>(which));
    return *t;
}

// Threads 0: as many as the process may use.
int threads_of(const benchmark::State& state, std::size_t arg)
{
    return state.range(arg) > 0 ? static_cast<int>(state.range(arg)) : static_cast<int>(species_scores::available_cpus());
}

// Arguments: the size, the threads.
void BM_PlainRun(benchmark::State& state)
{
    const Tables& t = tables(state.range(0));
    const std::string output = (scratch_dir() / "out").string();
    const std::string threads = std::to_string(threads_of(state, 1));
    const char* argv[] = {"species-scores", "-s", t.species.c_str(), "-f", t.fitted.c_str(), "--source", "rda",
                          "-o", output.c_str(), "--force", "-j", threads.c_str()};
    for (auto _ : state)
        if (species_scores::run_command_line(static_cast<int>(std::size(argv)), argv) != 0)
            state.SkipWithError("the run failed");
    state.counters["threads"] = std::stod(threads);
}

// Argument: the threads. Both tables of the large size surveyed and read
// into storage of their size, as the command line reads them.
void BM_Reading(benchmark::State& state)
{
    const Tables& t = tables(0);
    const int threads = threads_of(state, 0);
    for (auto _ : state) {
        for (const fs::path& path : {t.species, t.fitted}) {
            species_scores::ChunkedTable table;
            if (table.survey(path.string(), path.string(), species_scores::TableSettings{},
                             species_scores::ReadPlan{threads})) {
                state.SkipWithError("the survey failed");
                return;
            }
            const std::size_t cells = static_cast<std::size_t>(table.rows()) * static_cast<std::size_t>(table.columns());
            const std::unique_ptr<double[]> storage(new double[cells]);
            species_scores::LabelledTable read;
            if (table.read(storage.get(), table.rows(), read))
                state.SkipWithError("the reading failed");
            benchmark::DoNotOptimize(storage[cells - 1]);
        }
    }
    state.counters["threads"] = threads;
}

// A file mapped whole into memory.
struct Mapped {
    const char* data = nullptr;
    std::size_t size = 0;
    explicit Mapped(const fs::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat st {};
        ::fstat(fd, &st);
        size = static_cast<std::size_t>(st.st_size);
        data = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
        ::close(fd);
    }
    ~Mapped() { ::munmap(const_cast<char*>(data), size); }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    // The start of the first line at or after `at`.
    std::size_t line_start(std::size_t at) const
    {
        if (at == 0 || at >= size)
            return std::min(at, size);
        const void* nl = std::memchr(data + at - 1, '\n', size - at + 1);
        return nl == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
    }
};

// Runs body(part, first, last) over [0, count) cut into `threads` nearly
// equal parts, each on a thread of its own, all at once.
template <class Body>
void in_parts(std::size_t count, int threads, Body body)
{
    const auto parts = static_cast<std::size_t>(threads);
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < parts; ++i)
        workers.emplace_back([&, i] { body(i, count * i / parts, count * (i + 1) / parts); });
    body(std::size_t{0}, std::size_t{0}, count / parts);
    for (std::thread& w : workers)
        w.join();
}

// The plain decimal at p, after the blanks before it, by the exact short
// road (every field of these tables is short enough for it): the position
// after it.
inline const char* convert_field(const char* p, double& value)
{
    while (*p == ' ')
        ++p;
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    std::int64_t exponent = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    if (*p == '.') {
        const char* const point = ++p;
        for (; *p >= '0' && *p <= '9'; ++p)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        exponent = point - p;
    }
    value = species_scores::exact_decimal(negative, mantissa, exponent);
    return p;
}

// Every field of [p, end) converted, summed so that none is left out;
// the count kept in a register, not in memory that the threads share.
double convert_fields(const char* p, const char* end, std::size_t& count)
{
    double total = 0.0;
    std::size_t fields = 0;
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\n'))
            ++p;
        if (p == end)
            break;
        double value;
        p = convert_field(p, value);
        total += value;
        ++fields;
    }
    count = fields;
    return total;
}

// The floor of the reading: both files mapped and converted, on the
// threads the run has, each taking a stretch that starts at a line start.
void BM_ReadingFloor(benchmark::State& state)
{
    const Tables& t = tables(0);
    const int threads = threads_of(state, 0);
    std::size_t numbers = 0;
    for (auto _ : state) {
        numbers = 0;
        for (const fs::path& path : {t.species, t.fitted}) {
            const Mapped file(path);
            std::vector<double> totals(static_cast<std::size_t>(threads));
            std::vector<std::size_t> counts(static_cast<std::size_t>(threads));
            in_parts(file.size, threads, [&](std::size_t k, std::size_t a, std::size_t b) {
                const std::size_t begin = file.line_start(a), end = file.line_start(b);
                totals[k] = convert_fields(file.data + begin, file.data + end, counts[k]);
            });
            for (std::size_t i = 0; i < counts.size(); ++i) {
                benchmark::DoNotOptimize(totals[i]);
                numbers += counts[i];
            }
        }
    }
    state.counters["threads"] = threads;
    state.counters["numbers"] = static_cast<double>(numbers);
}

// The baseline: a straightforward program of the plain run.

// A mapped table of plain decimals, `cols` a line, into the row-major
// `to`: each part of the file, from a line start, counts its lines, and
// once every part has counted converts them into the rows the counts
// before it leave it.
void read_rows(const Mapped& file, std::size_t cols, int threads, double* to)
{
    std::vector<std::size_t> lines_of(static_cast<std::size_t>(threads));
    std::barrier counted(threads);
    in_parts(file.size, threads, [&](std::size_t part, std::size_t a, std::size_t b) {
        const char* const begin = file.data + file.line_start(a);
        const char* const end = file.data + file.line_start(b);
        std::size_t lines = 0;
        for (const char* q = begin; q < end; ++lines)
            q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q))) + 1;
        lines_of[part] = lines;
        counted.arrive_and_wait();
        std::size_t row = 0;
        for (std::size_t k = 0; k < part; ++k)
            row += lines_of[k];
        const char* q = begin;
        for (double* out = to + row * cols; q < end; out += cols) {
            for (std::size_t c = 0; c < cols; ++c)
                q = convert_field(q, out[c]);
            while (*q != '\n')
                ++q;
            ++q;
        }
    });
}

// Each column of a row-major n x cols table centred on its mean and
// scaled by its standard deviation (the sums of squares by the one-pass
// formula, as the program has them), the columns in runs over the threads.
void standardize_rows(double* x, std::size_t n, std::size_t cols, int threads)
{
    in_parts(cols, threads, [&](std::size_t, std::size_t a, std::size_t b) {
        std::vector<double> sum(b - a, 0.0), sumsq(b - a, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            const double* row = x + i * cols + a;
            for (std::size_t c = 0; c < b - a; ++c) {
                sum[c] += row[c];
                sumsq[c] += row[c] * row[c];
            }
        }
        const auto fn = static_cast<double>(n);
        for (std::size_t c = 0; c < b - a; ++c) {
            const double ss = sumsq[c] - sum[c] * sum[c] / fn;
            const double sd = ss > 0.0 ? std::sqrt(ss / (fn - 1.0)) : 0.0;
            sum[c] /= fn;                            // the mean
            sumsq[c] = sd > 0.0 ? 1.0 / sd : 0.0; // the scale
        }
        for (std::size_t i = 0; i < n; ++i) {
            double* row = x + i * cols + a;
            for (std::size_t c = 0; c < b - a; ++c)
                row[c] = (row[c] - sum[c]) * sumsq[c];
        }
    });
}

typedef double lanes4 __attribute__((vector_size(4 * sizeof(double))));
constexpr std::size_t panel_species = 8, panel_columns = 4;

// The sums over the n sites of an 8-species panel (n rows of 8) times a
// 4-column panel (n rows of 4), in 8 vectors of 4 sums held in registers.
inline __attribute__((always_inline)) void panel_sums(const double* y, const double* z, std::size_t n,
                                                      double out[panel_species][panel_columns])
{
    lanes4 sum[2][panel_columns] = {};
    for (std::size_t i = 0; i < n; ++i) {
        lanes4 y0, y1;
        std::memcpy(&y0, y + i * panel_species, sizeof y0);
        std::memcpy(&y1, y + i * panel_species + 4, sizeof y1);
        for (std::size_t t = 0; t < panel_columns; ++t) {
            const double b = z[i * panel_columns + t];
            const lanes4 bs = {b, b, b, b};
            sum[0][t] = sum[0][t] + y0 * bs;
            sum[1][t] = sum[1][t] + y1 * bs;
        }
    }
    for (std::size_t t = 0; t < panel_columns; ++t)
        for (std::size_t s = 0; s < 4; ++s) {
            out[s][t] = sum[0][t][s];
            out[4 + s][t] = sum[1][t][s];
        }
}

// The correlations of the species panels [first, last) of the row-major
// n x p table y with every packed column panel of z, into the row-major
// p x m table r: each species panel packed (zeros past the last species)
// and met by every column panel while it stays in the cache.
struct Correlations {
    const double* y;
    const double* z_packed; // column panels of n rows of 4, zeros past the last column
    double* r;
    std::size_t n, p, m;
};

inline __attribute__((always_inline)) void species_panels(const Correlations& x, std::size_t first,
                                                          std::size_t last, double* panel)
{
    const double divisor = static_cast<double>(x.n) - 1.0;
    const std::size_t column_panels = (x.m + panel_columns - 1) / panel_columns;
    for (std::size_t q = first; q < last; ++q) {
        const std::size_t j0 = q * panel_species, width = std::min(panel_species, x.p - j0);
        for (std::size_t i = 0; i < x.n; ++i)
            for (std::size_t s = 0; s < panel_species; ++s)
                panel[i * panel_species + s] = s < width ? x.y[i * x.p + j0 + s] : 0.0;
        for (std::size_t c = 0; c < column_panels; ++c) {
            double out[panel_species][panel_columns];
            panel_sums(panel, x.z_packed + c * x.n * panel_columns, x.n, out);
            const std::size_t k0 = c * panel_columns, columns = std::min(panel_columns, x.m - k0);
            for (std::size_t s = 0; s < width; ++s)
                for (std::size_t t = 0; t < columns; ++t)
                    x.r[(j0 + s) * x.m + k0 + t] = out[s][t] / divisor;
        }
    }
}

void species_panels_baseline(const Correlations& x, std::size_t first, std::size_t last, double* panel)
{
    species_panels(x, first, last, panel);
}

SPECIES_SCORES_AVX2 void species_panels_avx2(const Correlations& x, std::size_t first, std::size_t last,
                                             double* panel)
{
    species_panels(x, first, last, panel);
}

// Every species' correlation with every fitted column, the species panels
// in runs over the threads.
void correlate(const double* y, const double* z, double* r, std::size_t n, std::size_t p, std::size_t m,
               int threads)
{
    const std::size_t column_panels = (m + panel_columns - 1) / panel_columns;
    const std::unique_ptr<double[]> z_packed(new double[column_panels * n * panel_columns]);
    for (std::size_t c = 0; c < column_panels; ++c)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t t = 0; t < panel_columns; ++t) {
                const std::size_t k = c * panel_columns + t;
                z_packed[(c * n + i) * panel_columns + t] = k < m ? z[i * m + k] : 0.0;
            }
    const Correlations x{y, z_packed.get(), r, n, p, m};
    const auto kernel =
        species_scores::cpu_kernel() == species_scores::CpuKernel::avx2 ? species_panels_avx2 : species_panels_baseline;
    in_parts((p + panel_species - 1) / panel_species, threads, [&](std::size_t, std::size_t a, std::size_t b) {
        const std::unique_ptr<double[]> panel(new double[n * panel_species]);
        kernel(x, a, b, panel.get());
    });
}

// Arguments: the size, the threads.
void BM_Baseline(benchmark::State& state)
{
    const Tables& t = tables(state.range(0));
    const int threads = threads_of(state, 1);
    const auto n = static_cast<std::size_t>(t.size.sites), p = static_cast<std::size_t>(t.size.species),
               m = static_cast<std::size_t>(t.size.columns);
    std::unique_ptr<double[]> y, z, r;
    for (auto _ : state) {
        // Fresh storage each time, as a run has.
        y.reset(new double[n * p]);
        z.reset(new double[n * m]);
        r.reset(new double[p * m]);
        {
            const Mapped species(t.species), fitted(t.fitted);
            read_rows(species, p, threads, y.get());
            read_rows(fitted, m, threads, z.get());
        }
        standardize_rows(y.get(), n, p, threads);
        standardize_rows(z.get(), n, m, threads);
        correlate(y.get(), z.get(), r.get(), n, p, m, threads);
        benchmark::DoNotOptimize(r[p * m - 1]);
    }
    // The kernel against the sums themselves, at the corners.
    for (const std::size_t j : {std::size_t{0}, p - 1})
        for (const std::size_t k : {std::size_t{0}, m - 1}) {
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                sum += y[i * p + j] * z[i * m + k];
            if (std::abs(sum / static_cast<double>(n - 1) - r[j * m + k]) > 1e-12)
                state.SkipWithError("the baseline's kernel is wrong");
        }
    state.counters["threads"] = threads;
}

// The child: the table surveyed and read into storage of its size, as the
// command line reads it; prints the peak resident memory and the storage
// in bytes.
int read_peak(const char* path, int threads)
{
    species_scores::ChunkedTable table;
    if (table.survey(path, path, species_scores::TableSettings{}, species_scores::ReadPlan{threads}))
        return 1;
    const std::size_t cells = static_cast<std::size_t>(table.rows()) * static_cast<std::size_t>(table.columns());
    std::vector<double> storage(cells);
    species_scores::LabelledTable read;
    if (table.read(storage.data(), table.rows(), read))
        return 1;
    long long peak_kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                peak_kib = std::atoll(line + 6);
        std::fclose(status);
    }
    std::printf("%lld %zu\n", peak_kib * 1024, cells * sizeof(double));
    return 0;
}

// Arguments: the species of a table of 500 sites, the threads.
void BM_ReadingPeak(benchmark::State& state)
{
    const int wide = static_cast<int>(state.range(0));
    const fs::path table = scratch_dir() / ("wide-" + std::to_string(wide) + ".txt");
    if (!fs::exists(table)) {
        fs::create_directories(scratch_dir());
        write_counts(table, 500, wide);
    }
    char self[4096];
    const ssize_t got = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (got <= 0) {
        state.SkipWithError("no /proc/self/exe");
        return;
    }
    self[got] = '\0';
    const std::string command =
        std::string(self) + " --read-peak " + table.string() + " " + std::to_string(threads_of(state, 1));
    long long peak = 0, storage = 0;
    for (auto _ : state) {
        std::FILE* child = ::popen(command.c_str(), "r");
        if (child == nullptr || std::fscanf(child, "%lld %lld", &peak, &storage) != 2)
            state.SkipWithError("the child failed");
        if (child != nullptr)
            ::pclose(child);
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(table)) / mib;
    state.counters["storage_MiB"] = static_cast<double>(storage) / mib;
    state.counters["peak_MiB"] = static_cast<double>(peak) / mib;
    state.counters["over_MiB"] = static_cast<double>(peak - storage) / mib;
    state.counters["threads"] = threads_of(state, 1);
}

// The sizes' runs and baselines, one thread and all; the reading and its
// floor on the large size.
void sizes_and_threads(benchmark::internal::Benchmark* b)
{
    for (std::int64_t size = 0; size < static_cast<std::int64_t>(std::size(sizes)); ++size)
        for (const std::int64_t threads : {1, 0})
            b->Args({size, threads});
}

BENCHMARK(BM_PlainRun)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(7)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Baseline)->Apply(sizes_and_threads)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(7)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Reading)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ReadingFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ReadingPeak)->Args({250000, 0})->Args({1000000, 0})->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--read-peak") == 0)
        return read_peak(argv[2], std::atoi(argv[3]));
    // Repetitions alternate, so that the load of a shared machine falls on
    // every benchmark alike, unless the command line settles it.
    std::vector<char*> flags(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool settled = false;
    for (int i = 1; i < argc; ++i)
        settled = settled || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    if (!settled)
        flags.insert(flags.begin() + 1, interleave);
    int count = static_cast<int>(flags.size());
    benchmark::Initialize(&count, flags.data());
    // The medians, by benchmark and arguments ("BM_PlainRun/0/1").
    struct Medians : benchmark::ConsoleReporter {
        std::map<std::string, double> median;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs)
                if (r.aggregate_name == "median")
                    median[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
        double of(const std::string& name) const
        {
            const auto found = median.find(name);
            return found == median.end() ? 0.0 : found->second;
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("CPUs this process may use: %d\n", species_scores::available_cpus());
    auto ratio = [&](const std::string& what, const std::string& first, const std::string& second,
                     const char* against) {
        const double a = reporter.of(first), b = reporter.of(second);
        if (a > 0 && b > 0)
            std::printf("%s: %.0f ms, %s %.0f ms, ratio %.2f\n", what.c_str(), a, against, b, a / b);
    };
    for (std::size_t size = 0; size < std::size(sizes); ++size)
        for (const int all : {0, 1}) {
            const std::string args = std::to_string(size) + "/" + (all ? "0" : "1");
            const Size& s = sizes[size];
            ratio("the plain run of " + std::to_string(s.sites) + " x " + std::to_string(s.species) + " x " +
                      std::to_string(s.columns) + (all ? ", all threads" : ", one thread"),
                  "BM_PlainRun/" + args, "BM_Baseline/" + args, "the baseline");
        }
    for (const int all : {0, 1}) {
        const std::string args = all ? "0" : "1";
        ratio(std::string("the reading of 4000 x 10000 x 100") + (all ? ", all threads" : ", one thread"),
              "BM_Reading/" + args, "BM_ReadingFloor/" + args, "its floor");
    }
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch_dir(), ignored);
    return 0;
}
