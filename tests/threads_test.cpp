// Threads never change a result: the computing in-process on problems big
// enough to be split, and the command line's output files, byte for byte,
// for several thread counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <new>
#include <stdexcept>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sched.h>

#include "system/available_cpus.h"
#include "core/correl.h"
#include "system/parallel.h"
#include "core/standardize.h"
#include "core/work_storage.h"
#include "support/program.h"

namespace {

using namespace species_scores;
using namespace test_support;

// A problem of n x p species values and n x m fitted site scores, with a
// few columns without spread.
std::unique_ptr<WorkStorage> problem(std::int32_t n, std::int32_t p, std::int32_t m, unsigned seed)
{
    auto w = std::make_unique<WorkStorage>(n, p, m);
    w->n = n, w->p = p, w->m = m;
    // The same seed and sizes give the same values on each call, so a test can build the problem
    // afresh for each thread count and still start from identical input.
    std::mt19937 rng(seed);
    std::gamma_distribution<double> abundance(0.6, 4.0);
    std::normal_distribution<double> score(0.0, 1.3);
    // Indices run from 1, so columns 17, 34 and so on hold the constant 2.5 and take no draw from
    // the generator; with p = 2103 that is 123 columns.
    for (std::int32_t j = 1; j <= p; ++j)
        for (std::int32_t i = 1; i <= n; ++i)
            w->mat1[at(i, j, n)] = j % 17 == 0 ? 2.5 : abundance(rng);
    for (std::int32_t k = 1; k <= m; ++k)
        for (std::int32_t i = 1; i <= n; ++i)
            w->mat2[at(i, k, n)] = score(rng);
    return w;
}

bool same_bits(const double* a, const double* b, std::size_t count)
{
    // Stricter than ==: 0.0 and -0.0 differ here, while NaNs of the same bits agree. The count is
    // in doubles, not bytes.
    return std::memcmp(a, b, count * sizeof(double)) == 0;
}

TEST(Threads, StandardizationAndCorrelGiveTheSameBits)
{
    // Large enough that each stage is split over several threads.
    const std::int32_t n = 2100, p = 2103, m = 67;
    // Guards the test itself: if the thresholds grow past these sizes, it fails here instead of
    // passing without the work being split. Here n * p is 4,416,300 and n * p * m is 295,892,100,
    // multiplied in 64 bits so that larger sizes cannot overflow.
    ASSERT_GE(std::int64_t{n} * p, 4 * least_values_per_thread);
    ASSERT_GE(std::int64_t{n} * p * m, 8 * least_products_per_thread);
    auto one = problem(n, p, m, 5);
    // The one-thread results are the reference; correl follows standardize on the same storage, as
    // it does in the loop below.
    standardize(*one, 1);
    correl(correl_operands(*one), 1);
    for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        auto w = problem(n, p, m, 5);
        standardize(*w, threads);
        // The braces accept n because it is a constant whose value fits; a run-time std::int32_t
        // would be a narrowing error.
        EXPECT_TRUE(same_bits(w->mat1, one->mat1, std::size_t{n} * p));
        EXPECT_TRUE(same_bits(w->mat2, one->mat2, std::size_t{n} * m));
        EXPECT_TRUE(same_bits(w->sy, one->sy, p));
        EXPECT_TRUE(same_bits(w->ybar, one->ybar, p));
        EXPECT_TRUE(same_bits(w->sz, one->sz, m));
        EXPECT_TRUE(same_bits(&w->sstot, &one->sstot, 1));
        correl(correl_operands(*w), threads);
        EXPECT_TRUE(same_bits(w->corr, one->corr, std::size_t{p} * m));
    }
}

