#include "rda/rda.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "rda/householder_qr.h"
#include "rda/small_svd.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

std::size_t at0(Index r, Index c, Index ld) { return static_cast<std::size_t>(r + c * ld); }

} // namespace

void centre_columns(const double* from, std::int64_t ld_from, double* to, std::int64_t n, std::int64_t columns,
                    double* squares, int threads)
{
    split_range(columns, threads, 1, [&](std::int64_t first, std::int64_t last) {
        for (Index c = first; c < last; ++c) {
            const double* in = from + c * ld_from;
            double* out = to + c * n;
            double sum = 0.0;
            for (Index i = 0; i < n; ++i)
                sum = sum + in[i];
            const double mean = sum / static_cast<double>(n);
            double ss = 0.0;
            for (Index i = 0; i < n; ++i) {
                out[i] = in[i] - mean;
                ss = ss + out[i] * out[i];
            }
            if (squares != nullptr)
                squares[c] = ss;
        }
    });
}

namespace {

// The right singular vectors and the singular values of the r x p matrix
// c (leading dimension ld), through a QR decomposition of our own that
// leaves a square matrix of the smaller side to the library.
void right_singular(const double* c, Index ld, Index r, Index p, std::vector<double>& values,
                    std::vector<double>& right, int threads)
{
    const Index side = std::min(r, p);
    std::vector<double> square(static_cast<std::size_t>(side * side), 0.0);
    if (p >= r) {
        // c' = Q2 R2, so c = R2' Q2' and the right vectors are Q2 times R2''s.
        std::vector<double> ct(static_cast<std::size_t>(p * r));
        for (Index i = 0; i < r; ++i)
            for (Index j = 0; j < p; ++j)
                ct[at0(j, i, p)] = c[at0(i, j, ld)];
        const HouseholderQr qr =
            householder_qr(std::move(ct), static_cast<std::int32_t>(p), static_cast<std::int32_t>(r), 0.0);
        for (Index a = 0; a < r; ++a)
            for (Index b = 0; b <= a; ++b)
                square[at0(a, b, r)] = qr.x[at0(b, a, p)];
        SmallSvd svd = small_svd(square, static_cast<std::int32_t>(side));
        values = std::move(svd.values);
        right.assign(static_cast<std::size_t>(p * side), 0.0);
        for (Index b = 0; b < side; ++b)
            for (Index a = 0; a < side; ++a)
                right[at0(a, b, p)] = svd.right[at0(a, b, side)];
        apply_q(qr, right.data(), p, static_cast<std::int32_t>(side), threads);
    } else {
        // c = Q3 R3: the right vectors are R3's.
        std::vector<double> copy(static_cast<std::size_t>(r * p));
        for (Index j = 0; j < p; ++j)
            for (Index i = 0; i < r; ++i)
                copy[at0(i, j, r)] = c[at0(i, j, ld)];
        const HouseholderQr qr =
            householder_qr(std::move(copy), static_cast<std::int32_t>(r), static_cast<std::int32_t>(p), 0.0);
        for (Index b = 0; b < p; ++b)
            for (Index a = 0; a <= b; ++a)
                square[at0(a, b, p)] = qr.x[at0(a, b, r)];
        SmallSvd svd = small_svd(square, static_cast<std::int32_t>(side));
        values = std::move(svd.values);
        right = std::move(svd.right);
    }
}

} // namespace

double correlation(const double* a, const double* b, std::int32_t n)
{
    double sum_a = 0.0, sum_b = 0.0;
    for (Index i = 0; i < n; ++i) {
        sum_a = sum_a + a[i];
        sum_b = sum_b + b[i];
    }
    const double mean_a = sum_a / n, mean_b = sum_b / n;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (Index i = 0; i < n; ++i) {
        const double da = a[i] - mean_a, db = b[i] - mean_b;
        ab = ab + da * db;
        aa = aa + da * da;
        bb = bb + db * db;
    }
    return ab / std::sqrt(aa * bb);
}

std::vector<double> biplot_scores(const RdaResult& rda, std::int32_t n, std::int32_t column)
{
    std::vector<double> scores;
    const double* x = rda.centred_x.data() + static_cast<Index>(column) * n;
    for (Index c = 0; c < rda.axes; ++c)
        scores.push_back(correlation(x, rda.site_scores.data() + c * n, n));
    return scores;
}

