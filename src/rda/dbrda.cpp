#include "rda/dbrda.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "rda/householder_qr.h"
#include "rda/symmetric_eigen.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

std::size_t at0(Index r, Index c, Index ld) { return static_cast<std::size_t>(r + c * ld); }

const double zero = std::sqrt(std::numeric_limits<double>::epsilon());

// Gower's centring of the symmetric n x n matrix a: a_ij less the means of
// row i and column j, plus the grand mean. The lower triangle is computed
// and mirrored, so that the result is exactly symmetric.
std::vector<double> double_centre(const std::vector<double>& a, Index n, int threads)
{
    std::vector<double> means(static_cast<std::size_t>(n));
    split_range(n, threads, 16, [&](std::int64_t first, std::int64_t last) {
        for (Index j = first; j < last; ++j) {
            double sum = 0.0;
            for (Index i = 0; i < n; ++i)
                sum = sum + a[at0(i, j, n)];
            means[static_cast<std::size_t>(j)] = sum / static_cast<double>(n);
        }
    });
    double sum = 0.0;
    for (const double mean : means)
        sum = sum + mean;
    const double grand = sum / static_cast<double>(n);
    std::vector<double> g(static_cast<std::size_t>(n * n));
    split_range(n, threads, 16, [&](std::int64_t first, std::int64_t last) {
        for (Index j = first; j < last; ++j)
            for (Index i = j; i < n; ++i) {
                const double v =
                    a[at0(i, j, n)] - means[static_cast<std::size_t>(i)] - means[static_cast<std::size_t>(j)] + grand;
                g[at0(i, j, n)] = v;
                g[at0(j, i, n)] = v;
            }
    });
    return g;
}

// The centred matrix of f(d_ij) over the pairs, f(0) on the diagonal.
template <class F>
std::vector<double> centred_of(const std::vector<double>& d, Index n, F f, int threads)
{
    std::vector<double> a(static_cast<std::size_t>(n * n));
    split_range(n, threads, 16, [&](std::int64_t first, std::int64_t last) {
        for (std::size_t k = at0(0, first, n); k < at0(0, last, n); ++k)
            a[k] = f(d[k]);
    });
    return double_centre(a, n, threads);
}

// The square n x n matrix m transposed in place, blocks of columns shared
// among the threads: each pair of elements is swapped by the task of the
// smaller of its two indices.
void transpose(std::vector<double>& m, Index n, int threads)
{
    constexpr Index columns_per_task = 16;
    run_tasks((n + columns_per_task - 1) / columns_per_task, threads, [&](std::int64_t task) {
        for (Index j = task * columns_per_task; j < std::min(n, (task + 1) * columns_per_task); ++j)
            for (Index i = j + 1; i < n; ++i)
                std::swap(m[at0(i, j, n)], m[at0(j, i, n)]);
    });
}

// The smallest eigenvalue of G1, the centred matrix of -1/2 d^2, when it
// is negative beyond rounding (sqrt(eps) of the largest size); 0
// otherwise. Lingoes' constant is its size; a constant is added by either
// method only where it is not 0, where the distances are not Euclidean.
std::optional<double> negative_eigenvalue(const std::vector<double>& d, Index n, int threads)
{
    const SymmetricEigen eigen = symmetric_eigen(centred_of(d, n, [](double v) { return -0.5 * (v * v); }, threads),
                                                 static_cast<std::int32_t>(n), false, threads);
    if (!eigen.converged)
        return std::nullopt;
    const double smallest = eigen.values.back();
    const double largest = std::max(std::fabs(eigen.values.front()), std::fabs(smallest));
    return smallest < 0 && -smallest > zero * largest ? smallest : 0.0;
}

// Cailliez's constant: the largest eigenvalue of the 2n x 2n matrix
// [0, 2 G1; -I, -4 G2], G1 of -1/2 d^2, G2 of -1/2 d. The library's
// nonsymmetric solver works on one thread and by reflections and rotations
// alone (no products blocked by cache sizes), the same bits on every run.
double cailliez_constant(const std::vector<double>& d, Index n, int threads)
{
    const std::vector<double> g1 = centred_of(d, n, [](double v) { return -0.5 * (v * v); }, threads);
    const std::vector<double> g2 = centred_of(d, n, [](double v) { return -0.5 * v; }, threads);
    Eigen::MatrixXd z = Eigen::MatrixXd::Zero(2 * n, 2 * n);
    for (Index j = 0; j < n; ++j) {
        z(n + j, j) = -1.0;
        for (Index i = 0; i < n; ++i) {
            z(i, n + j) = 2.0 * g1[at0(i, j, n)];
            z(n + i, n + j) = -4.0 * g2[at0(i, j, n)];
        }
    }
    const Eigen::EigenSolver<Eigen::MatrixXd> solver(z, false);
    if (solver.info() != Eigen::Success)
        return std::numeric_limits<double>::quiet_NaN();
    double c = -std::numeric_limits<double>::infinity();
    for (Index k = 0; k < 2 * n; ++k)
        c = std::max(c, solver.eigenvalues()(k).real());
    return c;
}

