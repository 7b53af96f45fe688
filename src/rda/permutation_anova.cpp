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

// The table the permutations meet goes through the product in blocks of
// this many columns, each block contiguous; the cross-products of a
// permutation are summed block by block, so this width fixes their order:
// it never changes with a size.
constexpr Index block_width = 16;
// Permutations that share one pass over the table, at the most.
constexpr Index most_batched = 8;
// The sites of a block taken at a time by every row of coefficients:
// 32 KiB of the block, which stays in the core's nearest cache while they
// pass. Each sum carries on from one run of sites to the next, so this
// never shows in a result.
constexpr Index site_run = 256;

// What the permutations meet, block by block of columns: block b holds n
// rows x block_width values, row by row, the columns past p zero. For
// the product route the centred species table freed of the conditions (p
// its species); for the cross-products route S (p = n, S's columns).
struct BlockedTable {
    Index n = 0, p = 0, blocks = 0;
    bool cross_products = false;
    std::unique_ptr<double[]> values;
    double total_squares = 0.0; // |E|^2: the species' sums of squares, or S's trace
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

HouseholderQr conditions_qr(const PermutationTestInput& in)
{
    std::vector<double> z;
    for (const std::int32_t c : in.conditions)
        z.insert(z.end(), in.centred_x->begin() + c * in.n, in.centred_x->begin() + (c + 1) * in.n);
    return householder_qr(std::move(z), in.n, static_cast<std::int32_t>(in.conditions.size()), alias_tolerance);
}

// v less its part in the conditions' space: the conditions' part of Q' v
// cleared, then Q applied.
void free_of(const HouseholderQr& conditions, double* v)
{
    if (conditions.rank == 0)
        return;
    apply_qt_column(conditions, v);
    std::fill_n(v, conditions.rank, 0.0);
    apply_q(conditions, v, conditions.rows, 1, 1);
}

// A species' n values y centred and freed of the conditions, into v; its
// sum of squares.
double residual_of(const double* y, Index n, const HouseholderQr& conditions, double* v)
{
    double sum = 0.0;
    for (Index s = 0; s < n; ++s)
        sum = sum + y[s];
    const double mean = sum / static_cast<double>(n);
    for (Index s = 0; s < n; ++s)
        v[s] = y[s] - mean;
    free_of(conditions, v);
    double ss = 0.0;
    for (Index s = 0; s < n; ++s)
        ss = ss + v[s] * v[s];
    return ss;
}

double residual_column(const PermutationTestInput& in, const HouseholderQr& conditions, Index j, double* v)
{
    return residual_of(in.y + j * in.ld, in.n, conditions, v);
}

// The centred species table freed of the conditions (vegan's reduced
// model permutes these residuals), block by block of species.
BlockedTable blocked_residuals(const PermutationTestInput& in, const HouseholderQr& conditions, int threads)
{
    BlockedTable t;
    t.n = in.n, t.p = in.p;
    t.blocks = (in.p + block_width - 1) / block_width;
    t.values.reset(new double[static_cast<std::size_t>(t.blocks * t.n * block_width)]);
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
                squares[static_cast<std::size_t>(j)] = residual_column(in, conditions, j, v.data());
                for (Index s = 0; s < t.n; ++s)
                    out[s * block_width + jj] = v[static_cast<std::size_t>(s)];
            }
        }
    });
    for (const double ss : squares)
        t.total_squares = t.total_squares + ss;
    return t;
}

// Sums side by side, each its own element's, as in correl (GCC and Clang
// map the vector types onto the target's registers).
typedef double lanes2 __attribute__((vector_size(2 * sizeof(double))));
typedef double lanes4 __attribute__((vector_size(4 * sizeof(double))));
static_assert(block_width == 16, "a block of species is eight vectors of two, or four of four");

