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
#include "rda/small_svd.h"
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

// An orthonormal basis of the given centred columns, n x rank, column by
// column, made explicit from its reflectors; kept: the columns it spans,
// in order.
struct Basis {
    std::vector<double> q;
    Index rank = 0;
    std::vector<std::int32_t> kept;
};

Basis basis_of(const PermutationTestInput& in, const std::vector<std::int32_t>& columns)
{
    const Index n = in.n;
    std::vector<double> x;
    for (const std::int32_t c : columns)
        x.insert(x.end(), in.centred_x->begin() + c * n, in.centred_x->begin() + (c + 1) * n);
    const HouseholderQr qr =
        householder_qr(std::move(x), in.n, static_cast<std::int32_t>(columns.size()), alias_tolerance);
    Basis basis;
    basis.rank = qr.rank;
    for (Index j = 0; j < basis.rank; ++j)
        basis.kept.push_back(columns[static_cast<std::size_t>(qr.order[static_cast<std::size_t>(j)])]);
    basis.q.assign(static_cast<std::size_t>(n * basis.rank), 0.0);
    for (Index i = 0; i < basis.rank; ++i)
        basis.q[static_cast<std::size_t>(i * n + i)] = 1.0;
    apply_q(qr, basis.q.data(), n, static_cast<std::int32_t>(basis.rank), 1);
    return basis;
}

// The centred species table freed of the conditions (vegan's reduced
// model permutes these residuals), block by block of species.
BlockedTable blocked_residuals(const PermutationTestInput& in, int threads, Index& condition_rank)
{
    BlockedTable t;
    t.n = in.n, t.p = in.p;
    t.blocks = (in.p + block_width - 1) / block_width;
    t.values.reset(new double[static_cast<std::size_t>(t.blocks * t.n * block_width)]);
    std::vector<double> z;
    for (const std::int32_t c : in.conditions)
        z.insert(z.end(), in.centred_x->begin() + c * t.n, in.centred_x->begin() + (c + 1) * t.n);
    const HouseholderQr conditions =
        householder_qr(std::move(z), in.n, static_cast<std::int32_t>(in.conditions.size()), alias_tolerance);
    condition_rank = conditions.rank;
    const Index rz = conditions.rank;
    std::vector<double> squares(static_cast<std::size_t>(in.p), 0.0);
    split_range(t.blocks, threads, 1, [&](std::int64_t first, std::int64_t last) {
        std::vector<double> v(static_cast<std::size_t>(t.n));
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
                for (Index s = 0; s < t.n; ++s)
                    v[static_cast<std::size_t>(s)] = y[s] - mean;
                if (rz > 0) {
                    // y - Qz Qz' y: the conditions' part of Q' y cleared.
                    apply_qt_column(conditions, v.data());
                    std::fill_n(v.begin(), rz, 0.0);
                    apply_q(conditions, v.data(), t.n, 1, 1);
                }
                double ss = 0.0;
                for (Index s = 0; s < t.n; ++s) {
                    const double value = v[static_cast<std::size_t>(s)];
                    out[s * block_width + jj] = value;
                    ss = ss + value * value;
                }
                squares[static_cast<std::size_t>(j)] = ss;
            }
        }
    });
    for (const double ss : squares)
        t.total_squares = t.total_squares + ss;
    return t;
}

// The bases of the models a test compares, side by side: all their
// columns in one n x rows matrix. A statistic takes sums of squares of
// the product over runs of rows: a model's, or a part of one.
struct Bases {
    Index n = 0, rows = 0;
    std::vector<double> columns; // n x rows
    std::vector<Index> start, rank; // per run of rows

