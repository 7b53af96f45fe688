// The table reader on the plain run (species-scores -s spe.txt -f fit.txt
// --source rda -o out) of 4000 sites x 10000 species x 100 fitted columns,
// blank-separated numbers such as 12.3456, on one thread and on all,
// beside the reading's floor: the same files mapped into memory and each
// field converted by the exact short road, nothing else computed. Then
// the reading's peak resident memory, in a child process of its own, on
// two wide tables whose files are 4 times apart in size.
//
//   species_scores_reading_bench                        the benchmark
//   species_scores_reading_bench --read-peak FILE J     (the child) read FILE
//                                                       on J threads, print
//                                                       the peak and the storage
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "io/exact_decimal.h"
#include "system/available_cpus.h"
#include "table/chunked_table.h"

namespace {

namespace fs = std::filesystem;

constexpr int sites = 4000, species_columns = 10000, columns = 100;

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
    fs::path species = scratch_dir() / "spe.txt", fitted = scratch_dir() / "fit.txt";
    Tables()
    {
        fs::create_directories(scratch_dir());
        write_table(species, sites, species_columns, 4, 100.0, false, 3);
        write_table(fitted, sites, columns, 6, 3.0, true, 5);
    }
};

const Tables& tables()
{
    static Tables t;
    return t;
}

// Threads 0: as many as the process may use.
int threads_of(const benchmark::State& state, std::size_t arg = 0)
{
    return state.range(arg) > 0 ? static_cast<int>(state.range(arg)) : static_cast<int>(species_scores::available_cpus());
}

void BM_PlainRun(benchmark::State& state)
{
    const Tables& t = tables();
    const std::string output = (scratch_dir() / "out").string();
    const std::string threads = std::to_string(threads_of(state));
    const char* argv[] = {"species-scores", "-s", t.species.c_str(), "-f", t.fitted.c_str(), "--source", "rda",
                          "-o", output.c_str(), "--force", "-j", threads.c_str()};
    for (auto _ : state)
        if (species_scores::run_command_line(static_cast<int>(std::size(argv)), argv) != 0)
            state.SkipWithError("the run failed");
    state.counters["threads"] = std::stod(threads);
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
};

// Every field of [p, end) converted by the exact short road (the fields
// are all plain decimals short enough for it), summed so that none is
// left out.
double convert_fields(const char* p, const char* end, std::size_t& count)
{
    double total = 0.0;
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\n'))
            ++p;
        if (p == end)
            break;
        const bool negative = *p == '-';
        p += negative ? 1 : 0;
        std::uint64_t mantissa = 0;
        std::int64_t exponent = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        if (p < end && *p == '.') {
            const char* const point = ++p;
            for (; p < end && *p >= '0' && *p <= '9'; ++p)
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            exponent = point - p;
        }
        total += species_scores::exact_decimal(negative, mantissa, exponent);
        ++count;
    }
    return total;
}

// The floor of the reading: both files mapped and converted, on the
// threads the run has, each taking a stretch that starts at a line start.
void BM_ReadingFloor(benchmark::State& state)
{
    const Tables& t = tables();
    const int threads = threads_of(state);
    std::size_t numbers = 0;
    for (auto _ : state) {
        numbers = 0;
        for (const fs::path& path : {t.species, t.fitted}) {
            const Mapped file(path);
            std::vector<double> totals(static_cast<std::size_t>(threads));
            std::vector<std::size_t> counts(static_cast<std::size_t>(threads));
            auto line_start = [&](std::size_t at) {
                if (at == 0 || at >= file.size)
                    return std::min(at, file.size);
                const void* nl = std::memchr(file.data + at - 1, '\n', file.size - at + 1);
                return nl == nullptr ? file.size : static_cast<std::size_t>(static_cast<const char*>(nl) - file.data) + 1;
            };
            std::vector<std::thread> workers;
            for (int i = 0; i < threads; ++i)
                workers.emplace_back([&, i] {
                    const auto k = static_cast<std::size_t>(i);
                    const std::size_t begin = line_start(file.size * k / static_cast<std::size_t>(threads));
                    const std::size_t end = line_start(file.size * (k + 1) / static_cast<std::size_t>(threads));
                    totals[k] = convert_fields(file.data + begin, file.data + end, counts[k]);
                });
            for (std::thread& w : workers)
                w.join();
            for (std::size_t i = 0; i < counts.size(); ++i) {
                benchmark::DoNotOptimize(totals[i]);
                numbers += counts[i];
            }
        }
    }
    state.counters["threads"] = threads;
    state.counters["numbers"] = static_cast<double>(numbers);
}

// Each field of the row-major rows [first, last) of the mapped file into
// `to`, `cols` a row, by the exact short road.
void convert_rows(const Mapped& file, const std::vector<std::size_t>& starts, std::size_t first, std::size_t last,
                  std::size_t cols, double* to)
{
    for (std::size_t r = first; r < last; ++r) {
        const char* p = file.data + starts[r];
        double* row = to + r * cols;
        for (std::size_t c = 0; c < cols; ++c) {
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
            row[c] = species_scores::exact_decimal(negative, mantissa, exponent);
        }
    }
}

