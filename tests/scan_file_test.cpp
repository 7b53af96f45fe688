// The scan of a genotype file named by its path, as every front end runs
// it: the sites checked against the file's individuals, the loci
// collected whole as they are streamed, and vegan's scores of the scan.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "job/scan_file.h"
#include "rda/design_matrix.h"
#include "support/genotype_files.h"
#include "support/scratch_dir.h"

namespace {

using namespace species_scores;
using namespace test_support;

// One numeric and one text column, so the design has both kinds. Soil runs clay, sand, sand, clay
// and so on, which gives both levels from two individuals up.
DesignMatrix temperature_design(std::size_t n)
{
    ExplanatoryColumn temp{"temp", false, {}, {}}, soil{"soil", true, {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        temp.values.push_back(std::cos(0.9 * static_cast<double>(i)));
        soil.texts.push_back(i % 3 == 0 ? "clay" : "sand");
    }
    DesignMatrix design;
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_FALSE(build_design({temp, soil}, static_cast<std::int32_t>(n), design, 0));
    return design;
}

GenotypeFile opened(const ScratchDir& dir, const std::string& name, int threads = 1)
{
    GenotypeOptions options;
    // Small chunks make even these small files span several: 60 loci are eight chunks of 7 and one
    // of 4.
    options.chunk_loci = 7;
    options.threads = threads;
    GenotypeFile genotypes;
    const auto failure = open_genotype_file((dir.path() / name).string(), name, options, genotypes);
    // The message is evaluated only when the expectation fails, so an empty failure is not
    // dereferenced.
    EXPECT_FALSE(failure) << failure->message();
    return genotypes;
}

TEST(ScanFile, SitesAgainstTheFilesIndividuals)
{
    ScratchDir dir;
    const TestGenotypes x = random_test_genotypes(4, 5, 3);
    dir.write("g.raw", raw_file(x));
    const GenotypeFile genotypes = opened(dir, "g.raw");
    const std::vector<std::string> swapped = {"ind1", "ind3", "ind2", "ind4"};
    const std::vector<std::string> stranger = {"ind1", "ind2", "ind3", "who"};
    // With line numbers given, the message names the file's line, lines[1] = 3 for the second
    // site; without them it names the row, 2. Only the first mismatch is reported, though swapping
    // two names makes two. Names that all occur in the genotype file mean another order, while
    // "who", found nowhere in it, means other individuals.
    const struct {
        std::vector<std::string> sites;
        std::vector<std::int64_t> lines;
        const char* message; // empty: accepted
    } cases[] = {
        {x.samples, {}, ""},
        {{}, {}, ""}, // a table without site names
        {swapped, {2, 3, 4, 5}, "env.csv:3: site \"ind3\" where g.raw has individual \"ind2\" (individual 2): the files "
                                "list their individuals in different orders"},
        {stranger, {2, 3, 4, 5}, "env.csv:5: site \"who\" where g.raw has individual \"ind4\" (individual 4): the files "
                                 "hold different individuals"},
        {swapped, {}, "env.csv: row 2: site \"ind3\" where g.raw has individual \"ind2\" (individual 2): the file lists "
                      "its individuals in another order"},
        {stranger, {}, "env.csv: row 4: site \"who\" where g.raw has individual \"ind4\" (individual 4): the file holds "
                       "other individuals"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.message);
        const auto failure = check_sample_names(genotypes, "env.csv", row.sites, row.lines);
        EXPECT_EQ(failure ? failure->message() : "", row.message);
    }
    EXPECT_FALSE(check_individual_count(genotypes, "env.csv", 4));
    // The count of 1 also checks the singular "site".
    EXPECT_EQ(check_individual_count(genotypes, "env.csv", 1)->message(), "g.raw has 4 individuals, env.csv has 1 site");
}

TEST(ScanFile, CollectedLociAreTheStreamedOnes)
{
    ScratchDir dir;
    const TestGenotypes x = random_test_genotypes(25, 60, 8);
    dir.write("g.lfmm", lfmm_file(x));
    GenotypeFile genotypes = opened(dir, "g.lfmm", 3);
    const DesignMatrix design = temperature_design(x.n());
    ScanFileRequest request;
    // The request holds pointers, so the genotypes and the design must outlive each call that
    // takes it.
    request.genotypes = &genotypes;
    request.design = &design;
    request.env_name = "env";
    request.filter.min_maf = 0.1;
    request.threads = 3;
    std::vector<std::string> notes;
    auto fitted = fit_scan_file(request, notes);
    ASSERT_TRUE(std::holds_alternative<ScanOutcome>(fitted));
    // A reference into the variant: fitted must stay alive and unassigned while outcome is used.
    const ScanOutcome& outcome = std::get<ScanOutcome>(fitted);
    ASSERT_LT(outcome.loci, 60); // some dropped by MAF, so the names skip
    std::vector<std::string> names;
    std::vector<double> scores; // a locus's axes together
    // Streaming takes the same request as the fit, with the outcome of that fit, so filter and
    // design must not change in between.
    ASSERT_FALSE(stream_scan_loci(request, outcome, [&](const LocusScores& chunk) {
        for (std::int32_t l = 0; l < chunk.size(); ++l) {
            names.push_back(locus_label(chunk, l));
            // A chunk stores its scores axis by axis: in one of 7 loci, locus 2 on axis 1 is at 2
            // + 1 * 7 = 9, counting from 0. Its own size is the stride, which matters where chunks
            // differ in size.
            for (std::int32_t c = 0; c < chunk.axes; ++c)
                scores.push_back(chunk.scores[static_cast<std::size_t>(l + c * chunk.size())]);
        }
        // An empty optional reports no problem, so the stream goes on to the next chunk.
        return std::optional<Problem>{};
    }));
    auto collected = collect_scan_loci(request, outcome);
    ASSERT_TRUE(std::holds_alternative<ScanLoci>(collected));
    const ScanLoci& loci = std::get<ScanLoci>(collected);
    EXPECT_EQ(loci.names, names);
    EXPECT_NE(loci.names.back(), std::to_string(outcome.loci)); // numbered among the loci read, not the kept
    const auto p = static_cast<std::size_t>(outcome.loci), k = static_cast<std::size_t>(loci.axes);
    // Both sizes are checked before the loop below indexes the two vectors.
    ASSERT_EQ(loci.scores.size(), p * k);
    ASSERT_EQ(scores.size(), p * k);
    // The two layouts are transposed: the collected scores keep an axis together, with stride p,
    // while the streamed ones were gathered by locus, with stride k. Equality is exact, so
    // collecting may not change even the last bit.
    for (std::size_t l = 0; l < p; ++l)
        for (std::size_t c = 0; c < k; ++c)
            ASSERT_EQ(loci.scores[c * p + l], scores[l * k + c]) << "locus " << l << ", axis " << c;

    // vegan's lc scores are the site scores over each axis's length.
    const VeganScores vegan = scan_vegan_scores(design, outcome, static_cast<std::int32_t>(x.n()));
    const std::vector<double> lengths = axis_lengths(outcome.rda, static_cast<std::int32_t>(x.n()));
    EXPECT_EQ(vegan.p, outcome.loci);
    EXPECT_EQ(vegan.biplot.size(), outcome.rda.used.size());
    EXPECT_TRUE(vegan.wa.empty());
    // With n = 25 individuals, index 28 is the fourth individual on the second axis, hence
    // lengths[1]. Taking a cell beyond the first axis shows that each axis is divided by its own
    // length.
    EXPECT_EQ(vegan.lc[x.n() + 3], outcome.rda.site_scores[x.n() + 3] / lengths[1]);
}

TEST(ScanFile, TheTestAskedIsTheScansTest)
{
    ScratchDir dir;
    const TestGenotypes x = random_test_genotypes(12, 20, 4);
    dir.write("g.lfmm", lfmm_file(x));
    GenotypeFile genotypes = opened(dir, "g.lfmm");
    const DesignMatrix design = temperature_design(x.n());
    ScanFileRequest request;
    request.genotypes = &genotypes;
    request.design = &design;
    // Count, seed and kind are all set away from zero or empty, so that the summary below can be
    // seen to carry the request's own values.
    request.test.count = 19;
    request.test.seed = 3;
    request.test.by = TestBy::margin;
    std::vector<std::string> notes;
    const auto fitted = fit_scan_file(request, notes);
    // std::get<Problem> would throw on a successful fit, but the streamed message is evaluated
    // only after a failure.
    ASSERT_TRUE(std::holds_alternative<ScanOutcome>(fitted)) << std::get<Problem>(fitted).message();
    const std::optional<RdaTestSummary>& test = std::get<ScanOutcome>(fitted).summary.test;
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->permutations, 19);
    EXPECT_EQ(test->by, "margin");
    EXPECT_EQ(test->seed, std::optional<std::uint64_t>(3));
    // At least one tested term and the residual row; it is fatal because back() on an empty vector
    // is undefined.
    ASSERT_GE(test->rows.size(), 2u);
    EXPECT_EQ(test->rows.back().term, "Residual");
}

} // namespace
