#include "rda/permutation_anova.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "rda/householder_qr.h"
#include "rda/permutation_design.h"
#include "rda/permutation_stream.h"
#include "rda/rda.h"
#include "system/cpu_kernel.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

// Species go through the product in blocks of this many, each block's
// table contiguous; the squares of a permutation are summed block by
// block, so this width fixes their order: it never changes with a size.
constexpr Index block_width = 16;
// Permutations that share one pass over the table, at the most.
constexpr Index most_batched = 8;

// The centred species table, block by block of species: block b holds
// sites x block_width values, site by site, the columns past p zero.
struct BlockedTable {
    Index n = 0, p = 0, blocks = 0;
    std::unique_ptr<double[]> values;
    double total_squares = 0.0;
    const double* block(Index b) const { return values.get() + b * n * block_width; }
};

BlockedTable blocked_centred(const PermutationTestInput& in, int threads)
{
    BlockedTable t;
    t.n = in.n, t.p = in.p;
    t.blocks = (in.p + block_width - 1) / block_width;
    t.values.reset(new double[static_cast<std::size_t>(t.blocks * t.n * block_width)]);
    std::vector<double> squares(static_cast<std::size_t>(in.p), 0.0);
    split_range(t.blocks, threads, 1, [&](std::int64_t first, std::int64_t last) {
        for (Index b = first; b < last; ++b) {
            double* out = t.values.get() + b * t.n * block_width;
            for (Index jj = 0; jj < block_width; ++jj) {
                const Index j = b * block_width + jj;
                if (j >= in.p) {
                    for (Index s = 0; s < t.n; ++s)
                        out[s * block_width + jj] = 0.0;
                    continue;
                }
                const double* y = in.y + j * in.ld;
                double sum = 0.0;
                for (Index s = 0; s < t.n; ++s)
                    sum = sum + y[s];
                const double mean = sum / static_cast<double>(t.n);
                double ss = 0.0;
                for (Index s = 0; s < t.n; ++s) {
                    const double v = y[s] - mean;
                    out[s * block_width + jj] = v;
                    ss = ss + v * v;
                }
                squares[static_cast<std::size_t>(j)] = ss;
            }
        }
    });
    for (const double ss : squares)
        t.total_squares = t.total_squares + ss;
    return t;
}

// An orthonormal basis of the given centred columns, n x rank, column by
// column, made explicit from its reflectors.
std::vector<double> basis_of(const PermutationTestInput& in, const std::vector<std::int32_t>& columns, Index& rank)
{
    const Index n = in.n;
    std::vector<double> x;
    for (const std::int32_t c : columns)
        x.insert(x.end(), in.centred_x->begin() + c * n, in.centred_x->begin() + (c + 1) * n);
    const HouseholderQr qr =
        householder_qr(std::move(x), in.n, static_cast<std::int32_t>(columns.size()), alias_tolerance);
    rank = qr.rank;
    std::vector<double> q(static_cast<std::size_t>(n * rank), 0.0);
    for (Index i = 0; i < rank; ++i)
        q[static_cast<std::size_t>(i * n + i)] = 1.0;
    apply_q(qr, q.data(), n, static_cast<std::int32_t>(rank), 1);
    return q;
}

// The bases of the models a test compares, side by side: all their
// columns in one n x rows matrix, each model a run of columns.
struct Bases {
    Index n = 0, rows = 0;
    std::vector<double> columns; // n x rows
    std::vector<Index> start, rank; // per model
};

// Sums side by side, each its own element's, as in correl (GCC and Clang
// map the vector types onto the target's registers).
typedef double lanes2 __attribute__((vector_size(2 * sizeof(double))));
static_assert(block_width == 16, "a block of species is eight vectors of two, or four of four");

