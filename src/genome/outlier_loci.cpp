#include "genome/outlier_loci.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>

#include "rda/symmetric_eigen.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

std::size_t at0(Index r, Index c, Index ld) { return static_cast<std::size_t>(r + c * ld); }

// The median of v (the mean of the two middle values for an even count);
// v is reordered.
double median_of(std::vector<double>& v)
{
    const std::size_t half = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
    const double upper = v[half];
    if (v.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half));
    return (lower + upper) / 2.0;
}

// The tau scale's constant for the normal distribution: with s0 the MAD
// (0.6745 sigma) and rho(u) = min(c2^2, u^2), s^2 tends to
// E min(c^2, Z^2) sigma^2, c = c2 Phi^-1(3/4).
double tau_consistency()
{
    const double b = 0.6744897501960817; // Phi^-1(0.75)
    const double c = 3.0 * b;
    const double tail = 0.5 * std::erfc(c / std::sqrt(2.0)); // 1 - Phi(c)
    const double density = std::exp(-0.5 * c * c) / std::sqrt(2.0 * 3.141592653589793);
    return 2.0 * c * c * tail + (1.0 - 2.0 * tail) - 2.0 * c * density;
}

struct LocationScale {
    double location = 0.0, scale = 0.0;
};

// Yohai and Zamar's tau estimates of location and scale, as Maronna and
// Zamar use them: s0 the MAD (unscaled), biweights of cutoff 4.5 about the
// median for the location, rho of cutoff 3 for the scale, made
// consistent at the normal. Every sum in index order.
LocationScale tau_estimate(const std::vector<double>& v, std::vector<double>& work)
{
    const auto n = static_cast<Index>(v.size());
    work = v;
    const double med = median_of(work);
    for (Index i = 0; i < n; ++i)
        work[static_cast<std::size_t>(i)] = std::fabs(v[static_cast<std::size_t>(i)] - med);
    const double s0 = median_of(work);
    if (!(s0 > 0.0))
        return {med, 0.0};
    double weighted = 0.0, weights = 0.0;
    for (Index i = 0; i < n; ++i) {
        const double x = v[static_cast<std::size_t>(i)];
        const double u = (x - med) / s0 / 4.5;
        if (std::fabs(u) > 1.0)
            continue;
        const double w = (1.0 - u * u) * (1.0 - u * u);
        weighted = weighted + w * x;
        weights = weights + w;
    }
    const double mu = weighted / weights;
    double rho = 0.0;
    for (Index i = 0; i < n; ++i) {
        const double u = (v[static_cast<std::size_t>(i)] - mu) / s0;
        rho = rho + std::min(9.0, u * u);
    }
    const double s2 = s0 * s0 * (rho / static_cast<double>(n)) / tau_consistency();
    return {mu, std::sqrt(s2)};
}

// The regularized incomplete gamma functions: P(a, x) by its series below
// a + 1, Q(a, x) by its continued fraction (Lentz's method) above, each
// found from the other where it is the small one, so that small tails
// keep their digits.
double gamma_series(double a, double x)
{
    double term = 1.0 / a, sum = term;
    for (int k = 1; k < 10000; ++k) {
        term = term * x / (a + k);
        sum = sum + term;
        if (std::fabs(term) < std::fabs(sum) * 1e-17)
            break;
    }
    return sum * std::exp(a * std::log(x) - x - std::lgamma(a));
}

double gamma_fraction(double a, double x)
{
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 10000; ++i) {
        const double an = -i * (i - a);
        b = b + 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h = h * delta;
        if (std::fabs(delta - 1.0) < 1e-17)
            break;
    }
    return std::exp(a * std::log(x) - x - std::lgamma(a)) * h;
}

double lower_gamma(double a, double x)
{
    if (!(x > 0.0))
        return 0.0;
    return x < a + 1.0 ? gamma_series(a, x) : 1.0 - gamma_fraction(a, x);
}

double upper_gamma(double a, double x)
{
    if (!(x > 0.0))
        return 1.0;
    return x < a + 1.0 ? 1.0 - gamma_series(a, x) : gamma_fraction(a, x);
}

} // namespace

double chi_squared_upper(double x, double df) { return upper_gamma(df / 2.0, x / 2.0); }

double chi_squared_quantile(double probability, double df)
{
    // Bisection on P, bracketed first: the lower tail is increasing.
    double low = 0.0, high = std::max(1.0, df);
    while (lower_gamma(df / 2.0, high / 2.0) < probability)
        high = high * 2.0;
    for (int i = 0; i < 200; ++i) {
        const double middle = low + (high - low) / 2.0;
        if (middle <= low || middle >= high)
            break;
        (lower_gamma(df / 2.0, middle / 2.0) < probability ? low : high) = middle;
    }
    return low + (high - low) / 2.0;
}