std::vector<double> centroid(const RdaResult& rda, std::int32_t n, const std::vector<std::int32_t>& codes,
                             std::int32_t code)
{
    std::vector<double> means;
    for (Index c = 0; c < rda.axes; ++c) {
        double sum = 0.0;
        Index count = 0;
        for (Index i = 0; i < n; ++i)
            if (codes[static_cast<std::size_t>(i)] == code) {
                sum = sum + rda.site_scores[at0(i, c, n)];
                ++count;
            }
        means.push_back(sum / static_cast<double>(count));
    }
    return means;
}

double r_squared(const RdaResult& rda) { return rda.constrained_variance / rda.total_variance; }

std::optional<double> adjusted_r_squared(const RdaResult& rda, std::int32_t n)
{
    // The residual degrees of freedom come from the ranks, not the columns.
    const std::int64_t residual_df = std::int64_t{n} - rda.condition_rank - rda.rank - 1;
    if (residual_df <= 0)
        return std::nullopt;
    const double sites = static_cast<double>(n - 1);
    auto adjusted = [&](double r2, std::int64_t df) { return 1.0 - (1.0 - r2) * sites / static_cast<double>(df); };
    const double conditional = rda.conditional_variance / rda.total_variance;
    const double both = (rda.conditional_variance + rda.constrained_variance) / rda.total_variance;
    if (rda.condition_rank == 0)
        return adjusted(both, residual_df);
    return adjusted(both, residual_df) - adjusted(conditional, std::int64_t{n} - rda.condition_rank - 1);
}

RdaDesign decompose_design(const RdaInput& in)
{
    RdaDesign design;
    RdaResult& result = design.result;
    const Index n = in.n, q = in.q;
    // 1. The explanatory columns centred, and decomposed, the conditions
    // first: a kept column's reflector then frees the later ones of it,
    // and the kept conditions come first in the decomposition's order.
    result.centred_x.resize(static_cast<std::size_t>(n * q));
    centre_columns(in.x.data(), n, result.centred_x.data(), n, q, nullptr, 1);
    design.qr =
        householder_qr(result.centred_x, static_cast<std::int32_t>(n), static_cast<std::int32_t>(q), alias_tolerance);
    const HouseholderQr& qr = design.qr;
    for (Index j = 0; j < q; ++j) {
        const std::int32_t column = qr.order[static_cast<std::size_t>(j)];
        const bool kept = j < qr.rank;
        if (column < in.conditions)
            (kept ? result.conditions_used : result.conditions_left_out).push_back(column);
        else
            (kept ? result.used : result.left_out).push_back(column);
    }
    result.condition_rank = static_cast<std::int32_t>(result.conditions_used.size());
    result.rank = qr.rank - result.condition_rank;
    return design;
}

void project_species(const RdaDesign& design, const double* y, std::int64_t ld, std::int64_t count, double* squares,
                     double* conditional, double* fitted, int threads)
{
    const HouseholderQr& qr = design.qr;
    const Index n = qr.rows, rc = design.result.condition_rank, r = design.result.rank;
    // 2. Each species column centred in a scratch column of its thread,
    // its squares summed, and the least squares of it on X taken: of Q' y,
    // the first rc elements are the conditions' part, the next r its
    // column of C = Q1' Y. The centred table is never held whole.
    split_range(count, threads, 4, [&](std::int64_t first, std::int64_t last) {
        std::vector<double> scratch(static_cast<std::size_t>(4 * n));
        for (Index j = first; j < last; j += 4) {
            const Index group = std::min<Index>(4, last - j);
            double* columns[4];
            for (Index b = 0; b < 4; ++b)
                columns[b] = scratch.data() + b * n;
            centre_columns(y + j * ld, ld, scratch.data(), n, group, squares + j, 1);
            if (rc + r == 0) {
                for (Index b = 0; b < group; ++b)
                    conditional[j + b] = 0.0;
                continue;
            }
            if (group == 4) {
                apply_qt_four_columns(qr, columns);
            } else {
                for (Index b = 0; b < group; ++b)
                    apply_qt_column(qr, columns[b]);
            }
            for (Index b = 0; b < group; ++b) {
                double ss = 0.0;
                for (Index i = 0; i < rc; ++i)
                    ss = ss + columns[b][i] * columns[b][i];
                conditional[j + b] = ss;
                std::copy_n(columns[b] + rc, r, fitted + (j + b) * r);
            }
        }
    });
}

