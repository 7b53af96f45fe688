// The distances: the refusals, with the site and species they name; the
// forms vegan gives where a formula leaves a choice; and the same bits for
// any thread count and either CPU kernel. The values of every method
// against vegan's are compared by tests/dbrda/vegan_test.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "rda/distances.h"
#include "system/cpu_kernel.h"

namespace {

using namespace species_scores;

// Sites as rows, written as they read; held column by column.
struct Table {
    // The value of species j at site i, both from 0, is y[i + j * n].
    std::int32_t n = 0, p = 0;
    std::vector<double> y;
};

// Needs at least one row, and the first row sets the number of species for the rest. The rows {1,
// 2} and {3, 4} become y = 1, 3, 2, 4.
Table table(const std::vector<std::vector<double>>& rows)
{
    Table t;
    t.n = static_cast<std::int32_t>(rows.size());
    t.p = static_cast<std::int32_t>(rows.front().size());
    for (std::int32_t j = 0; j < t.p; ++j)
        for (const auto& row : rows)
            t.y.push_back(row[static_cast<std::size_t>(j)]);
    return t;
}

// An empty result means the distances were computed into out; otherwise it holds the reason for
// the refusal and the site or species concerned.
std::optional<DistanceFailure> distances_of(const Table& t, DistanceMethod m, bool binary, Distances& out,
                                            int threads = 1)
{
    return compute_distances(t.y.data(), t.n, t.n, t.p, m, binary, threads, out);
}

// Sites count from 0 here, while a DistanceFailure numbers them from 1.
double at(const Distances& d, std::int32_t i, std::int32_t j)
{
    return d.d[static_cast<std::size_t>(i + j * d.n)];
}

// The tests that loop over the methods take them from this list, so a new method is covered by
// them only once it is added here.
const std::vector<DistanceMethod> every_method = {
    DistanceMethod::bray,     DistanceMethod::jaccard, DistanceMethod::euclidean, DistanceMethod::manhattan,
    DistanceMethod::canberra, DistanceMethod::kulczynski, DistanceMethod::gower, DistanceMethod::altgower,
    DistanceMethod::morisita, DistanceMethod::horn,    DistanceMethod::chisq,     DistanceMethod::hellinger,
    DistanceMethod::chord};

TEST(Distances, NamesGoBothWays)
{
    for (const DistanceMethod m : every_method)
        EXPECT_EQ(distance_method_named(distance_method_name(m)), m);
    // Names match with their case: altgower is known and altGower is not.
    EXPECT_EQ(distance_method_named("altGower"), std::nullopt);
    EXPECT_EQ(distance_method_named("mahalanobis"), std::nullopt);
}

TEST(Distances, Refusals)
{
    // Each table has one defect, placed so that the expected numbers are easy to tell apart from a
    // default: the negative entry is species 2 of site 2, and the third site is ordinary except in
    // two_empty.
    const Table negative = table({{1, 2, 0}, {0, -1, 3}, {2, 2, 2}});
    const Table empty_site = table({{1, 2, 0}, {0, 0, 0}, {2, 2, 2}});
    const Table two_empty = table({{1, 2, 0}, {0, 0, 0}, {0, 0, 0}});
    const Table one_individual = table({{1, 0, 0}, {0, 3, 2}, {2, 2, 2}});
    const Table singletons = table({{1, 1, 0}, {0, 1, 1}, {2, 2, 2}});
    const Table not_a_number = table({{1, 2, 0}, {0, std::nan(""), 3}, {2, 2, 2}});
    // Sites and species are numbered from 1, and 0 means that the refusal names none. The table is
    // held by reference, so the tables have to be declared before the rows and outlive them.
    struct Row {
        const char* name;
        const Table& t;
        DistanceMethod method;
        bool binary;
        std::int32_t site, other_site, species;
        std::string text;
    };
    const std::string no_negative = "a negative abundance, which the ";
    // An empty site is refused alone where the index divides by that site's own total. For bray
    // and canberra it takes a pair of empty sites to reach 0 / 0, so both sites are named.
    // Morisita's lambda divides by N(N - 1), which is 0 for a site of one individual. Its refusal
    // for presences and absences concerns the method itself and names no site.
    const Row rows[] = {
        {"bray, negative", negative, DistanceMethod::bray, false, 2, 0, 2, no_negative + "bray index cannot take"},
        {"hellinger, negative", negative, DistanceMethod::hellinger, false, 2, 0, 2,
         no_negative + "hellinger index cannot take"},
        {"altgower, negative", negative, DistanceMethod::altgower, false, 2, 0, 2,
         no_negative + "altgower index cannot take"},
        {"binary, negative", negative, DistanceMethod::euclidean, true, 2, 0, 2,
         "a negative entry, which is neither a presence nor an absence"},
        {"not a number", not_a_number, DistanceMethod::euclidean, false, 2, 0, 2,
         "an entry that is not a finite number"},
        {"kulczynski, empty site", empty_site, DistanceMethod::kulczynski, false, 2, 0, 0,
         "a site with no species, which the kulczynski index divides by its total"},
        {"chord, empty site", empty_site, DistanceMethod::chord, false, 2, 0, 0,
         "a site with no species, which the chord index divides by its total"},
        {"chisq binary, empty site", empty_site, DistanceMethod::chisq, true, 2, 0, 0,
         "a site with no species, which the chisq index divides by its total"},
        {"bray, two empty sites", two_empty, DistanceMethod::bray, false, 2, 3, 0,
         "two sites with no species, whose bray dissimilarity is 0 / 0"},
        {"canberra, two empty sites", two_empty, DistanceMethod::canberra, false, 2, 3, 0,
         "two sites with no species, whose canberra dissimilarity is 0 / 0"},
        {"morisita binary", one_individual, DistanceMethod::morisita, true, 0, 0, 0,
         "Morisita's index has no form for presences and absences"},
        {"morisita, one individual", one_individual, DistanceMethod::morisita, false, 1, 0, 0,
         "a site of one individual, whose Morisita's lambda is 0 / 0"},
        {"morisita, singletons", singletons, DistanceMethod::morisita, false, 1, 2, 0,
         "two sites with no species of more than one individual, whose morisita index is undefined"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Distances d;
        const auto failure = distances_of(row.t, row.method, row.binary, d);
        // Stops the test here if nothing was refused, since the lines below dereference the
        // result.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->site, row.site);
        EXPECT_EQ(failure->other_site, row.other_site);
        EXPECT_EQ(failure->species, row.species);
        EXPECT_EQ(failure->text, row.text);
    }
}

TEST(Distances, WhatIsNotRefused)
{
    // Negative values where the index takes differences or sizes; one
    // empty site where the index divides by what a pair holds.
    const Table negative = table({{1, 2, 0}, {0, -1, 3}, {2, 2, 2}});
    const Table empty_site = table({{1, 2, 0}, {0, 0, 0}, {2, 2, 2}});
    // Chord is in this list while hellinger is refused for the same table: hellinger takes square
    // roots of the abundances, chord squares them.
    for (const DistanceMethod m : {DistanceMethod::euclidean, DistanceMethod::manhattan, DistanceMethod::canberra,
                                   DistanceMethod::gower, DistanceMethod::chord}) {
        Distances d;
        EXPECT_FALSE(distances_of(negative, m, false, d)) << distance_method_name(m);
    }
    for (const DistanceMethod m : {DistanceMethod::bray, DistanceMethod::jaccard, DistanceMethod::canberra,
                                   DistanceMethod::altgower, DistanceMethod::euclidean, DistanceMethod::gower}) {
        Distances d;
        EXPECT_FALSE(distances_of(empty_site, m, false, d)) << distance_method_name(m);
    }
    Distances d;
    ASSERT_FALSE(distances_of(empty_site, DistanceMethod::bray, false, d));
    // Against an empty site the differences equal the total: (1 + 2) / (3 + 0) = 1.
    EXPECT_EQ(at(d, 1, 0), 1.0);
    ASSERT_FALSE(distances_of(negative, DistanceMethod::canberra, false, d));
    // |1 - 0| / 1, |2 + 1| / 3, |0 - 3| / 3 over three species.
    EXPECT_EQ(at(d, 0, 1), 1.0);
}

TEST(Distances, FormsAsVeganGivesThem)
{
    Distances d;
    // Morisita's overlap above 1 is a dissimilarity of 0: here
    // 1 - 2 * 8 / ((1/3 + 1/2) * 4 * 4) = -0.2.
    ASSERT_FALSE(distances_of(table({{2, 2}, {3, 1}, {2, 2}}), DistanceMethod::morisita, false, d));
    EXPECT_EQ(at(d, 0, 1), 0.0);
    // Sites 1 and 3 are identical, and the formula gives 1 - 2 * 8 / ((1/3 + 1/3) * 4 * 4) = -0.5,
    // which is also raised to 0.
    EXPECT_EQ(at(d, 0, 2), 0.0);
    EXPECT_TRUE(d.warnings.empty());
    // Gower's presences are those of the range-scaled values: the first
    // species' least value (1) is an absence.
    const Table positive = table({{1, 5}, {2, 5}, {3, 5}});
    // The first species scales to 0, 0.5 and 1, so it is absent, present and present. The second
    // is constant and adds no difference. Sites 1 and 2 thus differ in one species of two, 0.5,
    // and sites 2 and 3 in none.
    ASSERT_FALSE(distances_of(positive, DistanceMethod::gower, true, d));
    EXPECT_EQ(at(d, 0, 1), 0.5);
    EXPECT_EQ(at(d, 1, 2), 0.0);
    // A species absent from every site changes no chi-square distance.
    Distances without;
    ASSERT_FALSE(distances_of(table({{1, 3}, {2, 1}, {4, 4}}), DistanceMethod::chisq, false, without));
    ASSERT_FALSE(distances_of(table({{1, 0, 3}, {2, 0, 1}, {4, 0, 4}}), DistanceMethod::chisq, false, d));
    // Compares for exact equality: the empty column must not alter even the last digit of a sum.
    EXPECT_EQ(d.d, without.d);
    // Jaccard's from Bray-Curtis': B = 4 / 6, 2B / (1 + B) = 4 / 5.
    ASSERT_FALSE(distances_of(table({{3, 0}, {1, 2}, {1, 1}}), DistanceMethod::bray, false, d));
    const double bray = at(d, 0, 1);
    ASSERT_FALSE(distances_of(table({{3, 0}, {1, 2}, {1, 1}}), DistanceMethod::jaccard, false, d));
    // Exact, because the Jaccard value has to come from the Bray-Curtis value by this very
    // expression. The comparison with 4/5 needs a tolerance, as 4/6 is already rounded.
    EXPECT_EQ(at(d, 0, 1), 2.0 * bray / (1.0 + bray));
    EXPECT_NEAR(at(d, 0, 1), 4.0 / 5.0, 1e-15);
}

TEST(Distances, MorisitaOfFractionsIsComputedWithAWarning)
{
    Distances d;
    // The 5.5 makes site 1 fractional. That calls for one warning for the whole table, not a
    // refusal. By the overlap formula used above, sites 1 and 2 give 1 - 17 / 31, about 0.45, so
    // the result is not one that was cut to 0.
    ASSERT_FALSE(distances_of(table({{5.5, 1}, {1, 3}, {2, 4}}), DistanceMethod::morisita, false, d));
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_EQ(d.warnings[0], "Morisita's index is made for counts: some abundances are not whole numbers");
    EXPECT_GT(at(d, 0, 1), 0.0);
}

TEST(Distances, SymmetricWithAZeroDiagonalAndTheSameBitsOnAnyThreadCount)
{
    // 37 sites of 23 species, integer counts with many zeros.
    std::vector<std::vector<double>> rows(37, std::vector<double>(23));
    std::uint64_t state = 99;
    for (auto& row : rows)
        for (double& v : row) {
            // A fixed seed and unsigned arithmetic, which wraps modulo 2^64, give the same table
            // on every run.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const auto draw = static_cast<std::int64_t>(state >> 59); // 0..31
            // Draws 0 to 13 become zeros, 14 of the 32 possible values; draws 14 to 31 become the
            // counts 1 to 18.
            v = draw < 14 ? 0.0 : static_cast<double>(draw - 13);
        }
    const Table t = table(rows);
    for (const DistanceMethod m : every_method)
        for (const bool binary : {false, true}) {
            // This combination is refused for any table, so there are no distances to compare.
            if (m == DistanceMethod::morisita && binary)
                continue;
            SCOPED_TRACE(std::string(distance_method_name(m)) + (binary ? " binary" : ""));
            Distances one;
            ASSERT_FALSE(distances_of(t, m, binary, one, 1));
            for (std::int32_t i = 0; i < t.n; ++i) {
                EXPECT_EQ(at(one, i, i), 0.0);
                for (std::int32_t j = 0; j < i; ++j)
                    ASSERT_EQ(at(one, i, j), at(one, j, i));
            }
            // 37 sites do not divide evenly among 2 or 5 threads, and 64 threads are more than
            // there are sites.
            for (const int threads : {2, 5, 64}) {
                Distances many;
                ASSERT_FALSE(distances_of(t, m, binary, many, threads));
                EXPECT_EQ(many.d, one.d) << threads << " threads";
            }
        }
}

// The pairs are summed in tiles of panels of eight sites and runs of 256
// species. Sizes on both sides of each edge: a panel short of sites, one
// site over, a run and a species over, one species. Each distance is
// checked against one plain sum over the species in order, and every
// kernel and thread count against the baseline on one thread.
TEST(Distances, TheTiledSumsAreThePlainSumsForAnyKernelAndThreadCount)
{
    // The kernel choice outlasts a call, so it is remembered here and put back at the end for the
    // tests that follow.
    const CpuKernel before = cpu_kernel();
    // For example, 23 sites are two full panels and one of seven, and 600 species are two full
    // runs and one of 88.
    const struct {
        std::int32_t n, p;
    } sizes[] = {{2, 1}, {7, 3}, {8, 256}, {9, 257}, {17, 5}, {23, 600}};
    std::uint64_t state = 7;
    auto draw = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, with no
        // rounding, since a double holds 53 bits.
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    for (const auto& size : sizes) {
        std::vector<std::vector<double>> rows(static_cast<std::size_t>(size.n),
                                              std::vector<double>(static_cast<std::size_t>(size.p)));
        for (auto& row : rows) {
            for (double& v : row)
                v = draw() < 0.4 ? 0.0 : 10.0 * draw(); // many species absent from both of a pair
            row[0] = row[0] + 1.0;                  // no site empty
        }
        const Table t = table(rows);
        // The plain sums of sites i and k: Bray-Curtis, Manhattan, Canberra.
        auto plain = [&](DistanceMethod m, std::size_t i, std::size_t k) {
            // The order of additions is part of the expected result, because floating-point sums
            // change with it. Species are added one at a time, and a + b is formed before it joins
            // the total.
            double first = 0.0, second = 0.0;
            for (std::size_t j = 0; j < static_cast<std::size_t>(t.p); ++j) {
                const double a = rows[i][j], b = rows[k][j];
                if (m == DistanceMethod::canberra) {
                    // A species absent from both sites would give 0 / 0. It is left out of the sum
                    // and also out of second, which counts the species the Canberra sum is divided
                    // by.
                    if (std::fabs(a) + std::fabs(b) > 0) {
                        first = first + std::fabs(a - b) / (std::fabs(a) + std::fabs(b));
                        second = second + 1.0;
                    }
                } else {
                    first = first + std::fabs(a - b);
                    second = second + (a + b);
                }
            }
            return m == DistanceMethod::manhattan ? first : first / second;
        };
        for (const DistanceMethod m : every_method) {
            SCOPED_TRACE(std::to_string(size.n) + " sites, " + std::to_string(size.p) + " species, " +
                         std::string(distance_method_name(m)));
            // The baseline kernel on one thread is the reference. It is selected again for each
            // method because the loops below leave the AVX2 kernel in place.
            use_cpu_kernel(CpuKernel::baseline);
            Distances base;
            ASSERT_FALSE(distances_of(t, m, false, base, 1));
            // These are the three methods the plain sums cover; the others are only compared with
            // their own baseline result.
            if (m == DistanceMethod::bray || m == DistanceMethod::manhattan || m == DistanceMethod::canberra)
                for (std::int32_t i = 0; i < t.n; ++i)
                    for (std::int32_t k = i + 1; k < t.n; ++k) {
                        const double expected = plain(m, static_cast<std::size_t>(i), static_cast<std::size_t>(k));
                        // Comparing bytes is stricter than comparing values: it also tells 0 from
                        // -0, and does not depend on how NaN compares.
                        ASSERT_EQ(std::memcmp(&expected, &base.d[static_cast<std::size_t>(i + k * t.n)], sizeof(double)),
                                  0)
                            << "sites " << i + 1 << " and " << k + 1;
                    }
            // The first combination repeats the reference run itself, which checks that a second
            // call gives the same bits. Eight threads exceed the number of sites in the two
            // smallest tables.
            for (const CpuKernel kernel : {CpuKernel::baseline, CpuKernel::avx2})
                for (const int threads : {1, 2, 8}) {
                    use_cpu_kernel(kernel);
                    Distances other;
                    ASSERT_FALSE(distances_of(t, m, false, other, threads));
                    EXPECT_EQ(std::memcmp(other.d.data(), base.d.data(), base.d.size() * sizeof(double)), 0)
                        << (kernel == CpuKernel::avx2 ? "AVX2, " : "baseline, ") << threads << " threads";
                }
        }
    }
    use_cpu_kernel(before);
}

} // namespace
