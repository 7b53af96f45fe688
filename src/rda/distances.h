// The dissimilarities between sites of a species table, each index as
// community ecologists know it from R's vegan (vegdist): its quantitative
// form, or with `binary` its form for presences and absences (an entry
// above 0 is a presence).
//
//   bray        sum |a - b| / sum (a + b); binary (A + B - 2J) / (A + B)
//   jaccard     2B / (1 + B), B the Bray-Curtis dissimilarity
//   euclidean   sqrt(sum (a - b)^2)
//   manhattan   sum |a - b|
//   canberra    (1 / NZ) sum |a - b| / (|a| + |b|), NZ the species present in either
//   kulczynski  1 - (sum min(a, b) / sum a + sum min(a, b) / sum b) / 2
//   gower       (1 / p) sum |a - b| / range, each species scaled to its range over
//               the sites (a constant species to 0); binary: the scaled values' presences
//   altgower    (1 / NZ) sum |a - b|, NZ the species not absent from both
//   morisita    1 - 2 sum ab / ((la + lb) sum a sum b), la = sum a(a - 1) / (sum a (sum a - 1)),
//               below 0 taken as 0; no binary form
//   horn        as morisita, la = sum a^2 / (sum a)^2
//   chisq       Euclidean distance of a sqrt(total) / (row sum sqrt(species sum)), a species
//               absent from every site left out; binary: that of the presences
//   hellinger   Euclidean distance of sqrt(a / row sum)
//   chord       Euclidean distance of a / sqrt(row sum of squares)
//
// Every sum runs over the species in order; the pairs go to up to
// `threads` threads, each computed whole by one, so the distances are the
// same bits for any thread count and either CPU kernel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace species_scores {

enum class DistanceMethod {
    bray,
    jaccard,
    euclidean,
    manhattan,
    canberra,
    kulczynski,
    gower,
    altgower,
    morisita,
    horn,
    chisq,
    hellinger,
    chord
};

// The methods by their names above (lower case), and back.
std::optional<DistanceMethod> distance_method_named(std::string_view name);
std::string_view distance_method_name(DistanceMethod method);

// What the table cannot give. Sites and species count from 1; 0 where the
// failure is not about one.
struct DistanceFailure {
    std::int32_t site = 0, other_site = 0, species = 0;
    std::string text;
};

struct Distances {
    std::int32_t n = 0;
    std::vector<double> d; // n x n, column by column: symmetric, 0 on the diagonal
    // Computed but doubtful (Morisita's index of abundances that are not counts).
    std::vector<std::string> warnings;
};

// The distances of the n sites of the n x p table y (column by column,
// leading dimension ld). Refused:
// - an entry that is not a finite number;
// - a negative entry, for every binary form and for the indices made for
//   abundances (bray, jaccard, kulczynski, altgower, morisita, horn,
//   chisq, hellinger): their sums and square roots mean nothing there;
// - a site with no species where the index divides by its own total
//   (kulczynski, morisita, horn, chisq, hellinger, chord), and two such
//   sites where it divides by what the two hold (bray, jaccard, canberra,
//   altgower);
// - morisita's binary form, which does not exist; a site whose total is
//   1, and two sites with no species of more than one individual, where
//   its denominator is 0.
// Fails otherwise only for want of memory (std::bad_alloc).
std::optional<DistanceFailure> compute_distances(const double* y, std::int64_t ld, std::int32_t n,
                                                 std::int32_t p, DistanceMethod method, bool binary, int threads,
                                                 Distances& out);

} // namespace species_scores