// By reference: a vector passed by value would change the ABI between
// the kernels.
template <class Lanes> void load(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }
template <class Lanes> void store(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

// acc[pair * block_width + jj] = the sum over sites t, in order, of
// coefficients[pair * n + t] * table[t * block_width + jj]. Both kernels
// compute exactly these sums, each element's in site order, so the choice
// between them never shows in a result.

// For any processor: one row of coefficients against half a block at a
// time, in registers of two.
void accumulate_block_baseline(const double* table, const double* coefficients, Index n, Index pairs, double* acc)
{
    for (Index pair = 0; pair < pairs; ++pair) {
        const double* c = coefficients + pair * n;
        for (Index half = 0; half < block_width; half += 8) {
            lanes2 a0 = {0, 0}, a1 = a0, a2 = a0, a3 = a0;
            for (Index t = 0; t < n; ++t) {
                const double* y = table + t * block_width + half;
                const lanes2 k = {c[t], c[t]};
                lanes2 y0, y1, y2, y3;
                load(y0, y), load(y1, y + 2), load(y2, y + 4), load(y3, y + 6);
                a0 = a0 + k * y0, a1 = a1 + k * y1, a2 = a2 + k * y2, a3 = a3 + k * y3;
            }
            double* out = acc + pair * block_width + half;
            store(out, a0), store(out + 2, a1), store(out + 4, a2), store(out + 6, a3);
        }
    }
}

typedef double lanes4 __attribute__((vector_size(4 * sizeof(double))));

// With AVX2 (without FMA: every product is rounded before it is added):
// two rows of coefficients against the whole block, in registers of four.
SPECIES_SCORES_AVX2 void accumulate_block_avx2(const double* table, const double* coefficients, Index n, Index pairs,
                                               double* acc)
{
    Index pair = 0;
    for (; pair + 2 <= pairs; pair += 2) {
        const double* c0 = coefficients + pair * n;
        const double* c1 = c0 + n;
        lanes4 a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        for (Index t = 0; t < n; ++t) {
            const double* y = table + t * block_width;
            lanes4 y0, y1, y2, y3;
            load(y0, y), load(y1, y + 4), load(y2, y + 8), load(y3, y + 12);
            const lanes4 k0 = {c0[t], c0[t], c0[t], c0[t]}, k1 = {c1[t], c1[t], c1[t], c1[t]};
            a0 = a0 + k0 * y0, a1 = a1 + k0 * y1, a2 = a2 + k0 * y2, a3 = a3 + k0 * y3;
            b0 = b0 + k1 * y0, b1 = b1 + k1 * y1, b2 = b2 + k1 * y2, b3 = b3 + k1 * y3;
        }
        double* out = acc + pair * block_width;
        store(out, a0), store(out + 4, a1), store(out + 8, a2), store(out + 12, a3);
        store(out + 16, b0), store(out + 20, b1), store(out + 24, b2), store(out + 28, b3);
    }
    if (pair < pairs)
        accumulate_block_baseline(table, coefficients + pair * n, n, pairs - pair, acc + pair * block_width);
}

void accumulate_block(const double* table, const double* coefficients, Index n, Index pairs, double* acc)
{
    if (cpu_kernel() == CpuKernel::avx2)
        accumulate_block_avx2(table, coefficients, n, pairs, acc);
    else
        accumulate_block_baseline(table, coefficients, n, pairs, acc);
}

// The squares of each model's product for a batch of permutations: for
// permutation b, squares[b * models + m].
void batch_squares(const BlockedTable& table, const Bases& bases, const std::vector<std::int32_t>& inverse_rows,
                   Index batch, std::vector<double>& squares)
{
    const Index n = table.n, rows = bases.rows, models = static_cast<Index>(bases.start.size());
    // Each permutation's coefficients, row by row of the basis: basis row
    // inverse[t] for table row t, since (Q' P Y) sums Q[inverse[t], i] *
    // Y[t, j] over t.
    std::vector<double> coefficients(static_cast<std::size_t>(batch * rows * n));
    for (Index b = 0; b < batch; ++b)
        for (Index i = 0; i < rows; ++i) {
            const double* column = bases.columns.data() + i * n;
            const std::int32_t* inverse = inverse_rows.data() + b * n;
            double* out = coefficients.data() + (b * rows + i) * n;
            for (Index t = 0; t < n; ++t)
                out[t] = column[inverse[t]];
        }
    squares.assign(static_cast<std::size_t>(batch * models), 0.0);
    std::vector<double> acc(static_cast<std::size_t>(batch * rows * block_width));
    for (Index block = 0; block < table.blocks; ++block) {
        accumulate_block(table.block(block), coefficients.data(), n, batch * rows, acc.data());
        for (Index b = 0; b < batch; ++b)
            for (Index m = 0; m < models; ++m) {
                double& sum = squares[static_cast<std::size_t>(b * models + m)];
                const Index from = bases.start[static_cast<std::size_t>(m)];
                const Index to = from + bases.rank[static_cast<std::size_t>(m)];
                for (Index i = from; i < to; ++i) {
                    const double* a = acc.data() + (b * rows + i) * block_width;
                    for (Index jj = 0; jj < block_width; ++jj)
                        sum = sum + a[jj] * a[jj];
                }
            }
    }
}

} // namespace

void Permutations::fill(std::int64_t k, std::int32_t n, std::int32_t* permutation) const
{
    if (given != nullptr)
        std::copy_n(given->begin() + (k - 1) * n, n, permutation);
    else if (design != nullptr && design->complete_for(count))
        design->listed(static_cast<std::uint64_t>(k), permutation);
    else if (design != nullptr)
        design->draw(seed, static_cast<std::uint64_t>(k), permutation);
    else
        permutation_of(seed, static_cast<std::uint64_t>(k), n, permutation);
}