// The eigenvalues worth an axis: those whose size is at least sqrt(eps),
// and sqrt(eps) of the largest size, as the RDA's; their places in
// `values`.
std::vector<Index> kept_axes(const std::vector<double>& values)
{
    double first = 0.0;
    for (const double v : values)
        first = std::max(first, std::fabs(v));
    std::vector<Index> kept;
    for (std::size_t k = 0; k < values.size(); ++k)
        if (std::fabs(values[k]) >= std::max(zero, zero * first))
            kept.push_back(static_cast<Index>(k));
    return kept;
}

// The lower triangle of the square block of m (side n) from `from` on.
std::vector<double> block(const std::vector<double>& m, Index n, Index from, Index side)
{
    std::vector<double> b(static_cast<std::size_t>(side * side), 0.0);
    for (Index j = 0; j < side; ++j)
        for (Index i = j; i < side; ++i)
            b[at0(i, j, side)] = m[at0(from + i, from + j, n)];
    return b;
}

} // namespace

std::optional<DbrdaFailure> decompose_residual(ResidualPart& part, int threads, DbrdaResult& result)
{
    const SymmetricEigen residual = symmetric_eigen(std::move(part.block), part.side, false, threads);
    part.block = std::vector<double>();
    if (!residual.converged)
        return DbrdaFailure{0, 0, "the decomposition of the residual part did not converge"};
    for (const Index k : kept_axes(residual.values)) {
        const double lambda = residual.values[static_cast<std::size_t>(k)];
        result.residual_eigenvalues.push_back(lambda);
        result.residual_variance = result.residual_variance + lambda;
        if (lambda < 0)
            ++result.negative_residual;
    }
    return std::nullopt;
}

