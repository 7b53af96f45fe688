// The whole job minus the dialogue at full capacity, against a baseline
// that only converts every number of the same files from memory.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "table/labelled_table.h"
#include "table/line_reader.h"
#include "core/work_storage.h"
#include "io/io_session.h"
#include "dialogue/unit_sink.h"

namespace {

using namespace species_scores;
namespace fs = std::filesystem;

// Full-capacity tables as a user exports them: counts and decimals with
// up to seven significant digits, blank-separated, one site a line.
struct Files {
    fs::path dir;
    fs::path species, fitted, output, species_csv, fitted_csv;

    // Both write() calls draw from the one generator, so their order matters: swapping them would
    // change the numbers in both tables.
    Files()
    {
        // The process id in the folder name keeps two runs at the same time from overwriting each
        // other's files.
        dir = fs::temp_directory_path() / ("species-scores-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        species = dir / "species.txt";
        fitted = dir / "fitted.txt";
        output = dir / "scores.txt";
        species_csv = dir / "species.csv";
        fitted_csv = dir / "fitted.csv";
        std::mt19937 rng(11);
        // Counts below 20 stay whole numbers; the others become decimals cut to eight characters.
        // For example, 20 gives 20 * 1.234567 = 24.69134, printed as 24.691340 and cut to
        // 24.69134, seven significant digits.
        write(species, species_csv, "sp", nmax, pmax, [&] {
            const int count = std::uniform_int_distribution<int>(0, 60)(rng);
            return count < 20 ? std::to_string(count) : std::to_string(count * 1.234567).substr(0, 8);
        });
        std::normal_distribution<double> score(0.0, 1.0);
        write(fitted, fitted_csv, "RDA", nmax, mmax, [&] {
            char text[32];
            std::snprintf(text, sizeof text, "%.6f", score(rng));
            return std::string(text);
        });
    }
    ~Files()
    {
        // The overload taking an error code does not throw on a failed removal, which matters in a
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The same numbers as a bare table and as R's write.csv() writes them.
    template <class Value>
    static void write(const fs::path& bare, const fs::path& csv, const char* prefix, int rows, int columns, Value value)
    {
        // Both files are filled in the same pass, because value() draws a new number at each call:
        // a second pass would give the CSV other numbers than the bare table.
        std::FILE* f = std::fopen(bare.c_str(), "w");
        std::FILE* g = std::fopen(csv.c_str(), "w");
        // The header opens with an empty quoted name for the column of site labels. With prefix sp
        // it reads "","sp1","sp2" and so on.
        std::string header = "\"\"";
        for (int c = 1; c <= columns; ++c)
            header.append(",\"").append(prefix).append(std::to_string(c)).append("\"");
        header += "\n";
        std::fwrite(header.data(), 1, header.size(), g);
        for (int r = 0; r < rows; ++r) {
            std::string line, labelled = "\"site" + std::to_string(r + 1) + "\"";
            for (int c = 0; c < columns; ++c) {
                const std::string v = value();
                // The blank goes only between numbers, so a bare line neither starts nor ends with
                // one. In the CSV the site label comes first, so there each number takes a comma.
                if (c > 0)
                    line += ' ';
                line += v;
                labelled.append(1, ',').append(v);
            }
            line += "\n";
            labelled += "\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fwrite(labelled.data(), 1, labelled.size(), g);
        }
        std::fclose(f);
        std::fclose(g);
    }
};

Files& files()
{
    // Made at the first call and removed when the program exits. The benchmarks call this before
    // their loops, so writing the tables is never timed.
    static Files f;
    return f;
}

// Both tables, full capacity, into the work storage.
void read_tables(IoSession& io, const Files& f, WorkStorage& w)
{
    // Both units are still connected on return; the callers close them before the next pass
    // connects them again.
    io.connect(UnitTable::species_file, NameField(f.species.string()), FileStatus::old_file);
    io.connect(UnitTable::fitted_file, NameField(f.fitted.string()), FileStatus::old_file);
    // The sizes are set before the reading because read_table() is given them as the shape of each
    // table.
    w.n = nmax, w.p = pmax, w.m = mmax;
    io.read_table(UnitTable::species_file, w.mat1, nmax, w.n, w.p);
    io.read_table(UnitTable::fitted_file, w.mat2, nmax, w.n, w.m);
}

// (a) Both tables through the program's reader, the computing, and the
// score file written.
void BM_WholeJobWithoutDialogue(benchmark::State& state)
{
    const Files& f = files();
    auto w = std::make_unique<WorkStorage>();
    UnitTable units;
    IoSession io(units);
    for (auto _ : state) {
        state.PauseTiming(); // the last iteration's score file is not part of the job
        // The score file is connected below as a new file, so the one left by the previous pass
        // has to go first.
        fs::remove(f.output);
        state.ResumeTiming();
        read_tables(io, f, *w);
        io.connect(UnitTable::score_file, NameField(f.output.string()), FileStatus::new_file);
        UnitSink console = console_sink(io);
        ScoreFileOnUnit score_file(io, Layout::eight_per_line);
        run_job(*w, Source::rda, &console, score_file);
        // Closing counts as part of the job, and it lets the next pass connect the same three
        // units again.
        io.close(UnitTable::species_file);
        io.close(UnitTable::fitted_file);
        io.close(UnitTable::score_file);
    }
}

// Part of (a): the reading of both tables alone.
void BM_ReadTablesOnly(benchmark::State& state)
{
    // The median of this benchmark is what main() divides the labelled CSV reading by.
    const Files& f = files();
    auto w = std::make_unique<WorkStorage>();
    UnitTable units;
    IoSession io(units);
    for (auto _ : state) {
        read_tables(io, f, *w);
        io.close(UnitTable::species_file);
        io.close(UnitTable::fitted_file);
        benchmark::DoNotOptimize(w->mat1);
    }
}

// The same numbers as labelled CSV, read as the command line reads them.
void BM_ReadLabelledCsv(benchmark::State& state)
{
    const Files& f = files();
    auto w = std::make_unique<WorkStorage>();
    // The numbers go to the same arrays that the dialogue's reading fills, with the full capacity
    // as the room allowed.
    const NumberDestination species_room{w->mat1, nmax, nmax, pmax};
    const NumberDestination fitted_room{w->mat2, nmax, nmax, mmax};
    for (auto _ : state) {
        // New tables for each pass, so no labels are carried over from the reading before.
        LabelledTable species, fitted;
        // The tuples hold pointers to the room and the table, so the loop body fills the two
        // tables declared above and not copies of them.
        for (const auto& [path, room, table] : {std::tuple{f.species_csv, &species_room, &species},
                                                 std::tuple{f.fitted_csv, &fitted_room, &fitted}}) {
            std::FILE* stream = std::fopen(path.c_str(), "rb");
            LineReader lines(stream);
            // A result that tests true means the table was refused. The stream is still closed
            // after that.
            if (read_labelled_table(lines, path.string(), TableSettings{}, *room, *table))
                state.SkipWithError("table refused");
            std::fclose(stream);
        }
        benchmark::DoNotOptimize(w->mat1);
    }
}

std::string slurp(const fs::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string text(fs::file_size(path), '\0');
    // The buffer has the size the file system reports; the text is then cut to the bytes that were
    // really read.
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    text.resize(got);
    return text;
}

// (b) The same bytes read into memory and every number converted.
void BM_BaselineFromChars(benchmark::State& state)
{
    const Files& f = files();
    for (auto _ : state) {
        double total = 0.0;
        std::size_t numbers = 0;
        for (const fs::path& path : {f.species, f.fitted}) {
            const std::string text = slurp(path);
            const char* p = text.data();
            const char* end = p + text.size();
            while (p < end) {
                // std::from_chars does not skip leading white space, so the separators are passed
                // over here first.
                while (p < end && (*p == ' ' || *p == '\n'))
                    ++p;
                double v;
                const auto r = std::from_chars(p, end, v);
                // Nothing was converted: either the text is used up after its last newline, or
                // something other than a number follows. Without this break the loop would stay at
                // the same place for ever.
                if (r.ptr == p)
                    break;
                total += v;
                ++numbers;
                // The conversion stops at the first character after the number, which is where the
                // next round goes on. In "3 17" it stops at the blank, and the next round skips
                // that and reads 17.
                p = r.ptr;
            }
        }
        // Using the sum keeps the compiler from dropping the conversions.
        benchmark::DoNotOptimize(total);
        state.counters["numbers"] = static_cast<double>(numbers);
    }
}

// The library computes a median only over repetitions, and main() needs it for its ratios. All
// four benchmarks share the unit and the repetitions, so their medians can be divided by each
// other.
BENCHMARK(BM_WholeJobWithoutDialogue)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadTablesOnly)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadLabelledCsv)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineFromChars)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

