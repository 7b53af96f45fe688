#include "genome/locus_filter.h"

#include <algorithm>

#include "system/parallel.h"

namespace species_scores {

namespace {

enum class Fate : std::int8_t { kept, missing, maf, no_variation };

struct Decision {
    Fate fate = Fate::kept;
    std::int64_t missing = 0; // genotypes missing
    double fill = 0.0; // the value a missing genotype takes
};

// The k-th (from 0) of the called dosages in order.
double ordered_dosage(std::int64_t k, const std::int64_t c[3])
{
    return k < c[0] ? 0.0 : k < c[0] + c[1] ? 1.0 : 2.0;
}

Decision decide(const std::int8_t* dosages, std::size_t n, const LocusFilter& filter)
{
    // Three sums rather than a histogram: no branch on random dosages.
    // Byte-wide sums over blocks of at most 255 let the compiler compare
    // and add sixteen dosages at a time.
    std::int64_t c[3] = {0, 0, 0};
    Decision d;
    for (std::size_t block = 0; block < n; block += 255) {
        const std::size_t end = std::min(n, block + 255);
        std::uint8_t zeros = 0, ones = 0, twos = 0;
        for (std::size_t i = block; i < end; ++i) {
            const std::int8_t g = dosages[i];
            zeros = static_cast<std::uint8_t>(zeros + (g == 0));
            ones = static_cast<std::uint8_t>(ones + (g == 1));
            twos = static_cast<std::uint8_t>(twos + (g == 2));
        }
        c[0] += zeros;
        c[1] += ones;
        c[2] += twos;
    }
    d.missing = static_cast<std::int64_t>(n) - c[0] - c[1] - c[2];
    const std::int64_t called = c[0] + c[1] + c[2];
    if (filter.max_missing && static_cast<double>(d.missing) / static_cast<double>(n) > *filter.max_missing) {
        d.fate = Fate::missing;
        return d;
    }
    if (called > 0 && filter.min_maf) {
        const double p = static_cast<double>(c[1] + 2 * c[2]) / static_cast<double>(2 * called);
        if (std::min(p, 1.0 - p) < *filter.min_maf) {
            d.fate = Fate::maf;
            return d;
        }
    }
    if ((c[0] > 0) + (c[1] > 0) + (c[2] > 0) <= 1) {
        d.fate = Fate::no_variation;
        return d;
    }
    switch (filter.missing) {
    case Imputation::refuse: break;
    case Imputation::mean: d.fill = static_cast<double>(c[1] + 2 * c[2]) / static_cast<double>(called); break;
    case Imputation::median:
        d.fill = called % 2 == 1 ? ordered_dosage(called / 2, c)
                                 : (ordered_dosage(called / 2 - 1, c) + ordered_dosage(called / 2, c)) / 2.0;
        break;
    case Imputation::mode: d.fill = c[1] > c[0] && c[1] >= c[2] ? 1.0 : c[2] > c[0] && c[2] > c[1] ? 2.0 : 0.0; break;
    }
    return d;
}

} // namespace

std::optional<Imputation> imputation_from_word(std::string_view word)
{
    if (word == "none")
        return Imputation::refuse;
    if (word == "mean")
        return Imputation::mean;
    if (word == "median")
        return Imputation::median;
    if (word == "mode")
        return Imputation::mode;
    return std::nullopt;
}

std::optional<std::string> filter_refusal(const LocusFilter& filter)
{
    if (filter.min_maf && !(*filter.min_maf >= 0.0 && *filter.min_maf <= 0.5))
        return "the least minor allele frequency must be from 0 to 0.5";
    if (filter.max_missing && !(*filter.max_missing >= 0.0 && *filter.max_missing <= 1.0))
        return "the largest share of missing genotypes must be from 0 to 1";
    return std::nullopt;
}

std::optional<GenotypeProblem> filter_loci(const GenotypeChunk& chunk, const LocusFilter& filter, int threads,
                                           const std::string& file, const std::vector<std::string>& samples,
                                           FilteredChunk& out, FilterCounts& counts, std::int64_t work_per_thread)
{
    const auto n = static_cast<std::size_t>(chunk.individuals);
    const auto loci = static_cast<std::size_t>(chunk.size());
    out.individuals = chunk.individuals;
    out.loci.clear();
    out.file_locus.clear();
    // 1. Each locus's fate and fill, on its own dosages.
    std::vector<Decision> decisions(loci);
    // Threads are started for each pass, and the doubles they write must
    // travel to the caller's core: below four million genotypes a thread
    // costs more than it saves (measured with bench/genotype_bench.cpp).
    const int used =
        threads_for(static_cast<std::int64_t>(loci * n), threads, work_per_thread > 0 ? work_per_thread : 1 << 22);
    split_range(static_cast<std::int64_t>(loci), used, 1, [&](std::int64_t begin, std::int64_t end) {
        for (auto l = static_cast<std::size_t>(begin); l < static_cast<std::size_t>(end); ++l)
            decisions[l] = n == 0 ? Decision{Fate::no_variation, 0, 0.0}
                                  : decide(chunk.dosages.data() + l * n, n, filter);
    });
    // 2. In the loci's order: the first kept locus with a missing genotype
    // is refused when nothing fills it, else the counts and the kept loci.
    std::vector<std::size_t> kept;
    for (std::size_t l = 0; l < loci; ++l) {
        const Decision& d = decisions[l];
        if (d.fate == Fate::kept && d.missing > 0 && filter.missing == Imputation::refuse) {
            const std::int8_t* g = chunk.dosages.data() + l * n;
            const auto i = static_cast<std::size_t>(std::find(g, g + n, missing_dosage) - g);
            GenotypeProblem p;
            p.file = file;
            p.locus = chunk.first_locus + static_cast<std::int64_t>(l);
            p.locus_name = chunk.loci[l].name;
            p.individual = static_cast<std::int64_t>(i);
            if (i < samples.size())
                p.individual_name = samples[i];
            p.text = "a missing genotype: drop such loci (max-missing) or impute them (mean, median or mode)";
            return p;
        }
    }
    for (std::size_t l = 0; l < loci; ++l) {
        const Decision& d = decisions[l];
        switch (d.fate) {
        case Fate::missing: ++counts.dropped_missing; break;
        case Fate::maf: ++counts.dropped_maf; break;
        case Fate::no_variation: ++counts.dropped_no_variation; break;
        case Fate::kept:
            kept.push_back(l);
            counts.genotypes_imputed += d.missing;
            counts.loci_imputed += d.missing > 0;
            out.loci.push_back(chunk.loci[l]);
            out.file_locus.push_back(chunk.first_locus + static_cast<std::int64_t>(l));
            break;
        }
    }
    counts.loci_read += static_cast<std::int64_t>(loci);
    // 3. The kept loci as doubles, a column each (the storage of the chunk
    // before is reused: every value is written below).
    out.values.resize(kept.size() * n);
    split_range(static_cast<std::int64_t>(kept.size()), used, 1, [&](std::int64_t begin, std::int64_t end) {
        for (auto k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end); ++k) {
            const std::int8_t* g = chunk.dosages.data() + kept[k] * n;
            double* column = out.values.data() + k * n;
            // The plain conversion runs on vector instructions, a select in
            // the same loop would not; the missing ones, few, are filled after.
            for (std::size_t i = 0; i < n; ++i)
                column[i] = static_cast<double>(g[i]);
            if (decisions[kept[k]].missing > 0) {
                const double fill = decisions[kept[k]].fill;
                for (std::size_t i = 0; i < n; ++i)
                    if (g[i] < 0 || g[i] > 2)
                        column[i] = fill;
            }
        }
    });
    return std::nullopt;
}

} // namespace species_scores