// A straightforward program of the same job: both files mapped and
// converted by the short road into row-major tables on the threads, each
// column centred and scaled, and every species' correlation with every
// fitted column as a sum over sites; no table rules, no output.
void BM_Straightforward(benchmark::State& state)
{
    const Tables& t = tables();
    const int threads = threads_of(state);
    const auto n = static_cast<std::size_t>(sites), p = static_cast<std::size_t>(species_columns),
               m = static_cast<std::size_t>(columns);
    auto parallel = [&](std::size_t count, auto body) {
        std::vector<std::thread> workers;
        const auto parts = static_cast<std::size_t>(threads);
        for (std::size_t i = 0; i < parts; ++i)
            workers.emplace_back([&, i] { body(count * i / parts, count * (i + 1) / parts); });
        for (std::thread& w : workers)
            w.join();
    };
    double checksum = 0.0;
    for (auto _ : state) {
        std::vector<double> y(n * p), z(n * m);
        for (const auto& [path, table, cols] : {std::tuple{&t.species, &y, p}, std::tuple{&t.fitted, &z, m}}) {
            const Mapped file(*path);
            std::vector<std::size_t> starts{0};
            for (const char* q = file.data; starts.size() < n;) {
                q = static_cast<const char*>(std::memchr(q, '\n', file.size - static_cast<std::size_t>(q - file.data))) + 1;
                starts.push_back(static_cast<std::size_t>(q - file.data));
            }
            parallel(n, [&](std::size_t a, std::size_t b) { convert_rows(file, starts, a, b, cols, table->data()); });
        }
        // Centred and scaled to unit sums of squares, column by column.
        auto standardize = [&](std::vector<double>& x, std::size_t cols) {
            parallel(cols, [&](std::size_t a, std::size_t b) {
                for (std::size_t c = a; c < b; ++c) {
                    double sum = 0.0, ss = 0.0;
                    for (std::size_t i = 0; i < n; ++i)
                        sum += x[i * cols + c];
                    const double mean = sum / static_cast<double>(n);
                    for (std::size_t i = 0; i < n; ++i)
                        ss += (x[i * cols + c] - mean) * (x[i * cols + c] - mean);
                    const double scale = 1.0 / std::sqrt(ss);
                    for (std::size_t i = 0; i < n; ++i)
                        x[i * cols + c] = (x[i * cols + c] - mean) * scale;
                }
            });
        };
        standardize(y, p);
        standardize(z, m);
        std::vector<double> r(m * p, 0.0);
        parallel(p, [&](std::size_t a, std::size_t b) {
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < m; ++k) {
                    const double zk = z[i * m + k];
                    double* out = r.data() + k * p;
                    const double* row = y.data() + i * p;
                    for (std::size_t j = a; j < b; ++j)
                        out[j] += zk * row[j];
                }
        });
        checksum = r[0] + r[m * p - 1];
        benchmark::DoNotOptimize(checksum);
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

BENCHMARK(BM_PlainRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ReadingFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Straightforward)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ReadingPeak)->Args({250000, 0})->Args({1000000, 0})->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--read-peak") == 0)
        return read_peak(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    struct Medians : benchmark::ConsoleReporter {
        double run[2] = {0, 0}, floor[2] = {0, 0}, plain[2] = {0, 0}; // one thread, all
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs) {
                if (r.aggregate_name != "median")
                    continue;
                const int all = r.run_name.args == "0" ? 1 : 0;
                if (r.run_name.function_name == "BM_PlainRun")
                    run[all] = r.GetAdjustedRealTime();
                if (r.run_name.function_name == "BM_ReadingFloor")
                    floor[all] = r.GetAdjustedRealTime();
                if (r.run_name.function_name == "BM_Straightforward")
                    plain[all] = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("CPUs this process may use: %d\n", species_scores::available_cpus());
    for (int all = 0; all < 2; ++all)
        if (reporter.run[all] > 0 && reporter.floor[all] > 0)
            std::printf("%s: the plain run %.0f ms, the reading's floor %.0f ms, ratio %.2f\n",
                        all ? "all threads" : "one thread", reporter.run[all], reporter.floor[all],
                        reporter.run[all] / reporter.floor[all]);
    for (int all = 0; all < 2; ++all)
        if (reporter.run[all] > 0 && reporter.plain[all] > 0)
            std::printf("%s: the plain run %.0f ms, a straightforward program of the same job %.0f ms, ratio %.2f\n",
                        all ? "all threads" : "one thread", reporter.run[all], reporter.plain[all],
                        reporter.run[all] / reporter.plain[all]);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch_dir(), ignored);
    return 0;
}
