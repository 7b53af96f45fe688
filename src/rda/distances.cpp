#include "rda/distances.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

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

// The Euclidean distance of two rows of p values.
double euclidean(const double* a, const double* b, Index p)
{
    double sum = 0.0;
    for (Index k = 0; k < p; ++k) {
        const double difference = a[k] - b[k];
        sum = sum + difference * difference;
    }
    return std::sqrt(sum);
}

double absolute_differences(const double* a, const double* b, Index p)
{
    double sum = 0.0;
    for (Index k = 0; k < p; ++k)
        sum = sum + std::fabs(a[k] - b[k]);
    return sum;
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

    // 1. The entries, site by site: numbers, and not negative where the
    // index needs abundances.
    bool fractions = false;
    for (Index i = 0; i < n; ++i)
        for (Index j = 0; j < p; ++j) {
            const double v = at(i, j);
            if (!std::isfinite(v))
                return DistanceFailure{from1(i), 0, from1(j), "an entry that is not a finite number"};
            if (v < 0 && (binary || needs_abundances(method)))
                return DistanceFailure{from1(i), 0, from1(j),
                                       binary ? "a negative entry, which is neither a presence nor an absence"
                                              : "a negative abundance, which the " + name + " index cannot take"};
            fractions = fractions || v != std::floor(v);
        }
    if (method == DistanceMethod::morisita && fractions)
        out.warnings.push_back("Morisita's index is made for counts: some abundances are not whole numbers");

    // 2. Sites with no species, where the index divides by what they hold.
    std::vector<Index> empty;
    for (Index i = 0; i < n; ++i) {
        bool none = true;
        for (Index j = 0; j < p && none; ++j)
            none = !(binary ? at(i, j) > 0 : at(i, j) != 0);
        if (none)
            empty.push_back(i);
    }
    if (!empty.empty() && divides_by_site(method))
        return DistanceFailure{from1(empty[0]), 0, 0,
                               "a site with no species, which the " + name + " index divides by its total"};
    if (empty.size() >= 2 && divides_by_pair(method))
        return DistanceFailure{from1(empty[0]), from1(empty[1]), 0,
                               "two sites with no species, whose " + name + " dissimilarity is 0 / 0"};

    if (n == 0)
        return std::nullopt;

    // 3. The table the pairs are taken from, a site's row held together:
    // Gower's range scaling, presences, and the transforms of the indices
    // that are Euclidean distances of transformed rows.
    std::vector<double> w(static_cast<std::size_t>(n * p));
    auto row = [&](Index i) { return w.data() + i * p; };
    for (Index i = 0; i < n; ++i)
        for (Index j = 0; j < p; ++j)
            row(i)[j] = at(i, j);
    if (method == DistanceMethod::gower)
        split_range(p, threads, 16, [&](std::int64_t first, std::int64_t last) {
            for (Index j = first; j < last; ++j) {
                double low = row(0)[j], high = row(0)[j];
                for (Index i = 1; i < n; ++i) {
                    low = std::min(low, row(i)[j]);
                    high = std::max(high, row(i)[j]);
                }
                const double range = high - low;
                for (Index i = 0; i < n; ++i)
                    row(i)[j] = range > 0 ? (row(i)[j] - low) / range : 0.0;
            }
        });
    // Gower's presences are those of the scaled values; the chi-square
    // transform keeps the presences as they are.
    if (binary)
        for (double& v : w)
            v = v > 0 ? 1.0 : 0.0;
    if (method == DistanceMethod::chisq && !binary) {
        std::vector<double> site_sums(static_cast<std::size_t>(n)), species_sums(static_cast<std::size_t>(p), 0.0);
        double total = 0.0;
        for (Index i = 0; i < n; ++i) {
            double sum = 0.0;
            for (Index j = 0; j < p; ++j)
                sum = sum + row(i)[j];
            site_sums[static_cast<std::size_t>(i)] = sum;
            total = total + sum;
        }
        for (Index i = 0; i < n; ++i)
            for (Index j = 0; j < p; ++j)
                species_sums[static_cast<std::size_t>(j)] = species_sums[static_cast<std::size_t>(j)] + row(i)[j];
        const double root_total = std::sqrt(total);
        split_range(n, threads, 16, [&](std::int64_t first, std::int64_t last) {
            for (Index i = first; i < last; ++i)
                for (Index j = 0; j < p; ++j) {
                    const double species_sum = species_sums[static_cast<std::size_t>(j)];
                    double& v = row(i)[j];
                    v = species_sum > 0
                            ? v / site_sums[static_cast<std::size_t>(i)] / std::sqrt(species_sum) * root_total
                            : 0.0;
                }
        });
    }
    if (method == DistanceMethod::hellinger || method == DistanceMethod::chord)
        split_range(n, threads, 16, [&](std::int64_t first, std::int64_t last) {
            for (Index i = first; i < last; ++i) {
                double* a = row(i);
                double sum = 0.0;
                for (Index j = 0; j < p; ++j)
                    sum = sum + (method == DistanceMethod::hellinger ? a[j] : a[j] * a[j]);
                const double scale = method == DistanceMethod::hellinger ? sum : std::sqrt(sum);
                for (Index j = 0; j < p; ++j)
                    a[j] = method == DistanceMethod::hellinger ? std::sqrt(a[j] / scale) : a[j] / scale;
            }
        });

    // 4. Each site's total and, for Morisita's and Horn's indices, its
    // lambda.
    std::vector<double> totals(static_cast<std::size_t>(n)), lambdas(static_cast<std::size_t>(n));
    for (Index i = 0; i < n; ++i) {
        const double* a = row(i);
        double sum = 0.0, products = 0.0;
        for (Index j = 0; j < p; ++j) {
            sum = sum + a[j];
            products = products + (method == DistanceMethod::morisita ? a[j] * (a[j] - 1.0) : a[j] * a[j]);
        }
        totals[static_cast<std::size_t>(i)] = sum;
        if (method == DistanceMethod::morisita) {
            if (sum == 1.0)
                return DistanceFailure{from1(i), 0, 0,
                                       "a site of one individual, whose Morisita's lambda is 0 / 0"};
            lambdas[static_cast<std::size_t>(i)] = products / (sum * (sum - 1.0));
        } else if (method == DistanceMethod::horn) {
            lambdas[static_cast<std::size_t>(i)] = products / (sum * sum);
        }
    }

    // 5. The pairs, a site with those after it in each task.
    out.d.assign(static_cast<std::size_t>(n * n), 0.0);
    std::vector<std::optional<DistanceFailure>> refused(static_cast<std::size_t>(n));
    run_tasks(n, threads, [&](std::int64_t i) {
        const double* a = row(i);
        for (Index k = i + 1; k < n; ++k) {
            const double* b = row(k);
            double d = 0.0;
            switch (method) {
            case DistanceMethod::bray:
            case DistanceMethod::jaccard: {
                double differences = 0.0, sums = 0.0;
                for (Index j = 0; j < p; ++j) {
                    differences = differences + std::fabs(a[j] - b[j]);
                    sums = sums + (a[j] + b[j]);
                }
                d = differences / sums;
                if (method == DistanceMethod::jaccard)
                    d = 2.0 * d / (1.0 + d);
                break;
            }
            case DistanceMethod::euclidean:
            case DistanceMethod::chisq:
            case DistanceMethod::hellinger:
            case DistanceMethod::chord:
                d = euclidean(a, b, p);
                break;
            case DistanceMethod::manhattan:
                d = absolute_differences(a, b, p);
                break;
            case DistanceMethod::gower:
                d = absolute_differences(a, b, p) / static_cast<double>(p);
                break;
            case DistanceMethod::canberra: {
                double sum = 0.0;
                Index present = 0;
                for (Index j = 0; j < p; ++j) {
                    const double size = std::fabs(a[j]) + std::fabs(b[j]);
                    if (size > 0) {
                        sum = sum + std::fabs(a[j] - b[j]) / size;
                        ++present;
                    }
                }
                d = sum / static_cast<double>(present);
                break;
            }
            case DistanceMethod::kulczynski: {
                double shared = 0.0;
                for (Index j = 0; j < p; ++j)
                    shared = shared + std::min(a[j], b[j]);
                d = 1.0 - (shared / totals[static_cast<std::size_t>(i)] + shared / totals[static_cast<std::size_t>(k)]) / 2.0;
                break;
            }
            case DistanceMethod::altgower: {
                double sum = 0.0;
                Index present = 0;
                for (Index j = 0; j < p; ++j)
                    if (a[j] != 0 || b[j] != 0) {
                        sum = sum + std::fabs(a[j] - b[j]);
                        ++present;
                    }
                d = sum / static_cast<double>(present);
                break;
            }
            case DistanceMethod::morisita:
            case DistanceMethod::horn: {
                double products = 0.0;
                for (Index j = 0; j < p; ++j)
                    products = products + a[j] * b[j];
                const double lambdas_sum = lambdas[static_cast<std::size_t>(i)] + lambdas[static_cast<std::size_t>(k)];
                if (lambdas_sum == 0.0) {
                    refused[static_cast<std::size_t>(i)] = DistanceFailure{
                        from1(i), from1(k), 0,
                        "two sites with no species of more than one individual, whose " + name +
                            " index is undefined"};
                    return;
                }
                d = 1.0 - 2.0 * products /
                              (lambdas_sum * totals[static_cast<std::size_t>(i)] * totals[static_cast<std::size_t>(k)]);
                // Morisita's overlap can exceed 1 by chance.
                if (method == DistanceMethod::morisita && d < 0)
                    d = 0.0;
                break;
            }
            }
            out.d[static_cast<std::size_t>(i + k * n)] = d;
            out.d[static_cast<std::size_t>(k + i * n)] = d;
        }
    });
    for (auto& failure : refused)
        if (failure) {
            out.d.clear();
            return failure;
        }
    return std::nullopt;
}

} // namespace species_scores
