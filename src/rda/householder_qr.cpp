/*
 * Triangularizes a column-major matrix in place, one Householder reflector per step, and applies
 * the stored reflectors to other columns. While householder_qr runs, qraux holds the running norm
 * of the columns not yet reached, which decides whether a column is moved to the end; a finished
 * step overwrites its slot with the reflector's first element. The apply functions only read the
 * result, and take from its rank how many slots of qraux are reflectors.
 */
#include "rda/householder_qr.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

double dot(const double* a, const double* b, Index n)
{
    double sum = 0.0;
    for (Index i = 0; i < n; ++i)
        sum = sum + a[i] * b[i];
    return sum;
}

void add_multiple(double t, const double* a, double* b, Index n)
{
    for (Index i = 0; i < n; ++i)
        b[i] = b[i] + t * a[i];
}

// Moves column l of the decomposition (its values, norm and place) to the
// end, the later ones one place forward.
void move_to_end(HouseholderQr& qr, std::vector<double>& original, Index l)
{
    const Index n = qr.rows, p = qr.columns;
    double* x = qr.x.data();
    // All n rows move, since those above l already hold finished entries of R.
    for (Index i = 0; i < n; ++i) {
        const double t = x[i + l * n];
        for (Index j = l + 1; j < p; ++j)
            x[i + (j - 1) * n] = x[i + j * n];
        x[i + (p - 1) * n] = t;
    }
    // The three arrays turn with the columns, so that each entry still describes its own: with l =
    // 1, order 0 1 2 3 becomes 0 2 3 1.
    std::rotate(qr.order.begin() + l, qr.order.begin() + l + 1, qr.order.end());
    std::rotate(qr.qraux.begin() + l, qr.qraux.begin() + l + 1, qr.qraux.end());
    std::rotate(original.begin() + l, original.begin() + l + 1, original.end());
}

// One reflector, i from l on, of the column y.
void reflect(const HouseholderQr& qr, Index l, double* y)
{
    const Index n = qr.rows;
    const double* v = qr.x.data() + l + l * n;
    const double first = qr.qraux[static_cast<std::size_t>(l)];
    // The reflector's first element is held in qraux, R's diagonal in its place.
    double t = first * y[l];
    for (Index i = 1; i < n - l; ++i)
        t = t + v[i] * y[l + i];
    // The reflector v is scaled so that v'v is twice its first element, so dividing by that
    // element alone gives the whole reflection. For v = (1.6, 0.8) and y = (3, 4), t is -8 / 1.6 =
    // -5 and y becomes (-5, 0).
    t = -t / first;
    y[l] = y[l] + t * first;
    for (Index i = 1; i < n - l; ++i)
        y[l + i] = y[l + i] + t * v[i];
}

// reflect() on four columns, their sums interleaved.
void reflect_four(const HouseholderQr& qr, Index l, double* const y[4])
{
    const Index n = qr.rows;
    const double* v = qr.x.data() + l + l * n;
    const double first = qr.qraux[static_cast<std::size_t>(l)];
    double* a = y[0] + l;
    double* b = y[1] + l;
    double* c = y[2] + l;
    double* d = y[3] + l;
    // Each sum must keep the order of operations in reflect(), or the two would differ in their
    // last bits.
    double ta = first * a[0], tb = first * b[0], tc = first * c[0], td = first * d[0];
    for (Index i = 1; i < n - l; ++i) {
        ta = ta + v[i] * a[i];
        tb = tb + v[i] * b[i];
        tc = tc + v[i] * c[i];
        td = td + v[i] * d[i];
    }
    ta = -ta / first, tb = -tb / first, tc = -tc / first, td = -td / first;
    a[0] = a[0] + ta * first, b[0] = b[0] + tb * first, c[0] = c[0] + tc * first, d[0] = d[0] + td * first;
    for (Index i = 1; i < n - l; ++i) {
        a[i] = a[i] + ta * v[i];
        b[i] = b[i] + tb * v[i];
        c[i] = c[i] + tc * v[i];
        d[i] = d[i] + td * v[i];
    }
}

// The decomposition stops before making a reflector for the last row, where qraux still holds a
// norm: a 5 x 5 matrix of rank 5 has 4 reflectors.
Index reflectors(const HouseholderQr& qr) { return std::min<Index>(qr.rank, qr.rows - 1); }

} // namespace

// For (3, 4) the scale is 4, the sum 0.5625 + 1 and the result 4 * 1.25 = 5.
double norm2(const double* v, std::int64_t n)
{
    double scale = 0.0;
    for (Index i = 0; i < n; ++i)
        scale = std::max(scale, std::fabs(v[i]));
    // No values or only zeros give 0 before anything is divided by it; an infinite scale is
    // returned as it is.
    if (!(scale > 0.0) || !std::isfinite(scale))
        return scale;
    double sum = 0.0;
    for (Index i = 0; i < n; ++i) {
        const double r = v[i] / scale;
        sum = sum + r * r;
    }
    return scale * std::sqrt(sum);
}

