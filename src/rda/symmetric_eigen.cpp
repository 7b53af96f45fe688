#include "rda/symmetric_eigen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "system/cpu_kernel.h"
#include "system/parallel.h"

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

// The matrix of the decomposition: v(row, column), column by column.
struct Square {
    double* m;
    Index n;
    double& operator()(Index r, Index c) const { return m[r + c * n]; }
};

// Storage of doubles that starts a cache line, so that the panels of a
// team's members never share one.
constexpr Index line_doubles = 8;
struct LineAligned {
    std::vector<double> storage;
    double* data;
    explicit LineAligned(Index count) : storage(static_cast<std::size_t>(count + line_doubles))
    {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        const auto line = static_cast<std::uintptr_t>(line_doubles) * sizeof(double);
        data = storage.data() + ((line - address % line) % line) / sizeof(double);
    }
};

#if defined(__GNUC__)
#define SPECIES_SCORES_INLINE inline __attribute__((always_inline))
#else
#define SPECIES_SCORES_INLINE inline
#endif

// Four doubles side by side, each lane one row's sum; loaded and stored
// by references only, as a vector passed by value would change the
// calling convention between the kernels.
typedef double lanes4 __attribute__((vector_size(4 * sizeof(double))));
SPECIES_SCORES_INLINE void load(lanes4& x, const double* from) { std::memcpy(&x, from, sizeof x); }
SPECIES_SCORES_INLINE void store(double* to, const lanes4& x) { std::memcpy(to, &x, sizeof x); }

// The pass of a step of the reduction over a panel of `rows` rows of the
// active block, the whole symmetric matrix held (both triangles), the
// panel's columns `ld` apart: the previous step's rank-two update,
// s(k, j) - (d[j] e[k] + e[j] d[k]), which leaves the matrix symmetric to
// the bit, and this step's product y[k] = the sum over the columns
// j < count, in order, of s(k, j) next[j], in one pass over the columns.
// d, e and next are indexed by column; d_rows, e_rows and y by the
// panel's rows. Each row's elements are its own, so the panels may go to
// any thread, and the kernels differ only in the instructions the
// compiler may use (without FMA, as everywhere).
template <bool Update, bool Multiply>
SPECIES_SCORES_INLINE void pass_rows(double* s, Index ld, Index count, const double* d, const double* e,
                                     const double* next, const double* d_rows, const double* e_rows, Index rows,
                                     double* y)
{
    if (Multiply)
        for (Index k = 0; k < rows; ++k)
            y[k] = 0.0;
    Index j = 0;
    if (Multiply)
        for (; j + 4 <= count; j += 4) {
            double *c0 = s + j * ld, *c1 = c0 + ld, *c2 = c1 + ld, *c3 = c2 + ld;
            const double n0 = next[j], n1 = next[j + 1], n2 = next[j + 2], n3 = next[j + 3];
            if (Update) {
                const double d0 = d[j], d1 = d[j + 1], d2 = d[j + 2], d3 = d[j + 3];
                const double e0 = e[j], e1 = e[j + 1], e2 = e[j + 2], e3 = e[j + 3];
                // Four rows at a time in vectors (the compiler cannot see
                // that the columns never overlap), then one at a time.
                Index k = 0;
                for (; k + 4 <= rows; k += 4) {
                    lanes4 dk, ek, yk, s0, s1, s2, s3;
                    load(dk, d_rows + k), load(ek, e_rows + k), load(yk, y + k);
                    load(s0, c0 + k), load(s1, c1 + k), load(s2, c2 + k), load(s3, c3 + k);
                    s0 = s0 - (d0 * ek + e0 * dk), s1 = s1 - (d1 * ek + e1 * dk);
                    s2 = s2 - (d2 * ek + e2 * dk), s3 = s3 - (d3 * ek + e3 * dk);
                    store(c0 + k, s0), store(c1 + k, s1), store(c2 + k, s2), store(c3 + k, s3);
                    yk = (((yk + s0 * n0) + s1 * n1) + s2 * n2) + s3 * n3;
                    store(y + k, yk);
                }
                for (; k < rows; ++k) {
                    const double s0 = c0[k] - (d0 * e_rows[k] + e0 * d_rows[k]);
                    const double s1 = c1[k] - (d1 * e_rows[k] + e1 * d_rows[k]);
                    const double s2 = c2[k] - (d2 * e_rows[k] + e2 * d_rows[k]);
                    const double s3 = c3[k] - (d3 * e_rows[k] + e3 * d_rows[k]);
                    c0[k] = s0, c1[k] = s1, c2[k] = s2, c3[k] = s3;
                    y[k] = (((y[k] + s0 * n0) + s1 * n1) + s2 * n2) + s3 * n3;
                }
            } else {
                for (Index k = 0; k < rows; ++k)
                    y[k] = (((y[k] + c0[k] * n0) + c1[k] * n1) + c2[k] * n2) + c3[k] * n3;
            }
        }
    for (; j < count; ++j) {
        double* c = s + j * ld;
        const double dj = Update ? d[j] : 0.0, ej = Update ? e[j] : 0.0, nj = Multiply ? next[j] : 0.0;
        for (Index k = 0; k < rows; ++k) {
            if (Update)
                c[k] = c[k] - (dj * e_rows[k] + ej * d_rows[k]);
            if (Multiply)
                y[k] = y[k] + c[k] * nj;
        }
    }
}

