// The numerical core at full capacity: correl blocked against the plain
// triple loop, side by side, with the standardization and the scaling.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "core/correl.h"
#include "system/parallel.h"
#include "core/scaling.h"
#include "core/standardize.h"
#include "core/work_storage.h"

namespace {

using namespace species_scores;

// The seed is fixed, so each benchmark that calls this starts from the same numbers. The tables
// come back already standardized, which leaves the correl loops below timing the products alone.
std::unique_ptr<WorkStorage> full_capacity()
{
    auto w = std::make_unique<WorkStorage>();
    w->n = nmax, w->p = pmax, w->m = mmax;
    std::mt19937 rng(7);
    std::normal_distribution<double> d(5.0, 2.0);
    // The braces widen nmax before the multiplication, so the element count is worked out in
    // std::size_t and not in int.
    for (std::size_t i = 0; i < std::size_t{nmax} * pmax; ++i)
        w->mat1[i] = d(rng);
    for (std::size_t i = 0; i < std::size_t{nmax} * mmax; ++i)
        w->mat2[i] = d(rng);
    standardize(*w);
    return w;
}

void BM_CorrelPlainLoop(benchmark::State& state)
{
    auto w = full_capacity();
    for (auto _ : state) {
        correl_plain(correl_operands(*w));
        // Marks the result as used, so the compiler cannot drop the work whose output nobody
        // reads.
        benchmark::DoNotOptimize(w->corr);
    }
    // One item is one of the n p m products, so the items per second here and in BM_Correl compare
    // directly.
    state.SetItemsProcessed(state.iterations() * std::int64_t{nmax} * pmax * mmax);
}

void BM_Correl(benchmark::State& state)
{
    auto w = full_capacity();
    for (auto _ : state) {
        correl(correl_operands(*w));
        benchmark::DoNotOptimize(w->corr);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{nmax} * pmax * mmax);
}

// The full-capacity correl on 1..8 threads: where threads start to pay.
void BM_CorrelThreads(benchmark::State& state)
{
    auto w = full_capacity();
    const auto threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        correl(correl_operands(*w), threads);
        benchmark::DoNotOptimize(w->corr);
    }
    // threads_for() gets the same product count and the requested threads. The division is done in
    // integers before the cast, so a remainder is dropped.
    state.counters["products_per_thread"] =
        static_cast<double>(std::int64_t{nmax} * pmax * mmax / threads_for(std::int64_t{nmax} * pmax * mmax, threads,
                                                                           least_products_per_thread));
}

void BM_Standardize(benchmark::State& state)
{
    auto w = full_capacity();
    for (auto _ : state) {
        standardize(*w);
        benchmark::DoNotOptimize(w->mat1);
    }
}

void BM_Scaling(benchmark::State& state)
{
    auto w = full_capacity();
    // Run once ahead of the loop: the scaling needs correlations to work on, and their cost stays
    // out of its time.
    correl(correl_operands(*w));
    const auto isrc = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        scale_scores(*w, static_cast<Source>(isrc));
        benchmark::DoNotOptimize(w->corr);
    }
}

BENCHMARK(BM_CorrelPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Correl)->Unit(benchmark::kMillisecond);
// Each Arg is a separate run and reaches the function as state.range(0).
BENCHMARK(BM_CorrelThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Standardize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scaling)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