// A labelled CSV table of r x c values written as users write them.
std::string table(int rows, int cols, unsigned seed, const char* prefix)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-2.0, 40.0);
    std::string text = "\"\"";
    for (int c = 1; c <= cols; ++c)
        text.append(",\"").append(prefix).append(std::to_string(c)).append("\"");
    text += '\n';
    char cell[32];
    for (int r = 1; r <= rows; ++r) {
        text.append("\"site").append(std::to_string(r)).append("\"");
        for (int c = 1; c <= cols; ++c) {
            // Every third column gets seven significant digits, the others four decimals. Values
            // lie between -2 and 40, so even an exponent form fits the 32 bytes.
            std::snprintf(cell, sizeof cell, c % 3 ? ",%.4f" : ",%.7g", value(rng));
            text += cell;
        }
        text += '\n';
    }
    return text;
}

TEST(Threads, OutputFilesAreTheSameForAnyThreadCount)
{
    const struct {
        int n, p, m;
    } sizes[] = {{13, 7, 3}, {2, 1, 1}, {31, 19, 5}, {101, 53, 9}, {900, 1000, 80}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.n) + " x " + std::to_string(s.p) + " x " + std::to_string(s.m));
        ScratchDir dir;
        dir.write("species.csv", table(s.n, s.p, 7, "sp"));
        dir.write("fitted.csv", table(s.n, s.m, 9, "RDA"));
        for (const char* format : {"csv", "fixed"}) {
            std::string first;
            for (const int threads : {1, 2, 3, 8}) {
                SCOPED_TRACE(std::string(format) + ", threads " + std::to_string(threads));
                // A name for each format and count, such as out-csv8, so no run can read back
                // another's output.
                const std::string out = std::string("out-") + format + std::to_string(threads);
                const RunResult run = run_cli(dir, {"-s", "species.csv", "-f", "fitted.csv", "--source", "canoco4",
                                                    "-o", out, "--format", format, "-j", std::to_string(threads)});
                ASSERT_EQ(run.exit_code, 0) << run.err;
                const std::string text = dir.read(out);
                // One thread has to come first in the list, since its text is what the later
                // counts are compared with.
                if (threads == 1)
                    first = text;
                EXPECT_TRUE(text == first) << "differs from one thread's";
                // Without this, runs that all wrote nothing would count as equal.
                EXPECT_FALSE(text.empty());
            }
        }
    }
}

// The default thread count follows the affinity mask.
// A task that throws, on whichever thread, hands its exception to the
// caller once every thread has stopped; on one thread no later task runs.
TEST(Threads, ATasksExceptionReachesTheCaller)
{
    for (const int threads : {1, 2, 8}) {
        std::atomic<int> ran{0};
        try {
            run_tasks(10000, threads, [&](std::int64_t i) {
                ++ran;
                if (i == 37)
                    throw std::bad_alloc();
            });
            ADD_FAILURE() << "no exception on " << threads << " threads";
        } catch (const std::bad_alloc&) {
        }
        // The count is read once run_tasks has thrown, then again after 20 ms; a thread still
        // taking tasks would raise it in between.
        const int at_return = ran.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ran.load(), at_return) << "a task ran after the exception reached the caller";
        // On one thread tasks 0 to 37 run in order, which makes 38. With more threads the count
        // depends on scheduling, so it is not checked.
        if (threads == 1) {
            EXPECT_EQ(at_return, 38);
        }
    }
    // The piece starting at 0 never throws, so this passes only if the range is really split and a
    // later piece's exception is carried back.
    EXPECT_THROW(split_range(100, 4, 1, [](std::int64_t first, std::int64_t) {
                     if (first > 0)
                         throw std::runtime_error("a later piece");
                 }),
                 std::runtime_error);
}

TEST(Threads, DefaultCountIsTheCpusOfTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_GE(species_scores::available_cpus(), 1);
    // An upper bound only, as the mask may allow more CPUs than are reported.
    EXPECT_LE(species_scores::available_cpus(), CPU_COUNT(&all));
    std::size_t first = 0;
    // Ends because a thread's mask holds at least one CPU; for a mask of CPUs 2 and 3, first
    // becomes 2.
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // Kept in a variable so that the full mask is restored before the check, and later tests in
    // this process are not left on one CPU.
    const int cpus = species_scores::available_cpus();
    ::sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(cpus, 1);
}

} // namespace