using PassRows = void (*)(double*, Index, Index, const double*, const double*, const double*, const double*,
                          const double*, Index, double*);

template <bool Update, bool Multiply>
void pass_rows_baseline(double* s, Index ld, Index count, const double* d, const double* e, const double* next,
                        const double* d_rows, const double* e_rows, Index rows, double* y)
{
    pass_rows<Update, Multiply>(s, ld, count, d, e, next, d_rows, e_rows, rows, y);
}

template <bool Update, bool Multiply>
SPECIES_SCORES_AVX2 void pass_rows_avx2(double* s, Index ld, Index count, const double* d, const double* e,
                                        const double* next, const double* d_rows, const double* e_rows, Index rows,
                                        double* y)
{
    pass_rows<Update, Multiply>(s, ld, count, d, e, next, d_rows, e_rows, rows, y);
}

template <bool Update, bool Multiply>
PassRows pass_kernel(bool avx2)
{
    return avx2 ? pass_rows_avx2<Update, Multiply> : pass_rows_baseline<Update, Multiply>;
}

// The rows of a panel: whole cache lines, and a panel of a matrix of a
// thousand sites within the nearest cache but one.
constexpr Index panel_rows = 64;

// The members of a reduction's team at most: each pass ends with a few
// sums that one member does while the others wait, and on a machine
// shared with other work a larger team lost more to that than it gained.
constexpr Index most_members = 4;

// A symmetric matrix in panels of panel_rows rows, each panel's columns
// side by side, so that a pass over a panel reads it straight through:
// element (r, c) at data[(r / panel_rows) n panel_rows + c panel_rows +
// r % panel_rows].
struct Panels {
    double* data;
    Index n;
    double* panel(Index q) const { return data + q * panel_rows * n; }
    double& operator()(Index r, Index c) const { return panel(r / panel_rows)[c * panel_rows + r % panel_rows]; }
};

// What one pass of the reduction does: step i's update (with its vector
// d and second vector e) and step i - 1's product (with its vector next,
// into y), on the `rows` = i - 1 rows and columns of the active block, a
// panel at a time.
struct Pass {
    const double* d = nullptr;
    const double* e = nullptr;
    const double* next = nullptr;
    double* y = nullptr;
    Index rows = 0;
    bool update = false, multiply = false;
    Index pieces = 0;
};

// The reduction shared by a team. Each member takes its own panels of
// each pass first (panel q is member q % members's, so that it stays in
// that member's cache from pass to pass), then any left untaken, so that a
// member the system sets aside for a while delays no more than the panel
// it holds; the member that finishes a pass's last panel does the few sums
// of side terms that lead to the next pass, alone, and publishes it. Each
// element is computed by the same operations whoever computes it.
class Reduction {
public:
    Reduction(Panels v, double* d, double* e, double* work, Index ld, int members)
        : v_(v), d_(d), e_(e), members_(members), passes_(static_cast<std::size_t>(v.n + 1)),
          claimed_(static_cast<std::size_t>((v.n + panel_rows - 1) / panel_rows)), done_(passes_.size())
    {
        for (auto& c : claimed_)
            c.store(-1, std::memory_order_relaxed);
        x_[0] = work, x_[1] = work + ld, w_ = work + 2 * ld, y_ = work + 3 * ld;
        const bool avx2 = cpu_kernel() == CpuKernel::avx2;
        both_ = pass_kernel<true, true>(avx2), update_only_ = pass_kernel<true, false>(avx2);
        multiply_only_ = pass_kernel<false, true>(avx2);
    }

    // The first step's vector and product, before any member starts.
    void begin()
    {
        const Index i = v_.n - 1;
        if (i < 1) {
            end(-1);
            return;
        }
        for (Index k = 0; k < i; ++k)
            x_[0][k] = v_(k, i);
        reflects_ = householder(i, x_[0]);
        step_ = i;
        Pass& first = passes_[0];
        first.next = x_[0], first.y = y_, first.rows = i, first.multiply = reflects_;
        first.pieces = reflects_ ? (i + panel_rows - 1) / panel_rows : 0;
        published_.store(0, std::memory_order_relaxed);
        if (first.pieces == 0)
            finish(0);
    }

