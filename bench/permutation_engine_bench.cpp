// The permutation-test engine on its own, on tables made here: 999
// permutations of 4000 sites x 10000 species x 10 variables by model and
// by margin (the margin test should cost little more than the model's),
// by the route the sizes choose and by the product; of 500 sites x 200000
// species x 5 variables by model, where the species far outnumber the
// sites, against a plain implementation of the same test through the
// sites' cross-products written below; and the product's kernel on one
// thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "rda/householder_qr.h"
#include "rda/permutation_anova.h"
#include "rda/permutation_stream.h"
#include "system/available_cpus.h"
#include "system/parallel.h"

namespace {

using namespace species_scores;

struct Tables {
    std::int32_t n = 0, p = 0, q = 0;
    std::vector<double> y, x; // column by column; x centred
};

Tables make_tables(std::int32_t n, std::int32_t p, std::int32_t q)
{
    Tables t{n, p, q, std::vector<double>(static_cast<std::size_t>(n) * static_cast<std::size_t>(p)),
             std::vector<double>(static_cast<std::size_t>(n) * static_cast<std::size_t>(q))};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> value(0.0, 100.0), env(-3.0, 3.0);
    for (double& v : t.y)
        v = value(rng);
    for (std::int32_t c = 0; c < q; ++c) {
        double* column = t.x.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
        double sum = 0.0;
        for (std::int32_t s = 0; s < n; ++s)
            sum += column[s] = env(rng);
        for (std::int32_t s = 0; s < n; ++s)
            column[s] -= sum / n;
    }
    return t;
}

PermutationTestInput input_for(const Tables& t, TestBy by)
{
    PermutationTestInput in;
    in.y = t.y.data();
    in.ld = t.n;
    in.n = t.n, in.p = t.p;
    in.centred_x = &t.x;
    for (std::int32_t c = 0; c < t.q; ++c) {
        in.used.push_back(c);
        TestTerm term;
        term.name = "x";
        term.name += std::to_string(c + 1);
        term.columns = {c};
        in.terms.push_back(std::move(term));
    }
    in.by = by;
    return in;
}

void run_engine(benchmark::State& state, const Tables& t, TestBy by, int threads = available_cpus(),
                std::int64_t count = 999, TestRoute route = TestRoute::by_size)
{
    PermutationTestInput in = input_for(t, by);
    in.route = route;
    Permutations permutations;
    permutations.count = count;
    for (auto _ : state) {
        const auto result = permutation_test(in, permutations, threads);
        if (!std::holds_alternative<PermutationTestResult>(result))
            state.SkipWithError("no test");
        benchmark::DoNotOptimize(result);
    }
    state.counters["threads"] = threads;
}

const Tables& large()
{
    static const Tables t = make_tables(4000, 10000, 10);
    return t;
}
const Tables& wide()
{
    static const Tables t = make_tables(500, 200000, 5);
    return t;
}

void BM_LargeByModel(benchmark::State& state) { run_engine(state, large(), TestBy::model); }
void BM_LargeByMargin(benchmark::State& state) { run_engine(state, large(), TestBy::margin); }
// The sizes choose the cross-products for these tables; the same tests
// by the product.
void BM_LargeByModelProduct(benchmark::State& state)
{
    run_engine(state, large(), TestBy::model, available_cpus(), 999, TestRoute::product);
}
void BM_LargeByMarginProduct(benchmark::State& state)
{
    run_engine(state, large(), TestBy::margin, available_cpus(), 999, TestRoute::product);
}
void BM_WideByModel(benchmark::State& state) { run_engine(state, wide(), TestBy::model); }

// The product's kernel on one thread: 2000 sites x 4000 species x 10
// variables, 99 permutations; its rate in multiply-adds a second (the
// product's, n p r per permutation and the observed).
void BM_ProductKernelOneThread(benchmark::State& state)
{
    static const Tables t = make_tables(2000, 4000, 10);
    run_engine(state, t, TestBy::model, 1, 99);
    state.counters["multiply-adds/s"] =
        benchmark::Counter(2000.0 * 4000.0 * 10.0 * 100.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The same test of the whole model written plainly: the centred table's
// cross-products S = Y Y' on every thread (rows of S shared out), then for
// each permutation the constrained and the total sums of squares as
// traces of Q' P S P' Q.
void BM_WidePlainGram(benchmark::State& state)
{
    const Tables& t = wide();
    const std::int64_t n = t.n, p = t.p, q = t.q;
    const int threads = available_cpus();
    for (auto _ : state) {
        std::vector<double> centred(t.y);
        split_range(p, threads, 1, [&](std::int64_t first, std::int64_t last) {
            for (std::int64_t j = first; j < last; ++j) {
                double* column = centred.data() + j * n, sum = 0.0;
                for (std::int64_t s = 0; s < n; ++s)
                    sum += column[s];
                for (std::int64_t s = 0; s < n; ++s)
                    column[s] -= sum / static_cast<double>(n);
            }
        });
        // Species by species, each thread its own rows of S.
        std::vector<double> s(static_cast<std::size_t>(n * n), 0.0);
        split_range(n, threads, 1, [&](std::int64_t first, std::int64_t last) {
            for (std::int64_t j = 0; j < p; ++j) {
                const double* column = centred.data() + j * n;
                for (std::int64_t a = first; a < last; ++a) {
                    const double ya = column[a];
                    double* row = s.data() + a * n;
                    for (std::int64_t b = 0; b < n; ++b)
                        row[b] += ya * column[b];
                }
            }
        });
        const HouseholderQr qr = householder_qr(std::vector<double>(t.x), t.n, t.q, 1e-7);
        std::vector<double> basis(static_cast<std::size_t>(n * q), 0.0);
        for (std::int64_t i = 0; i < q; ++i)
            basis[static_cast<std::size_t>(i * n + i)] = 1.0;
        apply_q(qr, basis.data(), t.n, t.q, 1);
        double total = 0.0;
        for (std::int64_t a = 0; a < n; ++a)
            total += s[static_cast<std::size_t>(a * n + a)];
        const auto f_of = [&](const std::vector<double>& u) {
            // S U, then the trace of U' S U.
            std::vector<double> su(static_cast<std::size_t>(n * q), 0.0);
            for (std::int64_t i = 0; i < q; ++i)
                for (std::int64_t a = 0; a < n; ++a) {
                    double sum = 0.0;
                    for (std::int64_t b = 0; b < n; ++b)
                        sum += s[static_cast<std::size_t>(a * n + b)] * u[static_cast<std::size_t>(i * n + b)];
                    su[static_cast<std::size_t>(i * n + a)] = sum;
                }
            double fitted = 0.0;
            for (std::int64_t i = 0; i < n * q; ++i)
                fitted += u[static_cast<std::size_t>(i)] * su[static_cast<std::size_t>(i)];
            return fitted / static_cast<double>(q) / ((total - fitted) / static_cast<double>(n - q - 1));
        };
        const double observed = f_of(basis);
        std::vector<std::int64_t> reaching(static_cast<std::size_t>(threads), 0);
        split_range(999, threads, 1, [&](std::int64_t first, std::int64_t last) {
            std::vector<std::int32_t> permutation(static_cast<std::size_t>(n));
            std::vector<double> u(basis.size());
            for (std::int64_t k = first; k < last; ++k) {
                permutation_of(1, static_cast<std::uint64_t>(k + 1), t.n, permutation.data());
                for (std::int64_t i = 0; i < q; ++i)
                    for (std::int64_t a = 0; a < n; ++a)
                        u[static_cast<std::size_t>(i * n + permutation[static_cast<std::size_t>(a)] - 1)] =
                            basis[static_cast<std::size_t>(i * n + a)];
                if (f_of(u) >= observed - 1e-8)
                    ++reaching[static_cast<std::size_t>(first * threads / 999)];
            }
        });
        benchmark::DoNotOptimize(reaching);
    }
    state.counters["threads"] = threads;
}

BENCHMARK(BM_LargeByModel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(BM_LargeByMargin)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(BM_LargeByModelProduct)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(BM_LargeByMarginProduct)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(BM_WideByModel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK(BM_ProductKernelOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_WidePlainGram)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