std::variant<PermutationTestResult, NoTest> permutation_test(const PermutationTestInput& in, const Permutations& permutations,
                                                      int threads, const std::function<bool()>& keep_going)
{
    const Index n = in.n;
    // The models: the full one, then without each term (by margin).
    Bases bases;
    bases.n = n;
    std::vector<std::vector<std::int32_t>> models = {in.used};
    if (in.by_margin)
        for (const TestTerm& term : in.terms) {
            std::vector<std::int32_t> others;
            for (const std::int32_t c : in.used)
                if (std::find(term.columns.begin(), term.columns.end(), c) == term.columns.end())
                    others.push_back(c);
            models.push_back(others);
        }
    for (const auto& columns : models) {
        Index rank = 0;
        const std::vector<double> q = basis_of(in, columns, rank);
        bases.start.push_back(bases.rows);
        bases.rank.push_back(rank);
        bases.columns.insert(bases.columns.end(), q.begin(), q.end());
        bases.rows += rank;
    }
    const Index q = bases.rank[0];
    const Index residual_df = n - q - 1;
    if (residual_df <= 0)
        return NoTest::no_residual_df;

    const BlockedTable table = blocked_centred(in, threads);
    const double divisor = static_cast<double>(n - 1);
    const double total = table.total_squares / divisor;
    const auto model_count = static_cast<Index>(models.size());

    // The statistics of one permutation's squares: F of the model, or of
    // each term given the others.
    auto statistics = [&](const double* squares, std::vector<double>& f) {
        const double full = squares[0] / divisor;
        const double residual = (total - full) / static_cast<double>(residual_df);
        f.clear();
        if (!in.by_margin) {
            f.push_back(full / static_cast<double>(q) / residual);
            return;
        }
        for (Index m = 1; m < model_count; ++m) {
            const Index df = q - bases.rank[static_cast<std::size_t>(m)];
            const double reduced = squares[m] / divisor;
            f.push_back(df > 0 ? (full - reduced) / static_cast<double>(df) / residual
                               : std::numeric_limits<double>::quiet_NaN());
        }
    };

    // The observed statistics: the identity permutation, by the same
    // operations as every other.
    std::vector<std::int32_t> identity(static_cast<std::size_t>(n));
    for (Index s = 0; s < n; ++s)
        identity[static_cast<std::size_t>(s)] = static_cast<std::int32_t>(s);
    std::vector<double> observed_squares, observed;
    batch_squares(table, bases, identity, 1, observed_squares);
    statistics(observed_squares.data(), observed);

    // The permutations in batches, each batch whole on one thread.
    const Index count = permutations.count;
    const Index batch_size = std::max<Index>(1, std::min<Index>(most_batched, 160 / std::max<Index>(1, bases.rows)));
    const Index batches = (count + batch_size - 1) / batch_size;
    const auto tests = static_cast<std::size_t>(observed.size());
    std::vector<std::int64_t> at_least(tests, 0);
    const double eps = std::sqrt(std::numeric_limits<double>::epsilon());
    // Batches go in rounds, between which the caller may stop the test.
    const Index round = std::max<Index>(1, static_cast<Index>(threads) * 4);
    std::vector<std::vector<std::uint8_t>> exceeds(static_cast<std::size_t>(batches));
    for (Index first = 0; first < batches; first += round) {
        if (keep_going && !keep_going())
            return NoTest::stopped;
        const Index last = std::min(batches, first + round);
        run_tasks(last - first, threads, [&](std::int64_t task) {
            const Index b0 = (first + task) * batch_size;
            const Index size = std::min(batch_size, count - b0);
            std::vector<std::int32_t> inverse(static_cast<std::size_t>(size * n));
            std::vector<std::int32_t> permutation(static_cast<std::size_t>(n));
            for (Index b = 0; b < size; ++b) {
                permutations.fill(b0 + b + 1, in.n, permutation.data());
                // Row s of the permuted table is row permutation[s] of the table.
                for (Index s = 0; s < n; ++s)
                    inverse[static_cast<std::size_t>(b * n + permutation[static_cast<std::size_t>(s)] - 1)] =
                        static_cast<std::int32_t>(s);
            }
            std::vector<double> squares, f;
            batch_squares(table, bases, inverse, size, squares);
            std::vector<std::uint8_t>& mine = exceeds[static_cast<std::size_t>(first + task)];
            for (Index b = 0; b < size; ++b) {
                statistics(squares.data() + b * model_count, f);
                for (std::size_t t = 0; t < tests; ++t)
                    mine.push_back(f[t] >= observed[t] - eps ? 1 : 0);
            }
        });
    }
    for (const auto& batch : exceeds)
        for (std::size_t i = 0; i < batch.size(); ++i)
            at_least[i % tests] += batch[i];

    PermutationTestResult result;
    const double residual_variance = total - observed_squares[0] / divisor;
    auto p_value = [&](std::size_t t) { return static_cast<double>(1 + at_least[t]) / static_cast<double>(count + 1); };
    if (!in.by_margin) {
        result.rows.push_back(
            {"model", static_cast<std::int32_t>(q), observed_squares[0] / divisor, observed[0], p_value(0)});
    } else {
        for (std::size_t t = 0; t < tests; ++t) {
            const Index df = q - bases.rank[t + 1];
            TestRow row{in.terms[t].name, static_cast<std::int32_t>(df),
                        (observed_squares[0] - observed_squares[t + 1]) / divisor, std::nullopt, std::nullopt};
            if (df > 0) {
                row.f = observed[t];
                row.p = p_value(t);
            } else {
                row.variance = 0.0;
                result.aliased.push_back(in.terms[t].name);
            }
            result.rows.push_back(row);
        }
    }
    result.rows.push_back(
        {"Residual", static_cast<std::int32_t>(residual_df), residual_variance, std::nullopt, std::nullopt});
    return result;
}

} // namespace species_scores