    // A member's share: panels of each pass until the reduction ends.
    void work(int member)
    {
        for (Index pass = 0;; ++pass) {
            if (!await(pass))
                return;
            const Pass& p = passes_[static_cast<std::size_t>(pass)];
            for (const bool own : {true, false})
                for (Index q = 0; q < p.pieces; ++q)
                    if ((q % members_ == member) == own && claim(q, pass)) {
                        run(p, q);
                        if (done_[static_cast<std::size_t>(pass)].fetch_add(1, std::memory_order_acq_rel) + 1 ==
                            p.pieces)
                            finish(pass);
                    }
        }
    }

private:
    // Panel q of `pass` for this member, unless another has it: a panel
    // holds the last pass it was taken for.
    bool claim(Index q, Index pass)
    {
        std::atomic<Index>& last = claimed_[static_cast<std::size_t>(q)];
        Index before = last.load(std::memory_order_relaxed);
        while (before < pass)
            if (last.compare_exchange_weak(before, pass, std::memory_order_relaxed))
                return true;
        return false;
    }

    void run(const Pass& p, Index q)
    {
        const Index first = q * panel_rows, rows = std::min(p.rows, first + panel_rows) - first;
        double* s = v_.panel(q);
        if (p.update && p.multiply)
            both_(s, panel_rows, p.rows, p.d, p.e, p.next, p.d + first, p.e + first, rows, p.y + first);
        else if (p.update)
            update_only_(s, panel_rows, p.rows, p.d, p.e, nullptr, p.d + first, p.e + first, rows, nullptr);
        else
            multiply_only_(s, panel_rows, p.rows, nullptr, nullptr, p.next, nullptr, nullptr, rows, p.y + first);
    }

    // The Householder vector of step i from row i, in x: false where the
    // row is 0 and the step has none. Its h in h_, e[i] the subdiagonal.
    bool householder(Index i, double* x)
    {
        double scale = 0.0, h = 0.0;
        for (Index k = 0; k < i; ++k)
            scale = scale + std::fabs(x[k]);
        h_ = 0.0;
        if (scale == 0.0) {
            e_[i] = x[i - 1];
            return false;
        }
        for (Index k = 0; k < i; ++k) {
            x[k] = x[k] / scale;
            h = h + x[k] * x[k];
        }
        const double f = x[i - 1];
        double g = std::sqrt(h);
        if (f > 0)
            g = -g;
        e_[i] = scale * g;
        h = h - f * g;
        x[i - 1] = f - g;
        h_ = h;
        return true;
    }

    // After the last piece of `pass`: step i finished, and the passes up
    // to the next with pieces made and published (or the end).
    void finish(Index pass)
    {
        for (;;) {
            const Index i = step_;
            double* x = x_[current_];
            // Step i's update's second vector, from its product.
            if (reflects_) {
                double f = 0.0;
                for (Index j = 0; j < i; ++j) {
                    w_[j] = y_[j] / h_;
                    f = f + w_[j] * x[j];
                }
                const double hh = f / (h_ + h_);
                for (Index j = 0; j < i; ++j)
                    w_[j] = w_[j] - hh * x[j];
            }
            d_[i] = h_;
            // Row i - 1 of the updated matrix, read as its column; step i's
            // vector kept in column i for the transformations, row i
            // cleared; the diagonal element of row i - 1 updated.
            const Index rows = i - 1;
            double* z = x_[1 - current_];
            for (Index k = 0; k < rows; ++k)
                z[k] = reflects_ ? v_(k, rows) - (x[rows] * w_[k] + w_[rows] * x[k]) : v_(k, rows);
            for (Index k = 0; k < i; ++k) {
                v_(k, i) = reflects_ ? x[k] : 0.0;
                v_(i, k) = 0.0;
            }
            if (reflects_)
                v_(rows, rows) = v_(rows, rows) - (x[rows] * w_[rows] + w_[rows] * x[rows]);
            if (rows == 0) {
                end(pass);
                return;
            }
            // The next step's vector, and the pass of step i's update
            // with its product.
            const bool was_reflecting = reflects_;
            reflects_ = householder(rows, z);
            Pass& p = passes_[static_cast<std::size_t>(++pass)];
            p.d = x, p.e = w_, p.next = z, p.y = y_, p.rows = rows;
            p.update = was_reflecting, p.multiply = reflects_;
            p.pieces = p.update || p.multiply ? (rows + panel_rows - 1) / panel_rows : 0;
            current_ = 1 - current_;
            step_ = rows;
            if (p.pieces > 0)
                break;
        }
        publish(pass);
    }