std::vector<double> bh_q_values(const std::vector<double>& p)
{
    const std::size_t m = p.size();
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Largest p first, ties in their order, as R's order(p, decreasing = TRUE).
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] > p[b]; });
    std::vector<double> q(m);
    double running = 1.0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t rank = m - k; // of the k-th largest among m
        const double value = static_cast<double>(m) / static_cast<double>(rank) * p[order[k]];
        running = std::min(running, value);
        q[order[k]] = std::min(1.0, running);
    }
    return q;
}

std::optional<std::vector<double>> robust_distances(const double* x, std::int64_t rows, std::int32_t columns,
                                                    std::int64_t ld)
{
    const Index n = rows, k = columns;
    if (n < 2 || k < 1)
        return std::nullopt;
    // z: the current coordinates, n x k, starting from the data.
    std::vector<double> z(static_cast<std::size_t>(n * k));
    for (Index c = 0; c < k; ++c)
        for (Index i = 0; i < n; ++i)
            z[at0(i, c, n)] = x[at0(i, c, ld)];
    std::vector<double> column(static_cast<std::size_t>(n)), other(static_cast<std::size_t>(n)), work;
    auto column_of = [&](const std::vector<double>& m, Index c) {
        std::copy_n(m.begin() + c * n, n, column.begin());
        return tau_estimate(column, work);
    };
    // Two iterations of the orthogonalization: each coordinate scaled by
    // its tau scale, the pairwise covariances (s(y_j + y_k)^2 -
    // s(y_j - y_k)^2) / 4, and the data turned onto their eigenvectors.
    std::vector<double> y(z.size());
    for (int iteration = 0; iteration < 2; ++iteration) {
        for (Index c = 0; c < k; ++c) {
            const double s = column_of(z, c).scale;
            if (!(s > 0.0))
                return std::nullopt;
            for (Index i = 0; i < n; ++i)
                y[at0(i, c, n)] = z[at0(i, c, n)] / s;
        }
        std::vector<double> u(static_cast<std::size_t>(k * k), 0.0);
        for (Index a = 0; a < k; ++a) {
            u[at0(a, a, k)] = 1.0;
            for (Index b = 0; b < a; ++b) {
                for (Index i = 0; i < n; ++i)
                    column[static_cast<std::size_t>(i)] = y[at0(i, a, n)] + y[at0(i, b, n)];
                const double plus = tau_estimate(column, work).scale;
                for (Index i = 0; i < n; ++i)
                    column[static_cast<std::size_t>(i)] = y[at0(i, a, n)] - y[at0(i, b, n)];
                const double minus = tau_estimate(column, work).scale;
                u[at0(a, b, k)] = u[at0(b, a, k)] = (plus * plus - minus * minus) / 4.0;
            }
        }
        const SymmetricEigen eigen = symmetric_eigen(u, static_cast<std::int32_t>(k), true);
        if (!eigen.converged)
            return std::nullopt;
        for (Index c = 0; c < k; ++c)
            for (Index i = 0; i < n; ++i) {
                double sum = 0.0;
                for (Index a = 0; a < k; ++a)
                    sum = sum + y[at0(i, a, n)] * eigen.vectors[at0(a, c, k)];
                z[at0(i, c, n)] = sum;
            }
    }
    // The raw distances in the final coordinates, where the estimate is
    // diagonal: each coordinate's tau location and scale.
    std::vector<double> d(static_cast<std::size_t>(n), 0.0);
    for (Index c = 0; c < k; ++c) {
        const LocationScale t = column_of(z, c);
        if (!(t.scale > 0.0))
            return std::nullopt;
        for (Index i = 0; i < n; ++i) {
            const double u = (z[at0(i, c, n)] - t.location) / t.scale;
            d[static_cast<std::size_t>(i)] = d[static_cast<std::size_t>(i)] + u * u;
        }
    }
    // Hard rejection at coverage 0.9: the points within
    // qchisq(0.9, k) median(d) / qchisq(0.5, k) give the mean and the
    // covariance (divisor their count) of the data as given.
    work = d;
    const double cut = chi_squared_quantile(0.9, static_cast<double>(k)) * median_of(work) /
                       chi_squared_quantile(0.5, static_cast<double>(k));
    std::vector<Index> kept;
    for (Index i = 0; i < n; ++i)
        if (d[static_cast<std::size_t>(i)] <= cut)
            kept.push_back(i);
    const auto m = static_cast<double>(kept.size());
    std::vector<double> mean(static_cast<std::size_t>(k), 0.0);
    for (Index c = 0; c < k; ++c) {
        double sum = 0.0;
        for (const Index i : kept)
            sum = sum + x[at0(i, c, ld)];
        mean[static_cast<std::size_t>(c)] = sum / m;
    }
    std::vector<double> cov(static_cast<std::size_t>(k * k), 0.0);
    for (Index a = 0; a < k; ++a)
        for (Index b = 0; b <= a; ++b) {
            double sum = 0.0;
            for (const Index i : kept)
                sum = sum + (x[at0(i, a, ld)] - mean[static_cast<std::size_t>(a)]) *
                                (x[at0(i, b, ld)] - mean[static_cast<std::size_t>(b)]);
            cov[at0(a, b, k)] = cov[at0(b, a, k)] = sum / m;
        }
    // The squared distances under it, through its Cholesky factor L:
    // d2 = |L^-1 (x - mean)|^2.
    std::vector<double> l(static_cast<std::size_t>(k * k), 0.0);
    for (Index j = 0; j < k; ++j) {
        double diagonal = cov[at0(j, j, k)];
        for (Index c = 0; c < j; ++c)
            diagonal = diagonal - l[at0(j, c, k)] * l[at0(j, c, k)];
        if (!(diagonal > 0.0))
            return std::nullopt;
        l[at0(j, j, k)] = std::sqrt(diagonal);
        for (Index i = j + 1; i < k; ++i) {
            double sum = cov[at0(i, j, k)];
            for (Index c = 0; c < j; ++c)
                sum = sum - l[at0(i, c, k)] * l[at0(j, c, k)];
            l[at0(i, j, k)] = sum / l[at0(j, j, k)];
        }
    }
    std::vector<double> solved(static_cast<std::size_t>(k));
    for (Index i = 0; i < n; ++i) {
        double total = 0.0;
        for (Index a = 0; a < k; ++a) {
            double sum = x[at0(i, a, ld)] - mean[static_cast<std::size_t>(a)];
            for (Index c = 0; c < a; ++c)
                sum = sum - l[at0(a, c, k)] * solved[static_cast<std::size_t>(c)];
            solved[static_cast<std::size_t>(a)] = sum / l[at0(a, a, k)];
            total = total + solved[static_cast<std::size_t>(a)] * solved[static_cast<std::size_t>(a)];
        }
        d[static_cast<std::size_t>(i)] = total;
    }
    return d;
}

