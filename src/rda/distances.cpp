#include "rda/distances.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "system/cpu_kernel.h"
#include "system/parallel.h"

namespace species_scores {

namespace {

using Index = std::int64_t;

constexpr std::array<std::string_view, 13> method_names = {
    "bray",     "jaccard",  "euclidean", "manhattan", "canberra",  "kulczynski", "gower",
    "altgower", "morisita", "horn",      "chisq",     "hellinger", "chord"};

// The indices whose sums are of abundances, which cannot be negative.
bool needs_abundances(DistanceMethod m)
{
    switch (m) {
    case DistanceMethod::bray:
    case DistanceMethod::jaccard:
    case DistanceMethod::kulczynski:
    case DistanceMethod::altgower:
    case DistanceMethod::morisita:
    case DistanceMethod::horn:
    case DistanceMethod::chisq:
    case DistanceMethod::hellinger:
        return true;
    default:
        return false;
    }
}

// The indices that divide by each site's own total.
bool divides_by_site(DistanceMethod m)
{
    switch (m) {
    case DistanceMethod::kulczynski:
    case DistanceMethod::morisita:
    case DistanceMethod::horn:
    case DistanceMethod::chisq:
    case DistanceMethod::hellinger:
    case DistanceMethod::chord:
        return true;
    default:
        return false;
    }
}

// The indices that divide by what two sites hold together.
bool divides_by_pair(DistanceMethod m)
{
    return m == DistanceMethod::bray || m == DistanceMethod::jaccard || m == DistanceMethod::canberra ||
           m == DistanceMethod::altgower;
}

std::int32_t from1(Index i) { return static_cast<std::int32_t>(i + 1); }

#if defined(__GNUC__)
#define SPECIES_SCORES_INLINE inline __attribute__((always_inline))
#else
#define SPECIES_SCORES_INLINE inline
#endif

// The pairs are computed a tile at a time: a few sites of one panel
// against the eight of another, each lane of a vector one pair's sum, so
// that every pair's sum still runs over the species one by one in order.
// The tiles and their runs of species only decide which sums proceed side
// by side, never the order of a sum: any tiling, either kernel and any
// thread count give the same bits.
constexpr Index panel_sites = 8;  // sites side by side at each species in a panel
constexpr Index run_species = 256; // species per pass, a panel's run in the nearest cache

typedef double lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef std::int64_t mask4 __attribute__((vector_size(4 * sizeof(std::int64_t))));
constexpr Index lane_count = 4;
constexpr Index panel_vectors = panel_sites / lane_count;

// The terms are written with references only: a vector passed or returned
// by value would change the calling convention between the kernels.
SPECIES_SCORES_INLINE void broadcast(lanes4& x, double v) { x = lanes4{v, v, v, v}; }

// |x|, by clearing the sign bit as fabs does.
SPECIES_SCORES_INLINE void take_magnitude(lanes4& x)
{
    const std::int64_t all_but_sign = 0x7fffffffffffffff;
    x = reinterpret_cast<lanes4>(reinterpret_cast<mask4>(x) &
                                 mask4{all_but_sign, all_but_sign, all_but_sign, all_but_sign});
}

// What each index sums over the species, term by term: the same
// operations as the plain loop of one pair, a and b in either order (each
// term is symmetric in them to the bit).
struct BrayTerms { // sum |a - b|, sum (a + b)
    static constexpr Index sums = 2;
    SPECIES_SCORES_INLINE static void add(lanes4* s, const lanes4& a, const lanes4& b)
    {
        lanes4 difference = a - b;
        take_magnitude(difference);
        s[0] = s[0] + difference;
        s[1] = s[1] + (a + b);
    }
};
struct AbsoluteTerms { // sum |a - b|
    static constexpr Index sums = 1;
    SPECIES_SCORES_INLINE static void add(lanes4* s, const lanes4& a, const lanes4& b)
    {
        lanes4 difference = a - b;
        take_magnitude(difference);
        s[0] = s[0] + difference;
    }
};
struct SquareTerms { // sum (a - b)^2
    static constexpr Index sums = 1;
    SPECIES_SCORES_INLINE static void add(lanes4* s, const lanes4& a, const lanes4& b)
    {
        const lanes4 difference = a - b;
        s[0] = s[0] + difference * difference;
    }
};
struct ProductTerms { // sum ab
    static constexpr Index sums = 1;
    SPECIES_SCORES_INLINE static void add(lanes4* s, const lanes4& a, const lanes4& b) { s[0] = s[0] + a * b; }
};
struct MinimumTerms { // sum min(a, b)
    static constexpr Index sums = 1;
    SPECIES_SCORES_INLINE static void add(lanes4* s, const lanes4& a, const lanes4& b)
    {
        s[0] = s[0] + (b < a ? b : a);
    }
};
// Canberra's sum |a - b| / (|a| + |b|) over the species present in either,
// and their count; a species absent from both adds nothing (+0).
struct CanberraTerms {
    static constexpr Index sums = 2;
    SPECIES_SCORES_INLINE static void add(lanes4* s, const lanes4& a, const lanes4& b)
    {
        lanes4 zero, one, size_a = a, size_b = b, difference = a - b;
        broadcast(zero, 0.0);
        broadcast(one, 1.0);
        take_magnitude(size_a);
        take_magnitude(size_b);
        take_magnitude(difference);
        const lanes4 size = size_a + size_b;
        const auto present = size > zero;
        s[0] = s[0] + (present ? difference / (present ? size : one) : zero);
        s[1] = s[1] + (present ? one : zero);
    }
};
// The altered Gower's sum |a - b| over the species not absent from both,
// and their count.
struct AltgowerTerms {
    static constexpr Index sums = 2;
    SPECIES_SCORES_INLINE static void add(lanes4* s, const lanes4& a, const lanes4& b)
    {
        lanes4 zero, one, difference = a - b;
        broadcast(zero, 0.0);
        broadcast(one, 1.0);
        take_magnitude(difference);
        const auto present = (a != zero) | (b != zero);
        s[0] = s[0] + (present ? difference : zero);
        s[1] = s[1] + (present ? one : zero);
    }
};

// Rows of a tile: four sites against eight with one sum, two with two, so
// that the sums stay in sixteen vector registers.
template <class Terms>
constexpr Index tile_rows = Terms::sums == 1 ? 4 : 2;

// The sums of the tile of sites row0 ... row0 + rows - 1 of panel a
// against the eight of panel b, carried on over `count` species:
// sums[(r * panel_sites + s) * sums + t] is sum t of row r with site s.
template <class Terms>
SPECIES_SCORES_INLINE void tile(const double* a, const double* b, Index count, Index row0, double* sums)
{
    constexpr Index rows = tile_rows<Terms>;
    constexpr Index width = Terms::sums;
    lanes4 s[static_cast<std::size_t>(rows)][static_cast<std::size_t>(panel_vectors)][static_cast<std::size_t>(width)];
    for (Index r = 0; r < rows; ++r)
        for (Index v = 0; v < panel_vectors; ++v)
            for (Index t = 0; t < width; ++t)
                for (Index l = 0; l < lane_count; ++l)
                    s[r][v][t][l] = sums[((r * panel_sites) + v * lane_count + l) * width + t];
    for (Index j = 0; j < count; ++j) {
        const double* bj = b + j * panel_sites;
        lanes4 y[panel_vectors];
        for (Index v = 0; v < panel_vectors; ++v)
            std::memcpy(&y[v], bj + v * lane_count, sizeof(lanes4));
        for (Index r = 0; r < rows; ++r) {
            lanes4 x;
            broadcast(x, a[j * panel_sites + row0 + r]);
            for (Index v = 0; v < panel_vectors; ++v)
                Terms::add(s[r][v], x, y[v]);
        }
    }
    for (Index r = 0; r < rows; ++r)
        for (Index v = 0; v < panel_vectors; ++v)
            for (Index t = 0; t < width; ++t)
                for (Index l = 0; l < lane_count; ++l)
                    sums[((r * panel_sites) + v * lane_count + l) * width + t] = s[r][v][t][l];
}

// Every sum of the sites of panel a with those of panel b, over all p
// species: sums[(r * panel_sites + s) * Terms::sums + t], starting at 0.
template <class Terms>
SPECIES_SCORES_INLINE void panel_sums(const double* a, const double* b, Index p, double* sums)
{
    constexpr Index rows = tile_rows<Terms>;
    std::fill_n(sums, panel_sites * panel_sites * Terms::sums, 0.0);
    for (Index j0 = 0; j0 < p; j0 += run_species) {
        const Index count = std::min(run_species, p - j0);
        for (Index row0 = 0; row0 < panel_sites; row0 += rows)
            tile<Terms>(a + j0 * panel_sites, b + j0 * panel_sites, count, row0,
                        sums + row0 * panel_sites * Terms::sums);
    }
}

template <class Terms>
void panel_sums_baseline(const double* a, const double* b, Index p, double* sums)
{
    panel_sums<Terms>(a, b, p, sums);
}

// Without FMA: each product is rounded before it is added, as above.
template <class Terms>
SPECIES_SCORES_AVX2 void panel_sums_avx2(const double* a, const double* b, Index p, double* sums)
{
    panel_sums<Terms>(a, b, p, sums);
}

using PanelSums = void (*)(const double*, const double*, Index, double*);

template <class Terms>
PanelSums panel_kernel(bool avx2)
{
    return avx2 ? panel_sums_avx2<Terms> : panel_sums_baseline<Terms>;
}

PanelSums panel_kernel_for(DistanceMethod m, bool avx2)
{
    switch (m) {
    case DistanceMethod::bray:
    case DistanceMethod::jaccard:
        return panel_kernel<BrayTerms>(avx2);
    case DistanceMethod::euclidean:
    case DistanceMethod::chisq:
    case DistanceMethod::hellinger:
    case DistanceMethod::chord:
        return panel_kernel<SquareTerms>(avx2);
    case DistanceMethod::manhattan:
    case DistanceMethod::gower:
        return panel_kernel<AbsoluteTerms>(avx2);
    case DistanceMethod::canberra:
        return panel_kernel<CanberraTerms>(avx2);
    case DistanceMethod::kulczynski:
        return panel_kernel<MinimumTerms>(avx2);
    case DistanceMethod::altgower:
        return panel_kernel<AltgowerTerms>(avx2);
    case DistanceMethod::morisita:
    case DistanceMethod::horn:
        break;
    }
    return panel_kernel<ProductTerms>(avx2);
}

Index sums_of(DistanceMethod m)
{
    return m == DistanceMethod::bray || m == DistanceMethod::jaccard || m == DistanceMethod::canberra ||
                   m == DistanceMethod::altgower
               ? 2
               : 1;
}

} // namespace

std::optional<DistanceMethod> distance_method_named(std::string_view name)
{
    for (std::size_t m = 0; m < method_names.size(); ++m)
        if (method_names[m] == name)
            return static_cast<DistanceMethod>(m);
    return std::nullopt;
}

std::string_view distance_method_name(DistanceMethod method)
{
    return method_names[static_cast<std::size_t>(method)];
}

std::optional<DistanceFailure> compute_distances(const double* y, std::int64_t ld, std::int32_t n_sites,
                                                 std::int32_t p_species, DistanceMethod method, bool binary,
                                                 int threads, Distances& out)
{
    const Index n = n_sites, p = p_species;
    const std::string name(distance_method_name(method));
    auto at = [&](Index i, Index j) { return y[i + j * ld]; };
    out = Distances{};
    out.n = n_sites;
    if (method == DistanceMethod::morisita && binary)
        return DistanceFailure{0, 0, 0, "Morisita's index has no form for presences and absences"};

    // 1. The entries: numbers, and not negative where the index needs
    // abundances. They are read species by species, in the order of the
    // table; only a table with a fault is read again site by site, for
    // the first fault in that order.
    const bool signs_matter = binary || needs_abundances(method);
    bool faulty = false, fractions = false;
    for (Index j = 0; j < p; ++j)
        for (Index i = 0; i < n; ++i) {
            const double v = at(i, j);
            faulty = faulty || !std::isfinite(v) || (v < 0 && signs_matter);
            if (method == DistanceMethod::morisita)
                fractions = fractions || v != std::floor(v);
        }
    if (faulty)
        for (Index i = 0; i < n; ++i)
            for (Index j = 0; j < p; ++j) {
                const double v = at(i, j);
                if (!std::isfinite(v))
                    return DistanceFailure{from1(i), 0, from1(j), "an entry that is not a finite number"};
                if (v < 0 && signs_matter)
                    return DistanceFailure{from1(i), 0, from1(j),
                                           binary ? "a negative entry, which is neither a presence nor an absence"
                                                  : "a negative abundance, which the " + name + " index cannot take"};
            }
    if (fractions)
        out.warnings.push_back("Morisita's index is made for counts: some abundances are not whole numbers");

    // 2. Sites with no species, where the index divides by what they hold.
    std::vector<char> holds(static_cast<std::size_t>(n), 0);
    for (Index j = 0; j < p; ++j)
        for (Index i = 0; i < n; ++i)
            if (binary ? at(i, j) > 0 : at(i, j) != 0)
                holds[static_cast<std::size_t>(i)] = 1;
    std::vector<Index> empty;
    for (Index i = 0; i < n; ++i)
        if (!holds[static_cast<std::size_t>(i)])
            empty.push_back(i);
    if (!empty.empty() && divides_by_site(method))
        return DistanceFailure{from1(empty[0]), 0, 0,
                               "a site with no species, which the " + name + " index divides by its total"};
    if (empty.size() >= 2 && divides_by_pair(method))
        return DistanceFailure{from1(empty[0]), from1(empty[1]), 0,
                               "two sites with no species, whose " + name + " dissimilarity is 0 / 0"};

    if (n == 0)
        return std::nullopt;

    // 3. The table the pairs are taken from, in panels of eight sites,
    // each species' eight values side by side (the last panel filled with
    // absent sites, which are never stored): Gower's range scaling,
    // presences, and the transforms of the indices that are Euclidean
    // distances of transformed rows. Every sum below still runs over the
    // species, or the sites, in order.
    const Index panels = (n + panel_sites - 1) / panel_sites;
    std::vector<double> w(static_cast<std::size_t>(panels * p * panel_sites), 0.0);
    auto cell = [&](Index i, Index j) -> double& {
        return w[static_cast<std::size_t>((i / panel_sites) * p * panel_sites + j * panel_sites + i % panel_sites)];
    };
    // Each panel's sites, for the work shared among the threads a panel
    // at a time.
    auto panel_range = [&](Index q) { return std::pair<Index, Index>(q * panel_sites, std::min(n, (q + 1) * panel_sites)); };
    split_range(panels, threads, 1, [&](std::int64_t first, std::int64_t last) {
        for (Index q = first; q < last; ++q) {
            const auto [i0, i1] = panel_range(q);
            for (Index j = 0; j < p; ++j)
                for (Index i = i0; i < i1; ++i)
                    cell(i, j) = at(i, j);
        }
    });
    if (method == DistanceMethod::gower)
        split_range(p, threads, 16, [&](std::int64_t first, std::int64_t last) {
            for (Index j = first; j < last; ++j) {
                double low = cell(0, j), high = cell(0, j);
                for (Index i = 1; i < n; ++i) {
                    low = std::min(low, cell(i, j));
                    high = std::max(high, cell(i, j));
                }
                const double range = high - low;
                for (Index i = 0; i < n; ++i)
                    cell(i, j) = range > 0 ? (cell(i, j) - low) / range : 0.0;
            }
        });
    // Gower's presences are those of the scaled values; the chi-square
    // transform keeps the presences as they are.
    if (binary)
        for (Index j = 0; j < p; ++j)
            for (Index i = 0; i < n; ++i)
                cell(i, j) = cell(i, j) > 0 ? 1.0 : 0.0;
    if (method == DistanceMethod::chisq && !binary) {
        std::vector<double> site_sums(static_cast<std::size_t>(n), 0.0), species_sums(static_cast<std::size_t>(p));
        for (Index j = 0; j < p; ++j) {
            double sum = 0.0;
            for (Index i = 0; i < n; ++i) {
                site_sums[static_cast<std::size_t>(i)] = site_sums[static_cast<std::size_t>(i)] + cell(i, j);
                sum = sum + cell(i, j);
            }
            species_sums[static_cast<std::size_t>(j)] = sum;
        }
        double total = 0.0;
        for (const double sum : site_sums)
            total = total + sum;
        const double root_total = std::sqrt(total);
        split_range(panels, threads, 1, [&](std::int64_t first, std::int64_t last) {
            for (Index q = first; q < last; ++q) {
                const auto [i0, i1] = panel_range(q);
                for (Index j = 0; j < p; ++j)
                    for (Index i = i0; i < i1; ++i) {
                        const double species_sum = species_sums[static_cast<std::size_t>(j)];
                        double& v = cell(i, j);
                        v = species_sum > 0
                                ? v / site_sums[static_cast<std::size_t>(i)] / std::sqrt(species_sum) * root_total
                                : 0.0;
                    }
            }
        });
    }
    if (method == DistanceMethod::hellinger || method == DistanceMethod::chord)
        split_range(panels, threads, 1, [&](std::int64_t first, std::int64_t last) {
            for (Index q = first; q < last; ++q) {
                const auto [i0, i1] = panel_range(q);
                double scales[panel_sites] = {};
                for (Index j = 0; j < p; ++j)
                    for (Index i = i0; i < i1; ++i) {
                        const double v = cell(i, j);
                        double& sum = scales[i - i0];
                        sum = sum + (method == DistanceMethod::hellinger ? v : v * v);
                    }
                if (method == DistanceMethod::chord)
                    for (double& scale : scales)
                        scale = std::sqrt(scale);
                for (Index j = 0; j < p; ++j)
                    for (Index i = i0; i < i1; ++i) {
                        double& v = cell(i, j);
                        v = method == DistanceMethod::hellinger ? std::sqrt(v / scales[i - i0]) : v / scales[i - i0];
                    }
            }
        });

    // 4. Each site's total and, for Morisita's and Horn's indices, its
    // lambda.
    std::vector<double> totals(static_cast<std::size_t>(n), 0.0), products(static_cast<std::size_t>(n), 0.0),
        lambdas(static_cast<std::size_t>(n));
    split_range(panels, threads, 1, [&](std::int64_t first, std::int64_t last) {
        for (Index q = first; q < last; ++q) {
            const auto [i0, i1] = panel_range(q);
            for (Index j = 0; j < p; ++j)
                for (Index i = i0; i < i1; ++i) {
                    const double v = cell(i, j);
                    double& sum = totals[static_cast<std::size_t>(i)];
                    double& product = products[static_cast<std::size_t>(i)];
                    sum = sum + v;
                    product = product + (method == DistanceMethod::morisita ? v * (v - 1.0) : v * v);
                }
        }
    });
    for (Index i = 0; i < n; ++i) {
        const double sum = totals[static_cast<std::size_t>(i)], product = products[static_cast<std::size_t>(i)];
        if (method == DistanceMethod::morisita) {
            if (sum == 1.0)
                return DistanceFailure{from1(i), 0, 0,
                                       "a site of one individual, whose Morisita's lambda is 0 / 0"};
            lambdas[static_cast<std::size_t>(i)] = product / (sum * (sum - 1.0));
        } else if (method == DistanceMethod::horn) {
            lambdas[static_cast<std::size_t>(i)] = product / (sum * sum);
        }
    }

    // 5. Morisita's and Horn's refusal, the first pair in order whose
    // lambdas sum to 0, found before any pair is computed.
    if (method == DistanceMethod::morisita || method == DistanceMethod::horn)
        for (Index i = 0; i < n; ++i)
            for (Index k = i + 1; k < n; ++k)
                if (lambdas[static_cast<std::size_t>(i)] + lambdas[static_cast<std::size_t>(k)] == 0.0)
                    return DistanceFailure{from1(i), from1(k), 0,
                                           "two sites with no species of more than one individual, whose " + name +
                                               " index is undefined"};

    // 6. The pairs, a panel with itself and those after it in each task:
    // the sums by the kernel, then each distance from its pair's sums.
    const PanelSums sums_of_panels = panel_kernel_for(method, cpu_kernel() == CpuKernel::avx2);
    const Index width = sums_of(method);
    out.d.assign(static_cast<std::size_t>(n * n), 0.0);
    run_tasks(panels, threads, [&](std::int64_t qa) {
        std::vector<double> sums(static_cast<std::size_t>(panel_sites * panel_sites * width));
        const double* a = w.data() + qa * p * panel_sites;
        for (Index qb = qa; qb < panels; ++qb) {
            sums_of_panels(a, w.data() + qb * p * panel_sites, p, sums.data());
            for (Index r = 0; r < panel_sites; ++r)
                for (Index c = 0; c < panel_sites; ++c) {
                    const Index i = qa * panel_sites + r, k = qb * panel_sites + c;
                    if (k <= i || k >= n)
                        continue;
                    const double* sum = sums.data() + (r * panel_sites + c) * width;
                    const double ti = totals[static_cast<std::size_t>(i)], tk = totals[static_cast<std::size_t>(k)];
                    double d = 0.0;
                    switch (method) {
                    case DistanceMethod::bray:
                    case DistanceMethod::jaccard:
                        d = sum[0] / sum[1];
                        if (method == DistanceMethod::jaccard)
                            d = 2.0 * d / (1.0 + d);
                        break;
                    case DistanceMethod::euclidean:
                    case DistanceMethod::chisq:
                    case DistanceMethod::hellinger:
                    case DistanceMethod::chord:
                        d = std::sqrt(sum[0]);
                        break;
                    case DistanceMethod::manhattan:
                        d = sum[0];
                        break;
                    case DistanceMethod::gower:
                        d = sum[0] / static_cast<double>(p);
                        break;
                    case DistanceMethod::canberra:
                    case DistanceMethod::altgower:
                        d = sum[0] / sum[1]; // the count, a whole number
                        break;
                    case DistanceMethod::kulczynski:
                        d = 1.0 - (sum[0] / ti + sum[0] / tk) / 2.0;
                        break;
                    case DistanceMethod::morisita:
                    case DistanceMethod::horn:
                        d = 1.0 - 2.0 * sum[0] /
                                      ((lambdas[static_cast<std::size_t>(i)] + lambdas[static_cast<std::size_t>(k)]) *
                                       ti * tk);
                        // Morisita's overlap can exceed 1 by chance.
                        if (method == DistanceMethod::morisita && d < 0)
                            d = 0.0;
                        break;
                    }
                    out.d[static_cast<std::size_t>(i + k * n)] = d;
                    out.d[static_cast<std::size_t>(k + i * n)] = d;
                }
        }
    });
    return std::nullopt;
}

} // namespace species_scores