std::optional<DbrdaFailure> compute_dbrda(const DbrdaInput& in, int threads, DbrdaResult& result,
                                          ResidualPart* deferred)
{
    result = DbrdaResult{};
    RdaResult& rda = result.rda;
    const Index n = in.n, q = in.q;
    if (n < 2)
        return DbrdaFailure{0, 0, "fewer than two sites"};

    // 1. The distances, from the lower triangle: checked, square-rooted
    // when asked.
    // Columns in parallel; only where one holds a fault is the triangle
    // read again in order, for the first.
    std::vector<double> d(static_cast<std::size_t>(n * n), 0.0);
    std::vector<char> faulty(static_cast<std::size_t>(n), 0);
    split_range(n, threads, 16, [&](std::int64_t first, std::int64_t last) {
        for (Index j = first; j < last; ++j)
            for (Index i = j + 1; i < n; ++i) {
                double v = in.d[at0(i, j, n)];
                if (!std::isfinite(v) || v < 0) {
                    faulty[static_cast<std::size_t>(j)] = 1;
                    break;
                }
                if (in.square_root)
                    v = std::sqrt(v);
                d[at0(i, j, n)] = v;
                d[at0(j, i, n)] = v;
            }
    });
    for (Index j = 0; j < n; ++j)
        if (faulty[static_cast<std::size_t>(j)])
            for (Index i = j + 1; i < n; ++i) {
                const double v = in.d[at0(i, j, n)];
                if (!std::isfinite(v) || v < 0)
                    return DbrdaFailure{static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1),
                                        std::isfinite(v) ? "a negative distance"
                                                         : "a distance that is not a finite number"};
            }

    // 2. The additive constant, added to the distances between different
    // sites, where G has a negative eigenvalue.
    if (in.add != AdditiveConstant::none) {
        const std::optional<double> negative = negative_eigenvalue(d, n, threads);
        if (!negative)
            return DbrdaFailure{0, 0, "the decomposition for the additive constant did not converge"};
        double c = 0.0;
        if (*negative < 0 && in.add == AdditiveConstant::lingoes)
            c = -*negative;
        if (*negative < 0 && in.add == AdditiveConstant::cailliez) {
            c = cailliez_constant(d, n, threads);
            if (!std::isfinite(c))
                return DbrdaFailure{0, 0, "the decomposition for Cailliez's constant did not converge"};
        }
        result.additive_constant = c;
        for (Index j = 0; j < n && c > 0; ++j)
            for (Index i = 0; i < n; ++i)
                if (i != j) {
                    double& v = d[at0(i, j, n)];
                    v = in.add == AdditiveConstant::lingoes ? std::sqrt(v * v + 2.0 * c) : v + c;
                }
    }

    // 3. Distances above 4 are analysed as variances.
    double largest = 0.0;
    for (const double v : d)
        largest = std::max(largest, v);
    if (largest > 4.0) {
        result.divisor = std::sqrt(static_cast<double>(n - 1));
        for (double& v : d)
            v = v / result.divisor;
    }

    // 4. Gower's centred matrix, and its trace.
    std::vector<double> g = centred_of(d, n, [](double v) { return -0.5 * (v * v); }, threads);
    for (Index i = 0; i < n; ++i)
        rda.total_variance = rda.total_variance + g[at0(i, i, n)];

    // 5. The explanatory columns centred and decomposed, as for the RDA:
    // the conditions first, so that the kept ones come first in the
    // decomposition's order and free the constraints of their part.
    rda.centred_x.resize(static_cast<std::size_t>(n * q));
    HouseholderQr qr;
    if (q > 0) {
        centre_columns(in.x.data(), n, rda.centred_x.data(), n, q, nullptr, 1);
        qr = householder_qr(rda.centred_x, static_cast<std::int32_t>(n), static_cast<std::int32_t>(q), alias_tolerance);
        for (Index j = 0; j < q; ++j) {
            const std::int32_t column = qr.order[static_cast<std::size_t>(j)];
            const bool kept = j < qr.rank;
            if (column < in.conditions)
                (kept ? rda.conditions_used : rda.conditions_left_out).push_back(column);
            else
                (kept ? rda.used : rda.left_out).push_back(column);
        }
        rda.condition_rank = static_cast<std::int32_t>(rda.conditions_used.size());
        rda.rank = qr.rank - rda.condition_rank;
    }
    const Index rc = rda.condition_rank, r = rda.rank;

    // 6. Q' G Q: its leading rc x rc block is the conditions' part, Q0' G
    // Q0, whose trace is the conditional inertia; the next r x r block the
    // fitted part given them, Q1' G Q1 (with the eigenvalues of H_X G H_X
    // without conditions); the rest the residual part, Q2' G Q2. Q' is
    // applied to G's columns, then to those of the transpose of the
    // product.
    if (rc + r > 0)
        for (int pass = 0; pass < 2; ++pass) {
            split_range(n, threads, 1, [&](std::int64_t first, std::int64_t last) {
                for (Index j = first; j < last; ++j)
                    apply_qt_column(qr, g.data() + j * n);
            });
            transpose(g, n, threads);
        }
    for (Index i = 0; i < rc; ++i)
        rda.conditional_variance = rda.conditional_variance + g[at0(i, i, n)];

    // 7. The constrained axes: Q1 times the fitted block's eigenvectors
    // (the conditions' rows of Q' left zero).
    if (r > 0) {
        const SymmetricEigen fitted = symmetric_eigen(block(g, n, rc, r), static_cast<std::int32_t>(r), true);
        if (!fitted.converged)
            return DbrdaFailure{0, 0, "the decomposition of the fitted part did not converge"};
        const std::vector<Index> kept = kept_axes(fitted.values);
        const Index k = static_cast<Index>(kept.size());
        rda.axes = static_cast<std::int32_t>(k);
        rda.site_scores.assign(static_cast<std::size_t>(n * k), 0.0);
        for (Index c = 0; c < k; ++c) {
            const Index from = kept[static_cast<std::size_t>(c)];
            const double lambda = fitted.values[static_cast<std::size_t>(from)];
            rda.eigenvalues.push_back(lambda);
            rda.constrained_variance = rda.constrained_variance + lambda;
            if (lambda < 0)
                ++result.negative_constrained;
            std::copy_n(fitted.vectors.begin() + from * r, r, rda.site_scores.begin() + c * n + rc);
        }
        apply_q(qr, rda.site_scores.data(), n, static_cast<std::int32_t>(k), threads);
        for (Index c = 0; c < k; ++c) {
            double* u = rda.site_scores.data() + c * n;
            Index biggest = 0;
            for (Index i = 1; i < n; ++i)
                if (std::fabs(u[i]) > std::fabs(u[biggest]))
                    biggest = i;
            const double length = std::sqrt(std::fabs(rda.eigenvalues[static_cast<std::size_t>(c)]) *
                                            static_cast<double>(n - 1));
            const double scale = u[biggest] < 0 ? -length : length;
            for (Index i = 0; i < n; ++i)
                u[i] = u[i] * scale;
        }
    }

    // 8. The residual axes' eigenvalues, now or later.
    ResidualPart part{block(g, n, rc + r, n - rc - r), static_cast<std::int32_t>(n - rc - r)};
    if (deferred != nullptr)
        *deferred = std::move(part);
    else if (auto failure = decompose_residual(part, threads, result))
        return failure;

    rda.unconstrained_variance = rda.total_variance - rda.conditional_variance - rda.constrained_variance;

    // 9. R squared, and adjusted with the residual degrees of freedom of
    // the ranks (in a partial model, less the conditions' own adjustment).
    result.r_squared = r_squared(rda);
    result.adjusted_r_squared = adjusted_r_squared(rda, static_cast<std::int32_t>(n));
    return std::nullopt;
}

} // namespace species_scores