    void publish(Index pass)
    {
        {
            const std::lock_guard<std::mutex> lock(sleeping_);
            published_.store(pass, std::memory_order_release);
        }
        woken_.notify_all();
    }

    // The end, after `last`, the last pass: every member waiting for a
    // later one leaves.
    void end(Index last)
    {
        {
            const std::lock_guard<std::mutex> lock(sleeping_);
            ended_ = true;
            last_ = last;
            published_.store(static_cast<Index>(passes_.size()), std::memory_order_release);
        }
        woken_.notify_all();
    }

    // Waits for `pass` to be published: false when the reduction ended
    // first. A member spins a while, since passes are short and a
    // sleeping thread takes long to wake, then sleeps.
    bool await(Index pass)
    {
        const auto ready = [&] { return published_.load(std::memory_order_acquire) >= pass; };
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (std::uint32_t spin = 1; !ready(); ++spin)
            if (spin % 128 == 0 && std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> lock(sleeping_);
                woken_.wait(lock, ready);
                break;
            }
        const std::lock_guard<std::mutex> lock(sleeping_);
        return !ended_ || pass <= last_;
    }

    Panels v_;
    double *d_, *e_;
    const int members_;
    double* x_[2] = {};
    double *w_ = nullptr, *y_ = nullptr;
    PassRows both_ = nullptr, update_only_ = nullptr, multiply_only_ = nullptr;
    // The state of the member that finishes a pass, handed on with it.
    Index step_ = 0;
    int current_ = 0;
    bool reflects_ = false;
    double h_ = 0.0;
    std::vector<Pass> passes_;
    std::vector<std::atomic<Index>> claimed_, done_;
    std::atomic<Index> published_{-1};
    bool ended_ = false; // under sleeping_, with
    Index last_ = -1;
    std::mutex sleeping_;
    std::condition_variable woken_;
};

// 1. Householder's reduction of the symmetric matrix v (its lower triangle
// read) to a tridiagonal matrix: its diagonal in d, its subdiagonal in
// e[1..n-1]. With `vectors`, v is left holding the orthogonal
// transformation. The reduction works on a copy in panels that start cache
// lines, both triangles held, its passes shared by a team of up to
// `threads` members, with the same bits for any number: the same
// operations in the same order as the plain loops of one thread.
void tridiagonalize(Square v, std::vector<double>& d, std::vector<double>& e, bool vectors, int threads)
{
    const Index n = v.n;
    auto D = [&](Index i) -> double& { return d[static_cast<std::size_t>(i)]; };
    auto E = [&](Index i) -> double& { return e[static_cast<std::size_t>(i)]; };
    // The panels, from the lower triangle.
    const Index panels = (n + panel_rows - 1) / panel_rows, ld = panels * panel_rows;
    LineAligned matrix(ld * n), work(4 * ld);
    const Panels copy{matrix.data, n};
    for (Index q = 0; q < panels; ++q) {
        double* panel = copy.panel(q);
        const Index first = q * panel_rows, last = std::min(n, first + panel_rows);
        for (Index j = 0; j < n; ++j)
            for (Index r = first; r < last; ++r)
                panel[j * panel_rows + r - first] = r >= j ? v(r, j) : v(j, r);
    }
    const int members =
        static_cast<int>(std::max<Index>(1, std::min<Index>({Index{threads}, (n - 1) / panel_rows, most_members})));
    Reduction reduction(copy, d.data(), e.data(), work.data, ld, members);
    reduction.begin();
    run_team(members, [&](int member) { reduction.work(member); });
    // Back: the diagonal, or with the vectors all of it (the vectors in
    // the upper triangle, the lower one cleared).
    if (!vectors) {
        for (Index j = 0; j < n; ++j)
            D(j) = copy(j, j);
        E(0) = 0.0;
        return;
    }
    for (Index q = 0; q < panels; ++q) {
        const double* panel = copy.panel(q);
        const Index first = q * panel_rows, last = std::min(n, first + panel_rows);
        for (Index j = 0; j < n; ++j)
            for (Index r = first; r < last; ++r)
                v(r, j) = panel[j * panel_rows + r - first];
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

SymmetricEigen symmetric_eigen(std::vector<double> a, std::int32_t side, bool vectors, int threads)
{
    SymmetricEigen result;
    const Index n = side;
    if (n == 0)
        return result;
    std::vector<double> d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
    const Square v{a.data(), n};
    tridiagonalize(v, d, e, vectors, threads);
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
