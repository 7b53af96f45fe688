#include "rda/symmetric_eigen.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace species_scores {

namespace {

using Index = std::int64_t;

// sqrt(a^2 + b^2) without overflow, by the square root alone (a library's
// hypot may differ in the last bit between versions).
double hypotenuse(double a, double b)
{
    a = std::fabs(a);
    b = std::fabs(b);
    if (a < b)
        std::swap(a, b);
    if (a == 0.0)
        return 0.0;
    const double ratio = b / a;
    return a * std::sqrt(1.0 + ratio * ratio);
}

// The matrix of the reduction: v(row, column), column by column.
struct Square {
    std::vector<double>& m;
    Index n;
    double& operator()(Index r, Index c) { return m[static_cast<std::size_t>(r + c * n)]; }
};

// 1. Householder's reduction of the lower triangle of v to a tridiagonal
// matrix: its diagonal in d, its subdiagonal in e[1..n-1]. With `vectors`,
// v is left holding the orthogonal transformation.
void tridiagonalize(Square v, std::vector<double>& d, std::vector<double>& e, bool vectors)
{
    const Index n = v.n;
    for (Index j = 0; j < n; ++j)
        d[static_cast<std::size_t>(j)] = v(n - 1, j);
    auto D = [&](Index i) -> double& { return d[static_cast<std::size_t>(i)]; };
    auto E = [&](Index i) -> double& { return e[static_cast<std::size_t>(i)]; };
    for (Index i = n - 1; i > 0; --i) {
        // The row scaled to avoid underflow.
        double scale = 0.0, h = 0.0;
        for (Index k = 0; k < i; ++k)
            scale = scale + std::fabs(D(k));
        if (scale == 0.0) {
            E(i) = D(i - 1);
            for (Index j = 0; j < i; ++j) {
                D(j) = v(i - 1, j);
                v(i, j) = 0.0;
                v(j, i) = 0.0;
            }
        } else {
            // The Householder vector.
            for (Index k = 0; k < i; ++k) {
                D(k) = D(k) / scale;
                h = h + D(k) * D(k);
            }
            double f = D(i - 1);
            double g = std::sqrt(h);
            if (f > 0)
                g = -g;
            E(i) = scale * g;
            h = h - f * g;
            D(i - 1) = f - g;
            for (Index j = 0; j < i; ++j)
                E(j) = 0.0;
            // A times the vector, from the lower triangle.
            for (Index j = 0; j < i; ++j) {
                f = D(j);
                v(j, i) = f;
                g = E(j) + v(j, j) * f;
                for (Index k = j + 1; k <= i - 1; ++k) {
                    g = g + v(k, j) * D(k);
                    E(k) = E(k) + v(k, j) * f;
                }
                E(j) = g;
            }
            f = 0.0;
            for (Index j = 0; j < i; ++j) {
                E(j) = E(j) / h;
                f = f + E(j) * D(j);
            }
            const double hh = f / (h + h);
            for (Index j = 0; j < i; ++j)
                E(j) = E(j) - hh * D(j);
            // The rank-two update of the lower triangle.
            for (Index j = 0; j < i; ++j) {
                f = D(j);
                g = E(j);
                for (Index k = j; k <= i - 1; ++k)
                    v(k, j) = v(k, j) - (f * E(k) + g * D(k));
                D(j) = v(i - 1, j);
                v(i, j) = 0.0;
            }
        }
        D(i) = h;
    }
    if (!vectors) {
        for (Index j = 0; j < n; ++j)
            D(j) = v(j, j);
        E(0) = 0.0;
        return;
    }
    // The transformations accumulated.
    for (Index i = 0; i < n - 1; ++i) {
        v(n - 1, i) = v(i, i);
        v(i, i) = 1.0;
        const double h = D(i + 1);
        if (h != 0.0) {
            for (Index k = 0; k <= i; ++k)
                D(k) = v(k, i + 1) / h;
            for (Index j = 0; j <= i; ++j) {
                double g = 0.0;
                for (Index k = 0; k <= i; ++k)
                    g = g + v(k, i + 1) * v(k, j);
                for (Index k = 0; k <= i; ++k)
                    v(k, j) = v(k, j) - g * D(k);
            }
        }
        for (Index k = 0; k <= i; ++k)
            v(k, i + 1) = 0.0;
    }
    for (Index j = 0; j < n; ++j) {
        D(j) = v(n - 1, j);
        v(n - 1, j) = 0.0;
    }
    v(n - 1, n - 1) = 1.0;
    E(0) = 0.0;
}

// 2. The QL method with implicit shifts on the tridiagonal matrix, the
// rotations applied to v's columns with `vectors`. False when an
// eigenvalue takes more than its share of iterations.
bool diagonalize(Square v, std::vector<double>& d, std::vector<double>& e, bool vectors)
{
    const Index n = v.n;
    auto D = [&](Index i) -> double& { return d[static_cast<std::size_t>(i)]; };
    auto E = [&](Index i) -> double& { return e[static_cast<std::size_t>(i)]; };
    for (Index i = 1; i < n; ++i)
        E(i - 1) = E(i);
    E(n - 1) = 0.0;
    const double eps = 0x1p-52;
    double f = 0.0, largest = 0.0;
    for (Index l = 0; l < n; ++l) {
        // A negligible subdiagonal element splits the matrix.
        largest = std::fmax(largest, std::fabs(D(l)) + std::fabs(E(l)));
        Index m = l;
        while (m < n - 1 && !(std::fabs(E(m)) <= eps * largest))
            ++m;
        if (m > l) {
            int iterations = 0;
            do {
                if (++iterations > 60)
                    return false;
                // The shift.
                double g = D(l);
                double p = (D(l + 1) - g) / (2.0 * E(l));
                double r = hypotenuse(p, 1.0);
                if (p < 0)
                    r = -r;
                D(l) = E(l) / (p + r);
                D(l + 1) = E(l) * (p + r);
                const double dl1 = D(l + 1);
                double h = g - D(l);
                for (Index i = l + 2; i < n; ++i)
                    D(i) = D(i) - h;
                f = f + h;
                // The implicit QL transformation.
                p = D(m);
                double c = 1.0, c2 = c, c3 = c;
                const double el1 = E(l + 1);
                double s = 0.0, s2 = 0.0;
                for (Index i = m - 1; i >= l; --i) {
                    c3 = c2;
                    c2 = c;
                    s2 = s;
                    g = c * E(i);
                    h = c * p;
                    r = hypotenuse(p, E(i));
                    E(i + 1) = s * r;
                    s = E(i) / r;
                    c = p / r;
                    p = c * D(i) - s * g;
                    D(i + 1) = h + s * (c * g + s * D(i));
                    if (vectors)
                        for (Index k = 0; k < n; ++k) {
                            h = v(k, i + 1);
                            v(k, i + 1) = s * v(k, i) + c * h;
                            v(k, i) = c * v(k, i) - s * h;
                        }
                }
                p = -s * s2 * c3 * el1 * E(l) / dl1;
                E(l) = s * p;
                D(l) = c * p;
            } while (std::fabs(E(l)) > eps * largest);
        }
        D(l) = D(l) + f;
        E(l) = 0.0;
    }
    return true;
}

} // namespace