    // Appends a basis; its first row.
    Index add(const Basis& basis)
    {
        const Index first = rows;
        columns.insert(columns.end(), basis.q.begin(), basis.q.end());
        rows += basis.rank;
        return first;
    }
    // A run of rows to sum; its number.
    std::size_t sum(Index first, Index count)
    {
        start.push_back(first);
        rank.push_back(count);
        return start.size() - 1;
    }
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

// Each permutation's coefficients, row by row of the basis: basis row
// inverse[t] for table row t, since (Q' P Y) sums Q[inverse[t], i] *
// Y[t, j] over t.
std::vector<double> permuted_coefficients(const Bases& bases, const std::vector<std::int32_t>& inverse_rows, Index batch)
{
    const Index n = bases.n, rows = bases.rows;
    std::vector<double> coefficients(static_cast<std::size_t>(batch * rows * n));
    for (Index b = 0; b < batch; ++b)
        for (Index i = 0; i < rows; ++i) {
            const double* column = bases.columns.data() + i * n;
            const std::int32_t* inverse = inverse_rows.data() + b * n;
            double* out = coefficients.data() + (b * rows + i) * n;
            for (Index t = 0; t < n; ++t)
                out[t] = column[inverse[t]];
        }
    return coefficients;
}

// The squares of each run's product for a batch of permutations: for
// permutation b, squares[b * runs + m].
void batch_squares(const BlockedTable& table, const Bases& bases, const std::vector<std::int32_t>& inverse_rows,
                   Index batch, std::vector<double>& squares)
{
    const Index n = table.n, rows = bases.rows, models = static_cast<Index>(bases.start.size());
    const std::vector<double> coefficients = permuted_coefficients(bases, inverse_rows, batch);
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

// The whole product Q' P Y of a batch of permutations: for permutation b,
// rows x p values, row by row, from products[b * rows * p].
void batch_products(const BlockedTable& table, const Bases& bases, const std::vector<std::int32_t>& inverse_rows,
                    Index batch, std::vector<double>& products)
{
    const Index n = table.n, rows = bases.rows, p = table.p;
    const std::vector<double> coefficients = permuted_coefficients(bases, inverse_rows, batch);
    products.assign(static_cast<std::size_t>(batch * rows * p), 0.0);
    std::vector<double> acc(static_cast<std::size_t>(batch * rows * block_width));
    for (Index block = 0; block < table.blocks; ++block) {
        accumulate_block(table.block(block), coefficients.data(), n, batch * rows, acc.data());
        const Index width = std::min(block_width, p - block * block_width);
        for (Index i = 0; i < batch * rows; ++i)
            std::copy_n(acc.data() + i * block_width, width, products.data() + i * p + block * block_width);
    }
}

// The F statistics of a batch of permutations, f[b * tests + t], from
// their inverse permutations (n per permutation).
using BatchStatistics =
    std::function<void(const std::vector<std::int32_t>& inverse, Index batch, std::vector<double>& f)>;

// How many permutations reach each observed statistic (within vegan's
// tolerance); none when keep_going said stop.
std::optional<std::vector<std::int64_t>> count_reaching(const std::vector<double>& observed, Index n,
                                                        const Permutations& permutations, Index batch_size,
                                                        int threads, const std::function<bool()>& keep_going,
                                                        const BatchStatistics& statistics)
{
    // The permutations in batches, each batch whole on one thread.
    const Index count = permutations.count;
    const Index batches = (count + batch_size - 1) / batch_size;
    const auto tests = static_cast<std::size_t>(observed.size());
    std::vector<std::int64_t> at_least(tests, 0);
    const double eps = std::sqrt(std::numeric_limits<double>::epsilon());
    // Batches go in rounds, between which the caller may stop the test.
    const Index round = std::max<Index>(1, static_cast<Index>(threads) * 4);
    std::vector<std::vector<std::uint8_t>> exceeds(static_cast<std::size_t>(batches));
    for (Index first = 0; first < batches; first += round) {
        if (keep_going && !keep_going())
            return std::nullopt;
        const Index last = std::min(batches, first + round);
        run_tasks(last - first, threads, [&](std::int64_t task) {
            const Index b0 = (first + task) * batch_size;
            const Index size = std::min(batch_size, count - b0);
            std::vector<std::int32_t> inverse(static_cast<std::size_t>(size * n));
            std::vector<std::int32_t> permutation(static_cast<std::size_t>(n));
            for (Index b = 0; b < size; ++b) {
                permutations.fill(b0 + b + 1, static_cast<std::int32_t>(n), permutation.data());
                // Row s of the permuted table is row permutation[s] of the table.
                for (Index s = 0; s < n; ++s)
                    inverse[static_cast<std::size_t>(b * n + permutation[static_cast<std::size_t>(s)] - 1)] =
                        static_cast<std::int32_t>(s);
            }
            std::vector<double> f;
            statistics(inverse, size, f);
            std::vector<std::uint8_t>& mine = exceeds[static_cast<std::size_t>(first + task)];
            for (Index b = 0; b < size; ++b)
                for (std::size_t t = 0; t < tests; ++t)
                    mine.push_back(f[static_cast<std::size_t>(b) * tests + t] >= observed[t] - eps ? 1 : 0);
        });
    }
    for (const auto& batch : exceeds)
        for (std::size_t i = 0; i < batch.size(); ++i)
            at_least[i % tests] += batch[i];
    return at_least;
}

std::vector<std::int32_t> identity_of(Index n)
{
    std::vector<std::int32_t> identity(static_cast<std::size_t>(n));
    for (Index s = 0; s < n; ++s)
        identity[static_cast<std::size_t>(s)] = static_cast<std::int32_t>(s);
    return identity;
}

Index batch_size_for(Index rows) { return std::max<Index>(1, std::min<Index>(most_batched, 160 / std::max<Index>(1, rows))); }

} // namespace

void Permutations::fill(std::int64_t k, std::int32_t n, std::int32_t* permutation) const
{
    if (given != nullptr)
        std::copy_n(given->begin() + (k - 1) * n, n, permutation);
    else if (design != nullptr && !sampled.empty())
        design->listed(sampled[static_cast<std::size_t>(k - 1)], permutation);
    else if (design != nullptr && design->complete_for(count))
        design->listed(static_cast<std::uint64_t>(k), permutation);
    else if (design != nullptr)
        design->draw(seed, static_cast<std::uint64_t>(k), permutation);
    else
        permutation_of(seed, static_cast<std::uint64_t>(k), n, permutation);
}

namespace {

// What every test of one model shares.
struct Model {
    const PermutationTestInput& in;
    Basis full; // of the conditions and the constraints, in that order
    Index conditions = 0; // their rank
    Index residual_df = 0;
    BlockedTable table; // the species table freed of the conditions
    double divisor = 0.0, total = 0.0; // total: the table's variance
};

std::vector<std::int32_t> joined(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b)
{
    std::vector<std::int32_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    return both;
}

bool contains(const std::vector<std::int32_t>& columns, std::int32_t c)
{
    return std::find(columns.begin(), columns.end(), c) != columns.end();
}

double p_value(std::int64_t at_least, std::int64_t count)
{
    return static_cast<double>(1 + at_least) / static_cast<double>(count + 1);
}

// The tests whose statistics are sums of squares of the product over runs
// of rows: the model (its constraints' rows), by margin (the model less
// each model without one term) and by terms (each term's rows in the
// decomposition taken in the terms' order). Each is set against the
// residual of the whole model.
std::optional<PermutationTestResult> sums_test(const Model& model, const Permutations& permutations, int threads,
                                               const std::function<bool()>& keep_going)
{
    const PermutationTestInput& in = model.in;
    const Index n = in.n, q = model.full.rank, rz = model.conditions;
    const double divisor = model.divisor, total = model.total;
    const auto residual_df = static_cast<double>(model.residual_df);
    Bases bases;
    bases.n = n;
    const std::size_t full = bases.sum(bases.add(model.full), q);
    std::size_t constrained = full;
    std::vector<std::size_t> runs; // per term
    std::vector<Index> dfs;
    if (in.by == TestBy::model) {
        constrained = bases.sum(bases.start[full] + rz, q - rz);
    } else if (in.by == TestBy::margin) {
        for (const TestTerm& term : in.terms) {
            std::vector<std::int32_t> others;
            for (const std::int32_t c : in.used)
                if (!contains(term.columns, c))
                    others.push_back(c);
            const Basis reduced = basis_of(in, joined(in.conditions, others));
            runs.push_back(bases.sum(bases.add(reduced), reduced.rank));
            dfs.push_back(q - reduced.rank);
        }
    } else {
        // The constraints term by term: each term's kept columns follow
        // those of the terms before it, so its rows of the product are
        // what it adds to them.
        std::vector<std::int32_t> ordered;
        for (const TestTerm& term : in.terms)
            for (const std::int32_t c : in.used)
                if (contains(term.columns, c))
                    ordered.push_back(c);
        const std::vector<std::int32_t> columns = joined(in.conditions, ordered);
        Index first = bases.start[full];
        Basis sequential;
        if (columns != joined(in.conditions, in.used)) {
            sequential = basis_of(in, columns);
            first = bases.add(sequential);
        }
        const Basis& basis = sequential.rank > 0 ? sequential : model.full;
        Index row = first + rz;
        for (const TestTerm& term : in.terms) {
            Index df = 0;
            for (Index j = rz; j < basis.rank; ++j)
                if (contains(term.columns, basis.kept[static_cast<std::size_t>(j)]))
                    ++df;
            runs.push_back(bases.sum(row, df));
            dfs.push_back(df);
            row += df;
        }
    }
    const auto sums = static_cast<Index>(bases.start.size());

    // The statistics of one permutation's squares.
    auto statistics = [&](const double* squares, double* f) {
        const double explained = squares[full] / divisor;
        const double residual = (total - explained) / residual_df;
        if (in.by == TestBy::model) {
            f[0] = squares[constrained] / divisor / static_cast<double>(q - rz) / residual;
            return;
        }
        for (std::size_t t = 0; t < runs.size(); ++t) {
            const Index df = dfs[t];
            const double part = in.by == TestBy::margin ? explained - squares[runs[t]] / divisor
                                                        : squares[runs[t]] / divisor;
            f[t] = df > 0 ? part / static_cast<double>(df) / residual : std::numeric_limits<double>::quiet_NaN();
        }
    };
    const std::size_t tests = in.by == TestBy::model ? 1 : runs.size();

    // The observed statistics: the identity permutation, by the same
    // operations as every other.
    std::vector<double> observed_squares, observed(tests);
    batch_squares(model.table, bases, identity_of(n), 1, observed_squares);
    statistics(observed_squares.data(), observed.data());
    const auto at_least = count_reaching(
        observed, n, permutations, batch_size_for(bases.rows), threads, keep_going,
        [&](const std::vector<std::int32_t>& inverse, Index batch, std::vector<double>& f) {
            std::vector<double> squares;
            batch_squares(model.table, bases, inverse, batch, squares);
            f.assign(static_cast<std::size_t>(batch) * tests, 0.0);
            for (Index b = 0; b < batch; ++b)
                statistics(squares.data() + b * sums, f.data() + static_cast<std::size_t>(b) * tests);
        });
    if (!at_least)
        return std::nullopt;

    PermutationTestResult result;
    const double residual_variance = total - observed_squares[full] / divisor;
    if (in.by == TestBy::model) {
        result.rows.push_back({"model", static_cast<std::int32_t>(q - rz), observed_squares[constrained] / divisor,
                               observed[0], p_value((*at_least)[0], permutations.count)});
    } else {
        for (std::size_t t = 0; t < tests; ++t) {
            const Index df = dfs[t];
            const double variance = in.by == TestBy::margin
                                        ? (observed_squares[full] - observed_squares[runs[t]]) / divisor
                                        : observed_squares[runs[t]] / divisor;
            TestRow row{in.terms[t].name, static_cast<std::int32_t>(df), variance, std::nullopt, std::nullopt};
            if (df > 0) {
                row.f = observed[t];
                row.p = p_value((*at_least)[t], permutations.count);
            } else {
                row.variance = 0.0;
                result.aliased.push_back(in.terms[t].name);
            }
            result.rows.push_back(row);
        }
    }
    result.rows.push_back(
        {"Residual", static_cast<std::int32_t>(model.residual_df), residual_variance, std::nullopt, std::nullopt});
    return result;
}

// The forward tests of the axes (Legendre, Oksanen & ter Braak 2011, as
// vegan's anova by axis): axis k is the first axis of the RDA whose
// conditions are the model's and the site scores of axes 1 ... k - 1,
// tested by its first eigenvalue against the residual of the whole model,
// the table freed of all those conditions permuted.
//
// In the constraints' coordinates (the basis Qx after the conditions'
// Qz), axis c's site scores are a_c = Qx' s_c; W, orthogonal, has a_1 ...
// a_c-1 spanning its first columns. The table freed of the first k - 1
// axes is E_k = E - L_k B_k, L_k = Qx W_<k, B_k = W_<k' Qx' E, so for a
// permutation P
//     Q' P E_k = Q' P E - (Q' P L_k) B_k,
// the shared product less a small one; the rows of W_>=k' of its
// constraints' part are the rows whose first eigenvalue is tested, and
// |E_k|^2 - |Q' P E_k|^2 is the residual.
std::optional<PermutationTestResult> axis_test(const Model& model, const Permutations& permutations, int threads,
                                               const std::function<bool()>& keep_going)
{
    const PermutationTestInput& in = model.in;
    const Index n = in.n, p = in.p, rows = model.full.rank, rz = model.conditions, r = rows - rz;
    const Index axes = std::min<Index>(in.axes, r);
    const auto residual_df = static_cast<double>(model.residual_df);
    Bases bases;
    bases.n = n;
    bases.add(model.full);
    PermutationTestResult result;
    const std::vector<std::int32_t> identity = identity_of(n);
    // The residual row as the other tests give it, to the bit.
    auto residual_row = [&] {
        bases.sum(0, rows);
        std::vector<double> full_squares;
        batch_squares(model.table, bases, identity, 1, full_squares);
        result.rows.push_back({"Residual", static_cast<std::int32_t>(model.residual_df),
                               model.total - full_squares[0] / model.divisor, std::nullopt, std::nullopt});
    };
    if (axes == 0) {
        residual_row();
        return result;
    }
    const double* qx = bases.columns.data() + rz * n;

    // 1. W, from the site scores in the constraints' coordinates.
    std::vector<double> a(static_cast<std::size_t>(r * axes));
    for (Index c = 0; c < axes; ++c)
        for (Index i = 0; i < r; ++i) {
            double sum = 0.0;
            for (Index t = 0; t < n; ++t)
                sum = sum + qx[i * n + t] * (*in.site_scores)[static_cast<std::size_t>(c * n + t)];
            a[static_cast<std::size_t>(c * r + i)] = sum;
        }
    const HouseholderQr axes_qr =
        householder_qr(std::move(a), static_cast<std::int32_t>(r), static_cast<std::int32_t>(axes), 0.0);
    std::vector<double> w(static_cast<std::size_t>(r * r), 0.0); // r x r, column by column
    for (Index i = 0; i < r; ++i)
        w[static_cast<std::size_t>(i * r + i)] = 1.0;
    apply_q(axes_qr, w.data(), r, static_cast<std::int32_t>(r), 1);
    const Index before = std::max<Index>(0, axes - 1); // the axes that are ever conditions

    // 2. L = Qx W_<axes, n x before, column by column.
    std::vector<double> l(static_cast<std::size_t>(n * before), 0.0);
    for (Index c = 0; c < before; ++c)
        for (Index t = 0; t < n; ++t) {
            double sum = 0.0;
            for (Index i = 0; i < r; ++i)
                sum = sum + qx[i * n + t] * w[static_cast<std::size_t>(c * r + i)];
            l[static_cast<std::size_t>(c * n + t)] = sum;
        }

    // 3. The statistics of one permutation, from its product Q' P E
    // (rows x p) and Q' P L (rows x before): F of each axis.
    std::vector<double> b(static_cast<std::size_t>(before * p), 0.0); // W_<' Qx' E, set below
    std::vector<double> totals(static_cast<std::size_t>(axes), model.table.total_squares); // |E_k|^2
    auto statistics = [&](const double* product, const double* small, double* f, double* eigenvalue) {
        // The product with the constraints' rows turned into W's coordinates.
        std::vector<double> t(static_cast<std::size_t>(rows * p));
        std::copy_n(product, rz * p, t.begin());
        for (Index m = 0; m < r; ++m) {
            double* out = t.data() + (rz + m) * p;
            for (Index i = 0; i < r; ++i) {
                const double wim = w[static_cast<std::size_t>(m * r + i)];
                const double* in_row = product + (rz + i) * p;
                for (Index j = 0; j < p; ++j)
                    out[j] = out[j] + wim * in_row[j];
            }
        }
        std::vector<double> h(static_cast<std::size_t>(rows * before)); // the same for Q' P L
        for (Index c = 0; c < before; ++c) {
            for (Index i = 0; i < rz; ++i)
                h[static_cast<std::size_t>(i * before + c)] = small[i * before + c];
            for (Index m = 0; m < r; ++m) {
                double sum = 0.0;
                for (Index i = 0; i < r; ++i)
                    sum = sum + w[static_cast<std::size_t>(m * r + i)] * small[(rz + i) * before + c];
                h[static_cast<std::size_t>((rz + m) * before + c)] = sum;
            }
        }
        std::vector<double> gram;
        for (Index k = 0; k < axes; ++k) {
            // Axis k - 1 joins the conditions: its part taken out.
            if (k > 0) {
                const double* bk = b.data() + (k - 1) * p;
                for (Index i = 0; i < rows; ++i) {
                    const double hk = h[static_cast<std::size_t>(i * before + k - 1)];
                    double* row = t.data() + i * p;
                    for (Index j = 0; j < p; ++j)
                        row[j] = row[j] - hk * bk[j];
                }
            }
            double explained = 0.0;
            for (Index i = 0; i < rows * p; ++i)
                explained = explained + t[static_cast<std::size_t>(i)] * t[static_cast<std::size_t>(i)];
            // The first eigenvalue of the rows of W_>=k: that of their
            // cross-products, every sum over species in order.
            const Index side = r - k;
            gram.assign(static_cast<std::size_t>(side * side), 0.0);
            for (Index u = 0; u < side; ++u)
                for (Index v = 0; v <= u; ++v) {
                    const double* x = t.data() + (rz + k + u) * p;
                    const double* y = t.data() + (rz + k + v) * p;
                    double sum = 0.0;
                    for (Index j = 0; j < p; ++j)
                        sum = sum + x[j] * y[j];
                    gram[static_cast<std::size_t>(u * side + v)] = sum;
                    gram[static_cast<std::size_t>(v * side + u)] = sum;
                }
            const double first = small_svd(gram, static_cast<std::int32_t>(side)).values[0];
            const double residual = totals[static_cast<std::size_t>(k)] - explained;
            f[k] = first / (residual / residual_df);
            if (eigenvalue != nullptr)
                eigenvalue[k] = first;
        }
    };

    // 4. The observed product gives B and the |E_k|^2; then the observed
    // statistics, by the same operations as every other.
    std::vector<double> observed_product;
    batch_products(model.table, bases, identity, 1, observed_product);
    for (Index c = 0; c < before; ++c) {
        double* out = b.data() + c * p;
        for (Index i = 0; i < r; ++i) {
            const double wic = w[static_cast<std::size_t>(c * r + i)];
            const double* in_row = observed_product.data() + (rz + i) * p;
            for (Index j = 0; j < p; ++j)
                out[j] = out[j] + wic * in_row[j];
        }
        double squares = 0.0;
        for (Index j = 0; j < p; ++j)
            squares = squares + out[j] * out[j];
        for (Index k = c + 1; k < axes; ++k)
            totals[static_cast<std::size_t>(k)] = totals[static_cast<std::size_t>(k)] - squares;
    }
    // Q' P L for a batch: the permuted coefficients against L's columns.
    auto small_products = [&](const std::vector<std::int32_t>& inverse, Index batch) {
        const std::vector<double> coefficients = permuted_coefficients(bases, inverse, batch);
        std::vector<double> small(static_cast<std::size_t>(batch * rows * before));
        for (Index i = 0; i < batch * rows; ++i)
            for (Index c = 0; c < before; ++c) {
                const double* k = coefficients.data() + i * n;
                double sum = 0.0;
                for (Index s = 0; s < n; ++s)
                    sum = sum + k[s] * l[static_cast<std::size_t>(c * n + s)];
                small[static_cast<std::size_t>(i * before + c)] = sum;
            }
        return small;
    };
    std::vector<double> observed(static_cast<std::size_t>(axes)), eigenvalues(observed.size());
    statistics(observed_product.data(), small_products(identity, 1).data(), observed.data(), eigenvalues.data());
    const auto at_least = count_reaching(
        observed, n, permutations, batch_size_for(rows), threads, keep_going,
        [&](const std::vector<std::int32_t>& inverse, Index batch, std::vector<double>& f) {
            std::vector<double> products;
            batch_products(model.table, bases, inverse, batch, products);
            const std::vector<double> small = small_products(inverse, batch);
            f.assign(static_cast<std::size_t>(batch * axes), 0.0);
            for (Index k = 0; k < batch; ++k)
                statistics(products.data() + k * rows * p, small.data() + k * rows * before, f.data() + k * axes,
                           nullptr);
        });
    if (!at_least)
        return std::nullopt;

    // 5. The rows: no p for the axes after the first whose p passes the cutoff.
    bool testing = true;
    for (Index k = 0; k < axes; ++k) {
        TestRow row{"RDA" + std::to_string(k + 1), 1, eigenvalues[static_cast<std::size_t>(k)] / model.divisor,
                    observed[static_cast<std::size_t>(k)], std::nullopt};
        if (testing) {
            row.p = p_value((*at_least)[static_cast<std::size_t>(k)], permutations.count);
            testing = *row.p <= in.cutoff;
        }
        result.rows.push_back(row);
    }
    residual_row();
    return result;
}

} // namespace

std::variant<PermutationTestResult, NoTest> permutation_test(const PermutationTestInput& in, const Permutations& permutations,
                                                      int threads, const std::function<bool()>& keep_going)
{
    Model model{in, basis_of(in, joined(in.conditions, in.used)), 0, 0, {}, 0.0, 0.0};
    model.residual_df = in.n - model.full.rank - 1;
    if (model.residual_df <= 0)
        return NoTest::no_residual_df;
    model.table = blocked_residuals(in, threads, model.conditions);
    model.divisor = static_cast<double>(in.n - 1);
    model.total = model.table.total_squares / model.divisor;
    const auto result = in.by == TestBy::axis ? axis_test(model, permutations, threads, keep_going)
                                              : sums_test(model, permutations, threads, keep_going);
    if (!result)
        return NoTest::stopped;
    return *result;
}

} // namespace species_scores