RdaResult finish_rda(const RdaDesign& design, const std::vector<double>& fitted, std::int32_t p, double squares,
                     double conditional, int threads)
{
    RdaResult result = design.result;
    const HouseholderQr& qr = design.qr;
    const Index n = qr.rows, rc = result.condition_rank, r = result.rank;
    const double divisor = static_cast<double>(n - 1);
    result.total_variance = squares / divisor;
    result.conditional_variance = conditional / divisor;
    result.unconstrained_variance = result.total_variance - result.conditional_variance;
    if (r == 0)
        return result;

    // 3. The fitted values Q1 C, C = Q1' Y, through C's decomposition.
    std::vector<double> values, right;
    right_singular(fitted.data(), r, r, p, values, right, threads);
    const double eps = std::numeric_limits<double>::epsilon();
    const double zero = std::sqrt(eps);
    const Index side = static_cast<Index>(values.size());
    const double first = side > 0 ? values[0] * values[0] / divisor : 0.0;
    Index k = 0;
    while (k < side) {
        const double lambda = values[static_cast<std::size_t>(k)] * values[static_cast<std::size_t>(k)] / divisor;
        if (!(lambda >= std::max(zero, zero * first)))
            break;
        result.eigenvalues.push_back(lambda);
        result.constrained_variance = result.constrained_variance + lambda;
        ++k;
    }
    result.axes = static_cast<std::int32_t>(k);
    result.unconstrained_variance = result.unconstrained_variance - result.constrained_variance;

    // 4. Each axis turned so that its largest species element is positive.
    right.resize(static_cast<std::size_t>(p * k));
    right.shrink_to_fit();
    result.species_axes = std::move(right);
    for (Index c = 0; c < k; ++c) {
        double* u = result.species_axes.data() + c * p;
        Index largest = 0;
        for (Index j = 1; j < p; ++j)
            if (std::fabs(u[j]) > std::fabs(u[largest]))
                largest = j;
        if (u[largest] < 0)
            for (Index j = 0; j < p; ++j)
                u[j] = -u[j];
    }

    // 5. The site scores, the fitted values times the species axes:
    // Q1 (C U), every sum over species in order; the conditions' rows of
    // Q' left zero.
    // The species go by in the outer loop, so that C is read in its order;
    // each of the r x k sums still runs from the first species on.
    result.site_scores.assign(static_cast<std::size_t>(n * k), 0.0);
    split_range(k, threads, 1, [&](std::int64_t from, std::int64_t to) {
        for (Index j = 0; j < p; ++j) {
            const double* column = fitted.data() + j * r;
            for (Index c = from; c < to; ++c) {
                const double u = result.species_axes[at0(j, c, p)];
                double* sum = result.site_scores.data() + c * n + rc;
                for (Index i = 0; i < r; ++i)
                    sum[i] = sum[i] + column[i] * u;
            }
        }
    });
    apply_q(qr, result.site_scores.data(), n, static_cast<std::int32_t>(k), threads);
    return result;
}

RdaResult compute_rda(const RdaInput& in, int threads)
{
    const RdaDesign design = decompose_design(in);
    const Index p = in.p;
    std::vector<double> fitted(static_cast<std::size_t>(design.result.rank * p)); // C
    std::vector<double> squares(static_cast<std::size_t>(p));
    std::vector<double> conditional(static_cast<std::size_t>(p), 0.0);
    project_species(design, in.y, in.ld, p, squares.data(), conditional.data(), fitted.data(), threads);
    double total = 0.0, explained = 0.0;
    for (Index j = 0; j < p; ++j) {
        total = total + squares[static_cast<std::size_t>(j)];
        explained = explained + conditional[static_cast<std::size_t>(j)];
    }
    return finish_rda(design, fitted, in.p, total, explained, threads);
}

} // namespace species_scores