OutlierLoci find_outlier_loci(const double* loadings, std::int64_t rows, std::int64_t ld,
                              const OutlierRequest& request)
{
    OutlierLoci out;
    out.axes = request.axes;
    out.rule = request.rule;
    const Index n = rows, k = request.axes;
    out.outlier.assign(static_cast<std::size_t>(n), 0);
    if (request.rule == OutlierRule::sd) {
        // The largest |loading - mean| / sd over the axes, sd of divisor n - 1.
        out.distance.assign(static_cast<std::size_t>(n), 0.0);
        for (Index c = 0; c < k; ++c) {
            const double* v = loadings + c * ld;
            double sum = 0.0;
            for (Index i = 0; i < n; ++i)
                sum = sum + v[i];
            const double mean = sum / static_cast<double>(n);
            double ss = 0.0;
            for (Index i = 0; i < n; ++i)
                ss = ss + (v[i] - mean) * (v[i] - mean);
            const double sd = std::sqrt(ss / static_cast<double>(n - 1));
            for (Index i = 0; i < n; ++i) {
                const double away = sd > 0.0 ? std::fabs(v[i] - mean) / sd : 0.0;
                double& d = out.distance[static_cast<std::size_t>(i)];
                d = std::max(d, away);
            }
        }
        for (Index i = 0; i < n; ++i)
            if (out.distance[static_cast<std::size_t>(i)] > request.sd) {
                out.outlier[static_cast<std::size_t>(i)] = 1;
                ++out.count;
            }
        return out;
    }
    const auto distances = robust_distances(loadings, rows, request.axes, ld);
    if (!distances) {
        // No spread to measure the loci against: none stands out.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        out.distance.assign(static_cast<std::size_t>(n), nan);
        out.p.assign(static_cast<std::size_t>(n), nan);
        out.q.assign(static_cast<std::size_t>(n), nan);
        return out;
    }
    out.distance = *distances;
    std::vector<double> work = out.distance;
    const double df = static_cast<double>(k);
    const double lambda = median_of(work) / chi_squared_quantile(0.5, df);
    out.lambda = lambda;
    out.p.resize(static_cast<std::size_t>(n));
    for (Index i = 0; i < n; ++i)
        out.p[static_cast<std::size_t>(i)] = chi_squared_upper(out.distance[static_cast<std::size_t>(i)] / lambda, df);
    out.q = bh_q_values(out.p);
    for (Index i = 0; i < n; ++i)
        if (out.q[static_cast<std::size_t>(i)] < request.fdr) {
            out.outlier[static_cast<std::size_t>(i)] = 1;
            ++out.count;
        }
    return out;
}

} // namespace species_scores