SymmetricEigen symmetric_eigen(std::vector<double> a, std::int32_t side, bool vectors)
{
    SymmetricEigen result;
    const Index n = side;
    if (n == 0)
        return result;
    std::vector<double> d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
    const Square v{a, n};
    tridiagonalize(v, d, e, vectors);
    result.converged = diagonalize(v, d, e, vectors);
    for (const double value : d)
        result.converged = result.converged && std::isfinite(value);
    // 3. Decreasing order; equal values keep the order the method left them in.
    std::vector<Index> order(static_cast<std::size_t>(n));
    for (Index i = 0; i < n; ++i)
        order[static_cast<std::size_t>(i)] = i;
    for (Index i = 1; i < n; ++i)
        for (Index j = i; j > 0 && d[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])] >
                                       d[static_cast<std::size_t>(order[static_cast<std::size_t>(j - 1)])];
             --j)
            std::swap(order[static_cast<std::size_t>(j)], order[static_cast<std::size_t>(j - 1)]);
    for (Index i = 0; i < n; ++i)
        result.values.push_back(d[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
    if (vectors) {
        result.vectors.resize(static_cast<std::size_t>(n * n));
        for (Index c = 0; c < n; ++c) {
            const Index from = order[static_cast<std::size_t>(c)];
            for (Index r = 0; r < n; ++r)
                result.vectors[static_cast<std::size_t>(r + c * n)] = a[static_cast<std::size_t>(r + from * n)];
        }
    }
    return result;
}

} // namespace species_scores