// Prints the ratio a/b of the medians after the usual report.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Picks the medians out of the results on their way to the console and passes each batch on,
    // so the usual report is still printed.
    struct Medians : benchmark::ConsoleReporter {
        // Zero stands for a benchmark that gave no median, for instance one left out by a filter
        // on the command line.
        double whole = 0, baseline = 0, dialogue_read = 0, csv_read = 0;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs) {
                if (r.aggregate_name != "median")
                    continue;
                // function_name is the bare name, without the suffixes for minimum time and
                // repetitions that the full run name carries.
                if (r.run_name.function_name == "BM_WholeJobWithoutDialogue")
                    whole = r.GetAdjustedRealTime();
                if (r.run_name.function_name == "BM_BaselineFromChars")
                    baseline = r.GetAdjustedRealTime();
                if (r.run_name.function_name == "BM_ReadTablesOnly")
                    dialogue_read = r.GetAdjustedRealTime();
                if (r.run_name.function_name == "BM_ReadLabelledCsv")
                    csv_read = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed only when both medians were seen, which also avoids a division by zero. Medians of
    // 12 ms and 4 ms would print 3.00.
    if (reporter.whole > 0 && reporter.baseline > 0)
        std::printf("ratio whole job / baseline (medians): %.2f\n", reporter.whole / reporter.baseline);
    // Above 1, the labelled CSV takes longer to read than the bare tables do.
    if (reporter.dialogue_read > 0 && reporter.csv_read > 0)
        std::printf("ratio labelled CSV reading / dialogue reading (medians): %.2f\n",
                    reporter.csv_read / reporter.dialogue_read);
    benchmark::Shutdown();
    return 0;
}