// By reference: a vector passed by value would change the ABI between
// the kernels.
template <class Lanes> void load(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }
template <class Lanes> void store(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

// acc[row * block_width + jj] = acc[...] + the sum over sites t < count,
// in order, of coefficients[row * ld + t] * table[t * block_width + jj],
// carried on element by element: each element's sum is one chain of
// additions in site order however the sites and rows are cut. Both
// kernels compute exactly these sums, so the choice between them never
// shows in a result.

// For any processor: one row of coefficients against half a block at a
// time, in registers of two.
void accumulate_baseline(const double* table, const double* coefficients, Index ld, Index count, Index rows,
                         double* acc)
{
    for (Index row = 0; row < rows; ++row) {
        const double* c = coefficients + row * ld;
        for (Index half = 0; half < block_width; half += 8) {
            double* out = acc + row * block_width + half;
            lanes2 a0, a1, a2, a3;
            load(a0, out), load(a1, out + 2), load(a2, out + 4), load(a3, out + 6);
            for (Index t = 0; t < count; ++t) {
                const double* y = table + t * block_width + half;
                const lanes2 k = {c[t], c[t]};
                lanes2 y0, y1, y2, y3;
                load(y0, y), load(y1, y + 2), load(y2, y + 4), load(y3, y + 6);
                a0 = a0 + k * y0, a1 = a1 + k * y1, a2 = a2 + k * y2, a3 = a3 + k * y3;
            }
            store(out, a0), store(out + 2, a1), store(out + 4, a2), store(out + 6, a3);
        }
    }
}

// With AVX2 (without FMA: every product is rounded before it is added):
// three rows of coefficients against the whole block, twelve registers of
// four, so that each row of the table loaded serves three rows.
SPECIES_SCORES_AVX2 void accumulate_avx2(const double* table, const double* coefficients, Index ld, Index count,
                                         Index rows, double* acc)
{
    Index row = 0;
    for (; row + 3 <= rows; row += 3) {
        const double* c0 = coefficients + row * ld;
        const double* c1 = c0 + ld;
        const double* c2 = c1 + ld;
        double* out = acc + row * block_width;
        lanes4 a0, a1, a2, a3, b0, b1, b2, b3, d0, d1, d2, d3;
        load(a0, out), load(a1, out + 4), load(a2, out + 8), load(a3, out + 12);
        load(b0, out + 16), load(b1, out + 20), load(b2, out + 24), load(b3, out + 28);
        load(d0, out + 32), load(d1, out + 36), load(d2, out + 40), load(d3, out + 44);
        for (Index t = 0; t < count; ++t) {
            const double* y = table + t * block_width;
            lanes4 y0, y1, y2, y3;
            load(y0, y), load(y1, y + 4), load(y2, y + 8), load(y3, y + 12);
            const lanes4 k0 = {c0[t], c0[t], c0[t], c0[t]};
            a0 = a0 + k0 * y0, a1 = a1 + k0 * y1, a2 = a2 + k0 * y2, a3 = a3 + k0 * y3;
            const lanes4 k1 = {c1[t], c1[t], c1[t], c1[t]};
            b0 = b0 + k1 * y0, b1 = b1 + k1 * y1, b2 = b2 + k1 * y2, b3 = b3 + k1 * y3;
            const lanes4 k2 = {c2[t], c2[t], c2[t], c2[t]};
            d0 = d0 + k2 * y0, d1 = d1 + k2 * y1, d2 = d2 + k2 * y2, d3 = d3 + k2 * y3;
        }
        store(out, a0), store(out + 4, a1), store(out + 8, a2), store(out + 12, a3);
        store(out + 16, b0), store(out + 20, b1), store(out + 24, b2), store(out + 28, b3);
        store(out + 32, d0), store(out + 36, d1), store(out + 40, d2), store(out + 44, d3);
    }
    for (; row < rows; ++row) {
        const double* c0 = coefficients + row * ld;
        double* out = acc + row * block_width;
        lanes4 a0, a1, a2, a3;
        load(a0, out), load(a1, out + 4), load(a2, out + 8), load(a3, out + 12);
        for (Index t = 0; t < count; ++t) {
            const double* y = table + t * block_width;
            lanes4 y0, y1, y2, y3;
            load(y0, y), load(y1, y + 4), load(y2, y + 8), load(y3, y + 12);
            const lanes4 k0 = {c0[t], c0[t], c0[t], c0[t]};
            a0 = a0 + k0 * y0, a1 = a1 + k0 * y1, a2 = a2 + k0 * y2, a3 = a3 + k0 * y3;
        }
        store(out, a0), store(out + 4, a1), store(out + 8, a2), store(out + 12, a3);
    }
}

// acc (rows x block_width) = the products of the rows of coefficients (n
// each) with a block of the table: the sites in runs, every row over a
// run before the next, each sum carried on in site order.
void accumulate_block(const double* table, const double* coefficients, Index n, Index rows, double* acc)
{
    std::fill_n(acc, rows * block_width, 0.0);
    const bool avx2 = cpu_kernel() == CpuKernel::avx2;
    for (Index t0 = 0; t0 < n; t0 += site_run) {
        const Index count = std::min(site_run, n - t0);
        if (avx2)
            accumulate_avx2(table + t0 * block_width, coefficients + t0, n, count, rows, acc);
        else
            accumulate_baseline(table + t0 * block_width, coefficients + t0, n, count, rows, acc);
    }
}

// The rows of a basis (n x rows, column by column) as each permutation
// meets them: row t of the permuted table meets basis row inverse[t],
// since Q' P Y sums Q[inverse[t], i] * Y[t, j] over t. For permutation b
// and column i, coefficients[(b * rows + i) * n + t].
std::vector<double> permuted_coefficients(const double* basis, Index n, Index rows,
                                          const std::vector<std::int32_t>& inverse_rows, Index batch)
{
    std::vector<double> coefficients(static_cast<std::size_t>(batch * rows * n));
    for (Index b = 0; b < batch; ++b)
        for (Index i = 0; i < rows; ++i) {
            const double* column = basis + i * n;
            const std::int32_t* inverse = inverse_rows.data() + b * n;
            double* out = coefficients.data() + (b * rows + i) * n;
            for (Index t = 0; t < n; ++t)
                out[t] = column[inverse[t]];
        }
    return coefficients;
}

// A run of the basis' columns whose sum of squares a statistic takes.
struct Run {
    Index first = 0, count = 0;
};

// C(P) = (Q' P E)(Q' P E)' for each permutation of a batch, rows x rows,
// row by row, from cross[b * rows * rows]: by the product route the
// cross-products of the product's rows over each block's species, by the
// cross-products route (Q' P S) times (P' Q) over each block of S's
// columns; each element the sum of its blocks' sums in block order. The
// upper triangle is the lower one's mirror.
//
// By the product route, the sums of squares of runs of Q's own columns
// come too, each in one running sum over the blocks, the run's rows and
// the block's species, in that order (the order a test of the model has
// always taken): for permutation b, run_sums[b * runs.size() + m].
void batch_cross(const BlockedTable& table, const std::vector<double>& coefficients, Index rows, Index batch,
                 const std::vector<Run>& runs, std::vector<double>& cross, std::vector<double>& run_sums)
{
    const auto models = static_cast<Index>(runs.size());
    run_sums.assign(table.cross_products ? 0 : static_cast<std::size_t>(batch * models), 0.0);
    const Index n = table.n, p = table.p, all = batch * rows;
    cross.assign(static_cast<std::size_t>(batch * rows * rows), 0.0);
    std::vector<double> acc(static_cast<std::size_t>(all * block_width));
    for (Index block = 0; block < table.blocks; ++block) {
        accumulate_block(table.block(block), coefficients.data(), n, all, acc.data());
        const Index width = std::min(block_width, p - block * block_width);
        for (Index b = 0; b < batch; ++b)
            for (Index i = 0; i < rows; ++i) {
                const double* ai = acc.data() + (b * rows + i) * block_width;
                for (Index j = 0; j <= i; ++j) {
                    const double* other = table.cross_products
                                              ? coefficients.data() + (b * rows + j) * n + block * block_width
                                              : acc.data() + (b * rows + j) * block_width;
                    double sum = 0.0;
                    for (Index jj = 0; jj < width; ++jj)
                        sum = sum + ai[jj] * other[jj];
                    double& c = cross[static_cast<std::size_t>((b * rows + i) * rows + j)];
                    c = c + sum;
                }
            }
        if (table.cross_products)
            continue;
        for (Index b = 0; b < batch; ++b)
            for (Index m = 0; m < models; ++m) {
                double& sum = run_sums[static_cast<std::size_t>(b * models + m)];
                const Run& run = runs[static_cast<std::size_t>(m)];
                for (Index i = run.first; i < run.first + run.count; ++i) {
                    const double* a = acc.data() + (b * rows + i) * block_width;
                    for (Index jj = 0; jj < block_width; ++jj)
                        sum = sum + a[jj] * a[jj];
                }
            }
    }
    for (Index b = 0; b < batch; ++b)
        for (Index i = 0; i < rows; ++i)
            for (Index j = 0; j < i; ++j)
                cross[static_cast<std::size_t>((b * rows + j) * rows + i)] =
                    cross[static_cast<std::size_t>((b * rows + i) * rows + j)];
}

// The cross-products route's S = E E' from the species table, into a
// blocked table of its columns. The sites are padded to a multiple of
// the tile (gram_rows x gram_columns); each element of S is one chain of
// additions over the species in order, however the species, the tiles
// and the threads are cut, and both kernels compute exactly these sums.
constexpr Index gram_rows = 4, gram_columns = 12;
// Species per pass of a tile: their tile columns stay in the core's
// nearest cache.
constexpr Index gram_run = 64;

// The species of a pass packed in panels of gram_columns sites: panel p
// holds, species after species, the values of sites 12p ... 12p + 11
// (packed[(p * count + j) * 12 + c]), so that a tile reads its rows and
// columns from two runs of memory in order.
void pack_panels(const double* x, Index ld, Index count, std::vector<double>& packed, int threads)
{
    const Index panels = ld / gram_columns;
    packed.resize(static_cast<std::size_t>(panels * count * gram_columns));
    split_range(panels, threads, 1, [&](std::int64_t first, std::int64_t last) {
        for (Index p = first; p < last; ++p) {
            double* out = packed.data() + p * count * gram_columns;
            for (Index j = 0; j < count; ++j)
                std::memcpy(out + j * gram_columns, x + j * ld + p * gram_columns, sizeof(double) * gram_columns);
        }
    });
}

// s[a * ld + b] = s[...] + the sum over species j < count, in order, of
// the products of sites a and b of species j, for the tile of rows
// a0 ... a0 + 3 and columns b0 ... b0 + 11: rows[j * 12 + i] is site
// a0 + i of species j, columns[j * 12 + c] site b0 + c (their panels).
void gram_tile_baseline(const double* rows, const double* columns, Index count, Index a0, Index b0, Index ld,
                        double* s)
{
    for (Index half = 0; half < gram_rows; half += 2) {
        lanes2 c[2][6];
        for (Index i = 0; i < 2; ++i)
            for (Index v = 0; v < 6; ++v)
                load(c[i][v], s + (a0 + half + i) * ld + b0 + 2 * v);
        for (Index j = 0; j < count; ++j) {
            const double* row = columns + j * gram_columns;
            lanes2 y[6];
            for (Index v = 0; v < 6; ++v)
                load(y[v], row + 2 * v);
            for (Index i = 0; i < 2; ++i) {
                const double value = rows[j * gram_columns + half + i];
                const lanes2 k = {value, value};
                for (Index v = 0; v < 6; ++v)
                    c[i][v] = c[i][v] + k * y[v];
            }
        }
        for (Index i = 0; i < 2; ++i)
            for (Index v = 0; v < 6; ++v)
                store(s + (a0 + half + i) * ld + b0 + 2 * v, c[i][v]);
    }
}

SPECIES_SCORES_AVX2 void gram_tile_avx2(const double* rows, const double* columns, Index count, Index a0, Index b0,
                                        Index ld, double* s)
{
    lanes4 c[gram_rows][3];
    for (Index i = 0; i < gram_rows; ++i)
        for (Index v = 0; v < 3; ++v)
            load(c[i][v], s + (a0 + i) * ld + b0 + 4 * v);
    for (Index j = 0; j < count; ++j) {
        const double* row = columns + j * gram_columns;
        lanes4 y0, y1, y2;
        load(y0, row), load(y1, row + 4), load(y2, row + 8);
        for (Index i = 0; i < gram_rows; ++i) {
            const double value = rows[j * gram_columns + i];
            const lanes4 k = {value, value, value, value};
            c[i][0] = c[i][0] + k * y0, c[i][1] = c[i][1] + k * y1, c[i][2] = c[i][2] + k * y2;
        }
    }
    for (Index i = 0; i < gram_rows; ++i)
        for (Index v = 0; v < 3; ++v)
            store(s + (a0 + i) * ld + b0 + 4 * v, c[i][v]);
}

// s (ld x ld, row by row) plus the cross-products of `count` species (x,
// a species' ld values a row), on the tiles that touch the lower
// triangle, the rows of tiles shared among the threads; `packed` is the
// pass's scratch.
void add_gram(const double* x, Index ld, Index count, double* s, int threads, std::vector<double>& packed)
{
    const bool avx2 = cpu_kernel() == CpuKernel::avx2;
    pack_panels(x, ld, count, packed, threads);
    const double* panels = packed.data();
    // A task is a band of gram_band row tiles, the widest (the last) first;
    // a run of a column panel serves every tile of the band while it is
    // in the core's nearest cache.
    constexpr Index gram_band = 4;
    const Index tiles = ld / gram_rows, bands = (tiles + gram_band - 1) / gram_band;
    run_tasks(bands, threads, [&](std::int64_t task) {
        const Index first = (bands - 1 - task) * gram_band, last = std::min(tiles, first + gram_band);
        for (Index j0 = 0; j0 < count; j0 += gram_run) {
            const Index run = std::min(gram_run, count - j0);
            for (Index b0 = 0; b0 < last * gram_rows; b0 += gram_columns) {
                const double* columns = panels + ((b0 / gram_columns) * count + j0) * gram_columns;
                for (Index tile = first; tile < last; ++tile) {
                    const Index a0 = tile * gram_rows;
                    if (b0 >= a0 + gram_rows)
                        continue;
                    const double* rows =
                        panels + ((a0 / gram_columns) * count + j0) * gram_columns + a0 % gram_columns;
                    if (avx2)
                        gram_tile_avx2(rows, columns, run, a0, b0, ld, s);
                    else
                        gram_tile_baseline(rows, columns, run, a0, b0, ld, s);
                }
            }
        }
    });
}

// Species per pass of add_gram: about 8 MiB of residuals, which the
// threads then share from the processor's cache.
Index gram_species(Index ld) { return std::max<Index>(gram_run, (Index{1} << 20) / ld / gram_run * gram_run); }

// S (n x n, row by row, leading dimension ld = n padded to the tile), the
// lower triangle computed and mirrored. Its sum of squares: its trace.
BlockedTable blocked_of_gram(const std::vector<double>& s, Index n, Index ld, int threads)
{
    BlockedTable t;
    t.n = n, t.p = n, t.cross_products = true;
    t.blocks = (n + block_width - 1) / block_width;
    t.values.reset(new double[static_cast<std::size_t>(t.blocks * n * block_width)]);
    split_range(t.blocks, threads, 1, [&](std::int64_t first, std::int64_t last) {
        for (Index b = first; b < last; ++b) {
            double* out = t.values.get() + b * n * block_width;
            for (Index row = 0; row < n; ++row)
                for (Index jj = 0; jj < block_width; ++jj) {
                    const Index column = b * block_width + jj;
                    out[row * block_width + jj] =
                        column >= n ? 0.0
                                    : s[static_cast<std::size_t>(std::max(row, column) * ld + std::min(row, column))];
                }
        }
    });
    for (Index a = 0; a < n; ++a)
        t.total_squares = t.total_squares + s[static_cast<std::size_t>(a * ld + a)];
    return t;
}

Index padded(Index n) { return (n + gram_columns - 1) / gram_columns * gram_columns; }

// s plus the cross-products of `count` species (y, n values each, leading
// dimension ld_y): in passes of species, their residuals made into x on
// every thread, then added to s (leading dimension ld).
void add_residual_gram(const double* y, Index ld_y, Index count, Index n, Index ld, const HouseholderQr& conditions,
                       std::vector<double>& s, std::vector<double>& x, std::vector<double>& packed, int threads)
{
    const Index per_pass = gram_species(ld);
    if (count > 0 && x.empty())
        x.assign(static_cast<std::size_t>(std::min(per_pass, count) * ld), 0.0);
    const Index room = static_cast<Index>(x.size()) / ld;
    for (Index j0 = 0; j0 < count; j0 += room) {
        const Index part = std::min(room, count - j0);
        split_range(part, threads, 1, [&](std::int64_t first, std::int64_t last) {
            for (Index j = first; j < last; ++j)
                residual_of(y + (j0 + j) * ld_y, n, conditions, x.data() + j * ld);
        });
        add_gram(x.data(), ld, part, s.data(), threads, packed);
    }
}

// The cross-products of the species table's residuals.
BlockedTable gram_of_table(const PermutationTestInput& in, const HouseholderQr& conditions, int threads)
{
    const Index n = in.n, ld = padded(n);
    std::vector<double> s(static_cast<std::size_t>(ld * ld), 0.0), x, packed;
    add_residual_gram(in.y, in.ld, in.p, n, ld, conditions, s, x, packed, threads);
    return blocked_of_gram(s, n, ld, threads);
}

// A given S freed of the conditions on both sides, (I - H) S (I - H):
// each column, then each row, of what the columns give.
BlockedTable gram_given(const PermutationTestInput& in, const HouseholderQr& conditions, const double* given,
                        std::int64_t ld_given, int threads)
{
    const Index n = in.n, ld = padded(n);
    std::vector<double> s(static_cast<std::size_t>(ld * ld), 0.0);
    for (Index a = 0; a < n; ++a)
        for (Index b = 0; b < n; ++b)
            s[static_cast<std::size_t>(a * ld + b)] = given[b * ld_given + a];
    if (conditions.rank > 0) {
        // Row a of s is column a of S (S is symmetric): freed, then
        // turned, then freed again.
        for (int pass = 0; pass < 2; ++pass) {
            split_range(n, threads, 1, [&](std::int64_t first, std::int64_t last) {
                for (Index a = first; a < last; ++a)
                    free_of(conditions, s.data() + a * ld);
            });
            for (Index a = 0; a < n; ++a)
                for (Index b = 0; b < a; ++b)
                    std::swap(s[static_cast<std::size_t>(a * ld + b)], s[static_cast<std::size_t>(b * ld + a)]);
        }
    }
    return blocked_of_gram(s, n, ld, threads);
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
    BlockedTable table; // what the permutations meet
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

// C(P) for a batch of permutations of the full model's basis, and the
// runs' sums of squares by the product route.
void model_cross(const Model& model, const std::vector<std::int32_t>& inverse, Index batch,
                 const std::vector<Run>& runs, std::vector<double>& cross, std::vector<double>& run_sums)
{
    const std::vector<double> coefficients =
        permuted_coefficients(model.full.q.data(), model.in.n, model.full.rank, inverse, batch);
    batch_cross(model.table, coefficients, model.full.rank, batch, runs, cross, run_sums);
}

// A sum of squares a statistic takes: of a run of the full basis' own
// columns (by the product route its running sum, else C's diagonal
// there), or of a basis B = Q R inside the full model's space,
// trace(R' C R) (R rows x count, column by column).
struct Squares {
    Index first = 0, count = 0;
    std::vector<double> r; // empty for a run of Q's own columns
    std::size_t run = 0;   // then its number among the runs

    // cross: a permutation's C; sums: its runs' sums, or null.
    double of(const double* cross, const double* sums, Index rows) const
    {
        double sum = 0.0;
        if (r.empty()) {
            if (sums != nullptr)
                return sums[run];
            for (Index i = first; i < first + count; ++i)
                sum = sum + cross[i * rows + i];
            return sum;
        }
        for (Index k = 0; k < count; ++k) {
            const double* rk = r.data() + k * rows;
            double part = 0.0;
            for (Index i = 0; i < rows; ++i) {
                double ci = 0.0;
                for (Index j = 0; j < rows; ++j)
                    ci = ci + cross[i * rows + j] * rk[j];
                part = part + rk[i] * ci;
            }
            sum = sum + part;
        }
        return sum;
    }
};

// Columns first ... first + count of a basis inside the full model's
// space, in the full basis' coordinates: R = Q' B.
Squares squares_in(const Model& model, const Basis& basis, Index first, Index count)
{
    const Index n = model.in.n, rows = model.full.rank;
    Squares squares;
    squares.count = count;
    squares.r.assign(static_cast<std::size_t>(rows * count), 0.0);
    for (Index k = 0; k < count; ++k)
        for (Index i = 0; i < rows; ++i) {
            const double* qi = model.full.q.data() + i * n;
            const double* bk = basis.q.data() + (first + k) * n;
            double sum = 0.0;
            for (Index t = 0; t < n; ++t)
                sum = sum + qi[t] * bk[t];
            squares.r[static_cast<std::size_t>(k * rows + i)] = sum;
        }
    return squares;
}

// The tests whose statistics are sums of squares of bases inside the full
// model's space: the model (its constraints' columns), by margin (the
// model less each model without one term) and by terms (each term's
// columns in the decomposition taken in the terms' order). Each is set
// against the residual of the whole model.
std::optional<PermutationTestResult> sums_test(const Model& model, const Permutations& permutations, int threads,
                                               const std::function<bool()>& keep_going)
{
    const PermutationTestInput& in = model.in;
    const Index n = in.n, q = model.full.rank, rz = model.conditions;
    const double divisor = model.divisor, total = model.total;
    const auto residual_df = static_cast<double>(model.residual_df);
    std::vector<Run> own_runs;
    auto own = [&](Index first, Index count) {
        own_runs.push_back({first, count});
        return Squares{first, count, {}, own_runs.size() - 1};
    };
    const Squares full = own(0, q);
    const Squares constrained = own(rz, q - rz);
    std::vector<Squares> runs; // per term
    std::vector<Index> dfs;
    if (in.by == TestBy::margin) {
        for (const TestTerm& term : in.terms) {
            std::vector<std::int32_t> others;
            for (const std::int32_t c : in.used)
                if (!contains(term.columns, c))
                    others.push_back(c);
            const Basis reduced = basis_of(in, joined(in.conditions, others));
            runs.push_back(squares_in(model, reduced, 0, reduced.rank));
            dfs.push_back(q - reduced.rank);
        }
    } else if (in.by == TestBy::terms) {
        // The constraints term by term: each term's kept columns follow
        // those of the terms before it, so its columns of the basis are
        // what it adds to them.
        std::vector<std::int32_t> ordered;
        for (const TestTerm& term : in.terms)
            for (const std::int32_t c : in.used)
                if (contains(term.columns, c))
                    ordered.push_back(c);
        const std::vector<std::int32_t> columns = joined(in.conditions, ordered);
        const bool own_order = columns == joined(in.conditions, in.used);
        const Basis sequential = own_order ? Basis{} : basis_of(in, columns);
        const Basis& basis = own_order ? model.full : sequential;
        Index row = rz;
        for (const TestTerm& term : in.terms) {
            Index df = 0;
            for (Index j = rz; j < basis.rank; ++j)
                if (contains(term.columns, basis.kept[static_cast<std::size_t>(j)]))
                    ++df;
            runs.push_back(own_order ? own(row, df) : squares_in(model, basis, row, df));
            dfs.push_back(df);
            row += df;
        }
    }

    // The statistics of one permutation's C: the explained sum of squares
    // in sums[0], the tests' in the rest.
    auto statistics = [&](const double* cross, const double* run_sums, double* f, double* sums) {
        const double explained = full.of(cross, run_sums, q);
        const double residual = (total - explained / divisor) / residual_df;
        if (sums != nullptr)
            sums[0] = explained;
        if (in.by == TestBy::model) {
            const double part = constrained.of(cross, run_sums, q);
            f[0] = part / divisor / static_cast<double>(q - rz) / residual;
            if (sums != nullptr)
                sums[1] = part;
            return;
        }
        for (std::size_t t = 0; t < runs.size(); ++t) {
            const Index df = dfs[t];
            const double squares = df > 0 ? runs[t].of(cross, run_sums, q) : explained;
            const double part = in.by == TestBy::margin ? explained / divisor - squares / divisor : squares / divisor;
            f[t] = df > 0 ? part / static_cast<double>(df) / residual : std::numeric_limits<double>::quiet_NaN();
            if (sums != nullptr)
                sums[t + 1] = in.by == TestBy::margin ? explained - squares : squares;
        }
    };
    const std::size_t tests = in.by == TestBy::model ? 1 : runs.size();

    // The observed statistics: the identity permutation, by the same
    // operations as every other.
    std::vector<double> observed_cross, observed_runs, observed(tests), sums(tests + 1);
    model_cross(model, identity_of(n), 1, own_runs, observed_cross, observed_runs);
    auto runs_of = [&](const std::vector<double>& run_sums, Index b) {
        return run_sums.empty() ? nullptr : run_sums.data() + b * static_cast<Index>(own_runs.size());
    };
    statistics(observed_cross.data(), runs_of(observed_runs, 0), observed.data(), sums.data());
    const auto at_least = count_reaching(
        observed, n, permutations, batch_size_for(q), threads, keep_going,
        [&](const std::vector<std::int32_t>& inverse, Index batch, std::vector<double>& f) {
            std::vector<double> cross, run_sums;
            model_cross(model, inverse, batch, own_runs, cross, run_sums);
            f.assign(static_cast<std::size_t>(batch) * tests, 0.0);
            for (Index b = 0; b < batch; ++b)
                statistics(cross.data() + b * q * q, runs_of(run_sums, b),
                           f.data() + static_cast<std::size_t>(b) * tests, nullptr);
        });
    if (!at_least)
        return std::nullopt;

    PermutationTestResult result;
    const double residual_variance = total - sums[0] / divisor;
    if (in.by == TestBy::model) {
        result.rows.push_back({"model", static_cast<std::int32_t>(q - rz), sums[1] / divisor, observed[0],
                               p_value((*at_least)[0], permutations.count)});
    } else {
        for (std::size_t t = 0; t < tests; ++t) {
            const Index df = dfs[t];
            TestRow row{in.terms[t].name, static_cast<std::int32_t>(df), sums[t + 1] / divisor, std::nullopt,
                        std::nullopt};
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

// The products of the rows of coefficients (count rows of n) with the
// columns of the table: out[i * p + j], each sum in site order.
std::vector<double> table_products(const BlockedTable& table, const std::vector<double>& coefficients, Index count)
{
    const Index n = table.n, p = table.p;
    std::vector<double> out(static_cast<std::size_t>(count * p));
    std::vector<double> acc(static_cast<std::size_t>(count * block_width));
    for (Index block = 0; block < table.blocks; ++block) {
        accumulate_block(table.block(block), coefficients.data(), n, count, acc.data());
        const Index width = std::min(block_width, p - block * block_width);
        for (Index i = 0; i < count; ++i)
            std::copy_n(acc.data() + i * block_width, width, out.data() + i * p + block * block_width);
    }
    return out;
}

// The forward tests of the axes (Legendre, Oksanen & ter Braak 2011, as
// vegan's anova by axis): axis k is the first axis of the RDA whose
// conditions are the model's and the site scores of axes 1 ... k - 1,
// tested by its first eigenvalue against the residual of the whole model,
// the table freed of all those conditions permuted.
//
// In the constraints' coordinates (the basis Qx after the conditions'
// Qz), axis c's site scores are a_c = Qx' s_c; W, orthogonal, has a_1 ...
// a_c-1 spanning its first columns. The table freed of the first k axes
// is E_k = E - L_<k B_<k, L = Qx W_<, B = L' E, so for a permutation P,
// with A = diag(I, W') turning Q's coordinates into W's,
//     T_k = A Q' P E_k = A Q' P E - h_<k B_<k,   h = A Q' P L,
// and its cross-products G_k = T_k T_k' follow from C(P), D = A Q' P F
// (F = E B' = S L) and B B' = L' S L, one axis at a time:
//     G_k+1 = G_k - e h_k' - h_k e' + (B B')_kk h_k h_k',
//     e = D_k - h_<k (B B')_<k,k   (= T_k B_k').
// The trace of G_k is the explained sum of squares; the block of W_>=k's
// rows holds the cross-products whose first eigenvalue is tested; and
// |E_k|^2 = |E|^2 - sum_c<k (B B')_cc.
std::optional<PermutationTestResult> axis_test(const Model& model, const Permutations& permutations, int threads,
                                               const std::function<bool()>& keep_going)
{
    const PermutationTestInput& in = model.in;
    const Index n = in.n, rows = model.full.rank, rz = model.conditions, r = rows - rz;
    const Index axes = std::min<Index>(in.axes, r);
    const auto residual_df = static_cast<double>(model.residual_df);
    PermutationTestResult result;
    const std::vector<std::int32_t> identity = identity_of(n);
    std::vector<double> observed_cross, observed_runs;
    const std::vector<Run> full_run = {{0, rows}};
    model_cross(model, identity, 1, full_run, observed_cross, observed_runs);
    // The residual row as the other tests give it, to the bit.
    auto residual_row = [&] {
        const Squares full{0, rows, {}, 0};
        const double explained =
            full.of(observed_cross.data(), observed_runs.empty() ? nullptr : observed_runs.data(), rows);
        result.rows.push_back({"Residual", static_cast<std::int32_t>(model.residual_df),
                               model.total - explained / model.divisor, std::nullopt, std::nullopt});
    };
    if (axes == 0) {
        residual_row();
        return result;
    }
    const double* qx = model.full.q.data() + rz * n;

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

    // 3. F = S L (n x before, column by column) and B B' (before x
    // before): by the product route from B = L' E, by the cross-products
    // route L' S is F' itself.
    const std::vector<double> lt = table_products(model.table, l, before); // before x p: B, or F'
    std::vector<double> f_columns(static_cast<std::size_t>(n * before), 0.0);
    std::vector<double> bb(static_cast<std::size_t>(before * before));
    if (model.table.cross_products) {
        f_columns = lt;
        for (Index c = 0; c < before; ++c)
            for (Index d = 0; d <= c; ++d) {
                double sum = 0.0;
                for (Index t = 0; t < n; ++t)
                    sum = sum + l[static_cast<std::size_t>(c * n + t)] * lt[static_cast<std::size_t>(d * n + t)];
                bb[static_cast<std::size_t>(c * before + d)] = bb[static_cast<std::size_t>(d * before + c)] = sum;
            }
    } else {
        const Index p = model.table.p;
        for (Index c = 0; c < before; ++c) {
            const double* bc = lt.data() + c * p;
            for (Index t = 0; t < n; ++t) {
                double sum = 0.0;
                for (Index block = 0; block < model.table.blocks; ++block) {
                    const double* e = model.table.block(block) + t * block_width;
                    const Index width = std::min(block_width, p - block * block_width);
                    for (Index jj = 0; jj < width; ++jj)
                        sum = sum + e[jj] * bc[block * block_width + jj];
                }
                f_columns[static_cast<std::size_t>(c * n + t)] = sum;
            }
            for (Index d = 0; d <= c; ++d) {
                double sum = 0.0;
                for (Index j = 0; j < p; ++j)
                    sum = sum + bc[j] * lt[static_cast<std::size_t>(d * p + j)];
                bb[static_cast<std::size_t>(c * before + d)] = bb[static_cast<std::size_t>(d * before + c)] = sum;
            }
        }
    }
    std::vector<double> totals(static_cast<std::size_t>(axes), model.table.total_squares); // |E_k|^2
    for (Index k = 1; k < axes; ++k)
        totals[static_cast<std::size_t>(k)] =
            totals[static_cast<std::size_t>(k - 1)] - bb[static_cast<std::size_t>((k - 1) * before + k - 1)];

    // A x, x rows long: the constraints' part turned into W's coordinates.
    auto turned = [&](const double* x, Index stride, double* out) {
        for (Index i = 0; i < rz; ++i)
            out[i] = x[i * stride];
        for (Index m = 0; m < r; ++m) {
            double sum = 0.0;
            for (Index i = 0; i < r; ++i)
                sum = sum + w[static_cast<std::size_t>(m * r + i)] * x[(rz + i) * stride];
            out[rz + m] = sum;
        }
    };

    // 4. The statistics of one permutation, from its C, Q' P L and Q' P F
    // (rows x before, row by row): F of each axis.
    auto statistics = [&](const double* cross, const double* pl, const double* pf, double* f, double* eigenvalue) {
        // G_0 = A C A': the columns turned, then the rows.
        std::vector<double> half(static_cast<std::size_t>(rows * rows)), g(half.size());
        for (Index j = 0; j < rows; ++j)
            turned(cross + j, rows, half.data() + j * rows); // column j turned, stored as row j
        for (Index i = 0; i < rows; ++i)
            turned(half.data() + i, rows, g.data() + i * rows); // G_0's row i
        for (Index i = 0; i < rows; ++i)
            for (Index j = 0; j < i; ++j)
                g[static_cast<std::size_t>(j * rows + i)] = g[static_cast<std::size_t>(i * rows + j)];
        std::vector<double> h(static_cast<std::size_t>(rows * before)), dt(h.size()); // column by column
        for (Index c = 0; c < before; ++c) {
            turned(pl + c, before, h.data() + c * rows);
            turned(pf + c, before, dt.data() + c * rows);
        }
        std::vector<double> e(static_cast<std::size_t>(rows)), gram;
        for (Index k = 0; k < axes; ++k) {
            // Axis k - 1 joins the conditions: its part taken out.
            if (k > 0) {
                const Index c = k - 1;
                const double* hc = h.data() + c * rows;
                for (Index i = 0; i < rows; ++i) {
                    double v = dt[static_cast<std::size_t>(c * rows + i)];
                    for (Index d = 0; d < c; ++d)
                        v = v - h[static_cast<std::size_t>(d * rows + i)] *
                                    bb[static_cast<std::size_t>(d * before + c)];
                    e[static_cast<std::size_t>(i)] = v;
                }
                const double bcc = bb[static_cast<std::size_t>(c * before + c)];
                for (Index i = 0; i < rows; ++i)
                    for (Index j = 0; j <= i; ++j) {
                        double& gij = g[static_cast<std::size_t>(i * rows + j)];
                        gij = gij - e[static_cast<std::size_t>(i)] * hc[j] - hc[i] * e[static_cast<std::size_t>(j)] +
                              bcc * hc[i] * hc[j];
                        g[static_cast<std::size_t>(j * rows + i)] = gij;
                    }
            }
            double explained = 0.0;
            for (Index i = 0; i < rows; ++i)
                explained = explained + g[static_cast<std::size_t>(i * rows + i)];
            // The first eigenvalue of the rows of W_>=k: that of their
            // cross-products.
            const Index side = r - k;
            gram.assign(static_cast<std::size_t>(side * side), 0.0);
            for (Index u = 0; u < side; ++u)
                for (Index v = 0; v < side; ++v)
                    gram[static_cast<std::size_t>(u * side + v)] =
                        g[static_cast<std::size_t>((rz + k + u) * rows + rz + k + v)];
            const double first = small_svd(gram, static_cast<std::int32_t>(side)).values[0];
            const double residual = totals[static_cast<std::size_t>(k)] - explained;
            f[k] = first / (residual / residual_df);
            if (eigenvalue != nullptr)
                eigenvalue[k] = first;
        }
    };

    // Q' P L and Q' P F for a batch: the permuted coefficients against
    // their columns.
    auto small_products = [&](const std::vector<std::int32_t>& inverse, Index batch, const std::vector<double>& of) {
        const std::vector<double> coefficients = permuted_coefficients(model.full.q.data(), n, rows, inverse, batch);
        std::vector<double> small(static_cast<std::size_t>(batch * rows * before));
        for (Index i = 0; i < batch * rows; ++i)
            for (Index c = 0; c < before; ++c) {
                const double* k = coefficients.data() + i * n;
                double sum = 0.0;
                for (Index s = 0; s < n; ++s)
                    sum = sum + k[s] * of[static_cast<std::size_t>(c * n + s)];
                small[static_cast<std::size_t>(i * before + c)] = sum;
            }
        return small;
    };

    // 5. The observed statistics by the same operations as every other.
    std::vector<double> observed(static_cast<std::size_t>(axes)), eigenvalues(observed.size());
    statistics(observed_cross.data(), small_products(identity, 1, l).data(),
               small_products(identity, 1, f_columns).data(), observed.data(), eigenvalues.data());
    const auto at_least = count_reaching(
        observed, n, permutations, batch_size_for(rows), threads, keep_going,
        [&](const std::vector<std::int32_t>& inverse, Index batch, std::vector<double>& f) {
            std::vector<double> cross, unused;
            model_cross(model, inverse, batch, {}, cross, unused);
            const std::vector<double> pl = small_products(inverse, batch, l);
            const std::vector<double> pf = small_products(inverse, batch, f_columns);
            f.assign(static_cast<std::size_t>(batch * axes), 0.0);
            for (Index k = 0; k < batch; ++k)
                statistics(cross.data() + k * rows * rows, pl.data() + k * rows * before, pf.data() + k * rows * before,
                           f.data() + k * axes, nullptr);
        });
    if (!at_least)
        return std::nullopt;

    // 6. The rows: no p for the axes after the first whose p passes the cutoff.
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

// The test of a model whose table is made once its basis is known.
template <class MakeTable>
std::variant<PermutationTestResult, NoTest> run_test(const PermutationTestInput& in, const Permutations& permutations,
                                                     int threads, const std::function<bool()>& keep_going,
                                                     double divisor, MakeTable&& make_table)
{
    Model model{in, basis_of(in, joined(in.conditions, in.used)), 0, 0, {}, 0.0, 0.0};
    model.residual_df = in.n - model.full.rank - 1;
    if (model.residual_df <= 0)
        return NoTest::no_residual_df;
    const HouseholderQr conditions = conditions_qr(in);
    model.conditions = conditions.rank;
    model.table = make_table(conditions, model.full.rank);
    model.divisor = divisor;
    model.total = model.table.total_squares / model.divisor;
    const auto result = in.by == TestBy::axis ? axis_test(model, permutations, threads, keep_going)
                                              : sums_test(model, permutations, threads, keep_going);
    if (!result)
        return NoTest::stopped;
    return *result;
}

} // namespace

TestRoute test_route(std::int64_t n, std::int64_t p, std::int64_t r, std::int64_t count)
{
    if (n > most_cross_product_sites)
        return TestRoute::product;
    // In doubles: the products may pass 2^63; each is an integer of at
    // most 53 significant bits' error, the same on every system.
    const auto nd = static_cast<double>(n), pd = static_cast<double>(p), rd = static_cast<double>(r),
               passes = static_cast<double>(count) + 1.0;
    return nd * nd * pd / 2.0 + passes * nd * nd * rd < passes * nd * pd * rd ? TestRoute::cross_products
                                                                               : TestRoute::product;
}

std::variant<PermutationTestResult, NoTest> permutation_test(const PermutationTestInput& in, const Permutations& permutations,
                                                      int threads, const std::function<bool()>& keep_going)
{
    return run_test(in, permutations, threads, keep_going, static_cast<double>(in.n - 1),
                    [&](const HouseholderQr& conditions, Index rank) {
                        const TestRoute route = in.route != TestRoute::by_size
                                                    ? in.route
                                                    : test_route(in.n, in.p, rank, permutations.count);
                        return route == TestRoute::cross_products ? gram_of_table(in, conditions, threads)
                                                                  : blocked_residuals(in, conditions, threads);
                    });
}

std::variant<PermutationTestResult, NoTest> cross_product_test(const PermutationTestInput& in, const double* s,
                                                               std::int64_t ld_s, double divisor,
                                                               const Permutations& permutations, int threads,
                                                               const std::function<bool()>& keep_going)
{
    return run_test(in, permutations, threads, keep_going, divisor,
                    [&](const HouseholderQr& conditions, Index) {
                        return gram_given(in, conditions, s, ld_s, threads);
                    });
}

struct SiteCrossProducts::State {
    Index n = 0, ld = 0;
    HouseholderQr conditions;
    std::vector<double> s; // ld x ld, row by row: the lower triangle's tiles summed
    std::vector<double> x; // residuals waiting to be added, a species' ld values a row
    Index waiting = 0; // rows of x
    std::vector<double> packed; // a pass's scratch
};

SiteCrossProducts::SiteCrossProducts(const PermutationTestInput& in) : state_(std::make_unique<State>())
{
    State& t = *state_;
    t.n = in.n;
    t.ld = padded(in.n);
    t.conditions = conditions_qr(in);
    t.s.assign(static_cast<std::size_t>(t.ld * t.ld), 0.0);
    t.x.assign(static_cast<std::size_t>(gram_species(t.ld) * t.ld), 0.0);
}

SiteCrossProducts::~SiteCrossProducts() = default;

void SiteCrossProducts::residuals(const double* y, std::int64_t ld, std::int64_t count, double* v) const
{
    const State& t = *state_;
    for (Index j = 0; j < count; ++j)
        residual_of(y + j * ld, t.n, t.conditions, v + j * t.n);
}

// The residuals are gathered until a pass's worth is waiting, so that
// small batches of species still go through the tiles in full passes.
void SiteCrossProducts::add_residuals(const double* v, std::int64_t count, int threads)
{
    State& t = *state_;
    const Index room = static_cast<Index>(t.x.size()) / t.ld;
    for (Index j = 0; j < count; ++j) {
        std::copy_n(v + j * t.n, t.n, t.x.data() + t.waiting * t.ld);
        if (++t.waiting == room)
            flush(threads);
    }
}

void SiteCrossProducts::flush(int threads)
{
    State& t = *state_;
    if (t.waiting > 0)
        add_gram(t.x.data(), t.ld, t.waiting, t.s.data(), threads, t.packed);
    t.waiting = 0;
}

std::variant<PermutationTestResult, NoTest> cross_product_test(const PermutationTestInput& in, SiteCrossProducts& s,
                                                               const Permutations& permutations, int threads,
                                                               const std::function<bool()>& keep_going)
{
    s.flush(threads);
    const SiteCrossProducts::State& t = s.state();
    return run_test(in, permutations, threads, keep_going, static_cast<double>(in.n - 1),
                    [&](const HouseholderQr&, Index) { return blocked_of_gram(t.s, t.n, t.ld, threads); });
}

} // namespace species_scores