HouseholderQr householder_qr(std::vector<double> x, std::int32_t rows, std::int32_t columns, double tolerance)
{
    HouseholderQr qr;
    qr.rows = rows;
    qr.columns = columns;
    qr.x = std::move(x);
    const Index n = rows, p = columns;
    qr.qraux.assign(static_cast<std::size_t>(p), 0.0);
    qr.order.resize(static_cast<std::size_t>(p));
    std::vector<double> original(static_cast<std::size_t>(p));
    for (Index j = 0; j < p; ++j) {
        const auto c = static_cast<std::size_t>(j);
        qr.order[c] = static_cast<std::int32_t>(j);
        qr.qraux[c] = norm2(qr.x.data() + j * n, n);
        // A zero column is measured against 1, so that any positive tolerance moves it; against
        // its own 0 the strict comparison would keep it.
        original[c] = qr.qraux[c] > 0.0 ? qr.qraux[c] : 1.0;
    }
    double* a = qr.x.data();
    const Index steps = std::min(n, p);
    Index kept = p; // the columns not moved to the end
    for (Index l = 0; l < steps; ++l) {
        const auto c = static_cast<std::size_t>(l);
        // A column that is (nearly) a combination of those before it.
        while (l < kept && qr.qraux[c] < original[c] * tolerance) {
            // Another column now stands at l, so the test repeats before the step goes on.
            move_to_end(qr, original, l);
            --kept;
        }
        if (l == n - 1)
            break;
        double* column = a + l + l * n;
        double length = norm2(column, n - l);
        if (length == 0.0)
            continue;
        // With the sign of the diagonal element, the scaled element is not negative and adding 1
        // cancels nothing: (3, 4) gives (1.6, 0.8).
        if (column[0] != 0.0)
            length = std::copysign(length, column[0]);
        for (Index i = 0; i < n - l; ++i)
            column[i] = column[i] / length;
        column[0] = 1.0 + column[0];
        // The later columns, and their norms without this one.
        for (Index j = l + 1; j < p; ++j) {
            double* other = a + l + j * n;
            const double t = -dot(column, other, n - l) / column[0];
            add_multiple(t, column, other, n - l);
            const auto cj = static_cast<std::size_t>(j);
            if (qr.qraux[cj] == 0.0)
                continue;
            // other[0] is now R's entry in row l, so the rest of the norm follows by Pythagoras:
            // norm 5 and entry 3 leave 5 * sqrt(0.64) = 4.
            const double ratio = std::fabs(other[0]) / qr.qraux[cj];
            const double left = std::max(0.0, 1.0 - ratio * ratio);
            // Little left: the update has lost its digits, so measure anew.
            if (std::fabs(left) < 1e-6)
                qr.qraux[cj] = norm2(other + 1, n - l - 1);
            else
                qr.qraux[cj] = qr.qraux[cj] * std::sqrt(left);
        }
        // Only now may the diagonal go to R, as the loop above still read the reflector's first
        // element there.
        qr.qraux[c] = column[0];
        column[0] = -length;
    }
    qr.rank = static_cast<std::int32_t>(std::min(kept, n));
    return qr;
}

void apply_qt_column(const HouseholderQr& qr, double* y)
{
    const Index steps = reflectors(qr);
    // reflect() divides by this element, so a step where it is 0 is passed over.
    for (Index l = 0; l < steps; ++l)
        if (qr.qraux[static_cast<std::size_t>(l)] != 0.0)
            reflect(qr, l, y);
}

void apply_qt_four_columns(const HouseholderQr& qr, double* const y[4])
{
    const Index steps = reflectors(qr);
    for (Index l = 0; l < steps; ++l)
        if (qr.qraux[static_cast<std::size_t>(l)] != 0.0)
            reflect_four(qr, l, y);
}

void apply_q(const HouseholderQr& qr, double* y, std::int64_t ld, std::int32_t count, int threads)
{
    const Index steps = reflectors(qr);
    split_range(count, threads, 1, [&](std::int64_t first, std::int64_t last) {
        // Each reflection is its own inverse, so taking them last to first undoes apply_qt_column.
        for (Index c = first; c < last; ++c)
            for (Index l = steps - 1; l >= 0; --l)
                if (qr.qraux[static_cast<std::size_t>(l)] != 0.0)
                    reflect(qr, l, y + c * ld);
    });
}

} // namespace species_scores
