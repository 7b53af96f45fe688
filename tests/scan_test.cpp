// The genome scan: the same bits as the RDA of the same dosages held as a
// species table, for any chunk size, thread count and file format; the
// outlier loci's pieces against R's numbers; and the command line's
// refusals and outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "genome/genotype_reader.h"
#include "genome/locus_filter.h"
#include "genome/outlier_loci.h"
#include "job/rda_job.h"
#include "job/scan_job.h"
#include "support/genotype_files.h"
#include "support/program.h"

namespace {

using namespace species_scores;
using namespace test_support;

// The explanatory columns of n individuals: two numeric variables and a
// factor of three levels.
std::vector<ExplanatoryColumn> env_columns(std::size_t n)
{
    // The soil factor's three levels take two columns of the model, temp and rain one each, so the
    // full model has four explanatory columns and four axes. The refusals and the locus table
    // below count on that.
    ExplanatoryColumn temp{"temp", false, {}, {}}, rain{"rain", false, {}, {}}, soil{"soil", true, {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        temp.values.push_back(std::sin(0.7 * static_cast<double>(i)) + 0.01 * static_cast<double>(i));
        rain.values.push_back(static_cast<double>((i * 7) % 11));
        soil.texts.push_back(i % 3 == 0 ? "clay" : i % 3 == 1 ? "loam" : "sand");
    }
    return {temp, rain, soil};
}

// Writes the columns of env_columns as the CSV the command line reads. With names, the header
// starts with an empty field and each row with its site's name, so names must then hold at least n
// entries.
std::string env_csv(std::size_t n, const std::vector<std::string>& names = {})
{
    const std::vector<ExplanatoryColumn> columns = env_columns(n);
    std::string text = names.empty() ? "temp,rain,soil\n" : ",temp,rain,soil\n";
    for (std::size_t i = 0; i < n; ++i) {
        char number[64];
        // Seventeen significant digits bring a double back unchanged when read, so the file
        // carries the same temp values as env_columns.
        std::snprintf(number, sizeof number, "%.17g", columns[0].values[i]);
        text += (names.empty() ? "" : names[i] + ",") + std::string(number) + "," +
                std::to_string(static_cast<int>(columns[1].values[i])) + "," + columns[2].texts[i] + "\n";
    }
    return text;
}

// conditions counts the leading columns taken as conditions: 0 gives a plain RDA, 1 makes temp a
// condition, 2 temp and rain, which leaves the two columns of soil to explain.
DesignMatrix design_of(std::size_t n, std::size_t conditions)
{
    DesignMatrix design;
    const auto failure = build_design(env_columns(n), static_cast<std::int32_t>(n), design, conditions);
    EXPECT_FALSE(failure);
    return design;
}

// What a fit gives, to compare bit for bit.
struct Fit {
    // scores runs axis by axis: the value of locus l on axis k, both from 0, is at k * loci + l.
    // scan_fit and table_fit must both keep to this order, or the comparison would set different
    // loci against each other.
    std::vector<double> eigenvalues, sites, loadings, scores;
    std::vector<TestRow> test; // the permutation test's rows, when one was asked for
    double total = 0.0, conditional = 0.0;
    std::int64_t loci = 0;
};

// Doubles are compared by their bytes, not with ==, so a 0.0 against a -0.0 fails although the two
// are equal as numbers. The ASSERT lines end only this function; the calling test goes on.
void expect_same_bits(const Fit& a, const Fit& b, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(a.loci, b.loci);
    auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
        // The sizes are compared first, so memcmp gets two vectors of one length, and empty ones,
        // whose data() may be null, don't reach it.
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
    };
    EXPECT_TRUE(same(a.eigenvalues, b.eigenvalues));
    EXPECT_TRUE(same(a.sites, b.sites));
    EXPECT_TRUE(same(a.loadings, b.loadings));
    EXPECT_TRUE(same(a.scores, b.scores));
    EXPECT_EQ(std::memcmp(&a.total, &b.total, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&a.conditional, &b.conditional, sizeof(double)), 0);
    ASSERT_EQ(a.test.size(), b.test.size());
    for (std::size_t i = 0; i < a.test.size(); ++i) {
        const TestRow &x = a.test[i], &y = b.test[i];
        SCOPED_TRACE(x.term);
        EXPECT_EQ(x.term, y.term);
        EXPECT_EQ(x.df, y.df);
        EXPECT_EQ(std::memcmp(&x.variance, &y.variance, sizeof(double)), 0);
        // The values of y are read below on the word of x alone, so a difference in which row has
        // an F or a p must stop the comparison here.
        ASSERT_EQ(x.f.has_value(), y.f.has_value());
        ASSERT_EQ(x.p.has_value(), y.p.has_value());
        if (x.f) {
            EXPECT_EQ(std::memcmp(&*x.f, &*y.f, sizeof(double)), 0) << *x.f << " " << *y.f;
        }
        if (x.p) {
            EXPECT_EQ(*x.p, *y.p);
        }
    }
}

// The test a fit's summary holds.
std::vector<TestRow> test_rows(const RdaSummary& summary)
{
    return summary.test ? summary.test->rows : std::vector<TestRow>{};
}

TestRequest test_by(TestBy by, std::int64_t count = 99, std::uint64_t seed = 7)
{
    TestRequest t;
    t.by = by;
    t.count = count;
    t.seed = seed;
    return t;
}

// The defaults put a whole file of these tests in one chunk on one thread: the largest has 301
// loci, against a chunk of 4096.
struct ScanSettings {
    LocusFilter filter;
    std::int32_t chunk = 4096;
    int threads = 1;
    std::optional<GenotypeFormat> format;
    TestRequest test;
};

// The scan of a file through the job, both passes.
Fit scan_fit(const std::string& path, const DesignMatrix& design, const ScanSettings& s)
{
    // run_scan fits the model in a first pass through reader; scan_locus_scores then goes through
    // the file again, from a reader opened afresh, to get the loci's scores from that fit. Where
    // opening or fitting fails, the test is marked failed and fit comes back as far as it was
    // filled.
    Fit fit;
    GenotypeOptions options;
    options.format = s.format;
    options.chunk_loci = s.chunk;
    options.threads = s.threads;
    options.work_per_thread = 1; // threads even for these small chunks
    std::unique_ptr<GenotypeReader> reader, again;
    const auto opened = open_genotypes(path, "g", options, reader);
    EXPECT_FALSE(opened) << opened->problem().message();
    if (opened)
        return fit;
    ScanRequest request;
    request.reader = reader.get();
    request.file = "g";
    request.design = &design;
    request.filter = s.filter;
    request.threads = s.threads;
    request.work_per_thread = 1;
    request.test = s.test;
    std::vector<std::string> notes;
    auto result = run_scan(request, notes);
    if (const auto* problem = std::get_if<Problem>(&result)) {
        ADD_FAILURE() << problem->message();
        return fit;
    }
    const ScanOutcome& outcome = std::get<ScanOutcome>(result);
    fit.eigenvalues = outcome.rda.eigenvalues;
    fit.sites = outcome.rda.site_scores;
    fit.loadings = outcome.rda.species_axes;
    fit.total = outcome.rda.total_variance;
    fit.conditional = outcome.rda.conditional_variance;
    fit.loci = outcome.loci;
    fit.test = test_rows(outcome.summary);
    EXPECT_FALSE(open_genotypes(path, "g", options, again));
    fit.scores.assign(static_cast<std::size_t>(outcome.loci * outcome.rda.axes), 0.0);
    // Each chunk holds its own loci axis by axis and is spread into the whole matrix, which is why
    // fit.scores has its full size beforehand. With 100 loci kept, a chunk of 17 starting at locus
    // 34 takes its locus 5 on axis 1, all from 0, from chunk.scores[22] to fit.scores[139].
    const auto failure = scan_locus_scores(request, *again, outcome, [&](const LocusScores& chunk) {
        for (std::int32_t k = 0; k < chunk.axes; ++k)
            for (std::int32_t l = 0; l < chunk.size(); ++l)
                fit.scores[static_cast<std::size_t>(k * outcome.loci + chunk.first + l)] =
                    chunk.scores[static_cast<std::size_t>(l + k * chunk.size())];
        return std::optional<Problem>{};
    });
    EXPECT_FALSE(failure) << failure->message();
    return fit;
}

// The same dosages, filtered alike, as a species table held whole, and
// the RDA the command line runs on it.
Fit table_fit(const std::string& path, const DesignMatrix& design, const LocusFilter& filter,
              const TestRequest& test = {})
{
    Fit fit;
    GenotypeOptions options;
    // Over a million loci a chunk, more than the test's file holds, so the single next() below
    // yields the whole file.
    options.chunk_loci = 1 << 20;
    std::unique_ptr<GenotypeReader> reader;
    EXPECT_FALSE(open_genotypes(path, "g", options, reader));
    GenotypeChunk chunk;
    EXPECT_FALSE(reader->next(chunk));
    FilteredChunk kept;
    FilterCounts counts;
    EXPECT_FALSE(filter_loci(chunk, filter, 1, "g", {}, kept, counts));
    const std::int32_t n = kept.individuals, p = kept.size();
    auto storage = rda_storage(n, p, design);
    auto& w = *std::get<std::unique_ptr<WorkStorage>>(storage);
    // Copied a locus at a time because the two matrices may have different strides: with n = 31,
    // locus 2, counted from 0, starts at 62 in kept.values but at 2 * ld_sites in mat1.
    for (std::int32_t j = 0; j < p; ++j)
        std::copy_n(kept.values.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(n), n,
                    w.mat1 + static_cast<std::size_t>(j) * static_cast<std::size_t>(w.ld_sites));
    w.n = n;
    w.p = p;
    RdaRequest request;
    request.storage = &w;
    request.design = &design;
    request.test = test;
    std::vector<std::string> notes;
    auto result = run_rda(request, notes);
    const auto& outcome = std::get<RdaOutcome>(result);
    fit.test = test_rows(outcome.summary);
    fit.eigenvalues = outcome.rda.eigenvalues;
    fit.sites = outcome.rda.site_scores;
    fit.loadings = outcome.rda.species_axes;
    fit.total = outcome.rda.total_variance;
    fit.conditional = outcome.rda.conditional_variance;
    fit.loci = p;
    // corr is addressed from 1 with a stride of ld_species, not p, so it is read out element by
    // element. Axes outside and loci inside give the order scan_fit writes.
    for (std::int32_t k = 1; k <= w.m; ++k)
        for (std::int32_t j = 1; j <= p; ++j)
            fit.scores.push_back(w.corr[at(j, k, w.ld_species)]);
    return fit;
}

// Mind the order of the limits: imputing(Imputation::median, 0.1, 0.15) asks for a minor allele
// frequency of at least 0.1 and at most 15% missing genotypes.
LocusFilter imputing(Imputation how, std::optional<double> maf = {}, std::optional<double> missing = {})
{
    LocusFilter f;
    f.missing = how;
    f.min_maf = maf;
    f.max_missing = missing;
    return f;
}

// Each case fits one file twice with the same filter, design and test request: held whole by
// table_fit and in chunks by scan_fit. Floating-point sums depend on the order of their terms, so
// a scan that added them up differently would be likely to fail here.
TEST(GenomeScan, SameBitsAsTheRdaOfTheDosagesHeldWhole)
{
    const struct {
        const char* name;
        double missing; // the share of genotypes missing
        LocusFilter filter;
        std::size_t conditions;
        TestRequest test;
    } cases[] = {
        {"complete", 0.0, LocusFilter{}, 0, {}},
        {"partial, temp a condition", 0.0, LocusFilter{}, 1, {}},
        {"imputed by the mean", 0.05, imputing(Imputation::mean), 0, {}},
        {"median, MAF and missing filters", 0.1, imputing(Imputation::median, 0.1, 0.15), 0, {}},
        {"mode, partial", 0.05, imputing(Imputation::mode), 2, {}},
        {"tested as a whole", 0.0, LocusFilter{}, 0, test_by(TestBy::model)},
        {"tested by margin, filtered", 0.1, imputing(Imputation::median, 0.1, 0.15), 0, test_by(TestBy::margin)},
        {"partial, tested by terms", 0.05, imputing(Imputation::mean), 1, test_by(TestBy::terms, 49, 3)},
        {"partial, tested by axis", 0.0, LocusFilter{}, 1, test_by(TestBy::axis)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        const TestGenotypes x = random_test_genotypes(31, 203, 11, row.missing);
        dir.write("g.lfmm", lfmm_file(x));
        const std::string path = (dir.path() / "g.lfmm").string();
        const DesignMatrix design = design_of(x.n(), row.conditions);
        const Fit whole = table_fit(path, design, row.filter, row.test);
        ScanSettings settings;
        settings.filter = row.filter;
        // The 203 loci come as eleven chunks of 17 and a last one of 16, so a short final chunk is
        // covered too.
        settings.chunk = 17;
        settings.test = row.test;
        expect_same_bits(scan_fit(path, design, settings), whole, "scan");
        // Guards against comparing empty results. The tightest case is the one with two
        // conditions, where soil alone leaves two axes.
        EXPECT_GT(whole.eigenvalues.size(), 1u);
        // A request left at its default has a count of 0 and must yield no test rows; a count of
        // 49 or 99 must yield some.
        EXPECT_EQ(whole.test.empty(), row.test.count == 0);
    }
}

TEST(GenomeScan, SameBitsForAnyChunkSizeAndThreadCount)
{
    ScratchDir dir;
    const TestGenotypes x = random_test_genotypes(40, 301, 5, 0.03);
    dir.write("g.geno", geno_file(x));
    const std::string path = (dir.path() / "g.geno").string();
    const DesignMatrix design = design_of(x.n(), 1);
    // Left at one thread and the default chunk of 4096, so the reference takes all 301 loci at
    // once.
    ScanSettings first;
    first.filter = imputing(Imputation::mean, 0.05);
    first.test = test_by(TestBy::margin, 39);
    const Fit reference = scan_fit(path, design, first);
    // A chunk of 1 gives each locus its own, 300 leaves a single locus for the last chunk, and
    // 5000 is larger than the file. Three and eight threads also meet chunks with fewer loci than
    // threads.
    for (const std::int32_t chunk : {1, 3, 64, 300, 5000})
        for (const int threads : {1, 3, 8}) {
            ScanSettings s = first;
            s.chunk = chunk;
            s.threads = threads;
            expect_same_bits(scan_fit(path, design, s), reference,
                             "chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads));
        }
}

TEST(GenomeScan, EveryFormatGivesTheSameScan)
{
    ScratchDir dir;
    const TestGenotypes x = random_test_genotypes(23, 120, 8, 0.04);
    const std::vector<std::string> files = write_every_genotype_format(dir, x);
    const DesignMatrix design = design_of(x.n(), 0);
    ScanSettings s;
    s.filter = imputing(Imputation::median);
    s.chunk = 50;
    const Fit reference = scan_fit((dir.path() / "g.lfmm").string(), design, s);
    for (const std::string& file : files)
        for (const int threads : {1, 4}) {
            s.threads = threads;
            expect_same_bits(scan_fit((dir.path() / file).string(), design, s), reference, file);
        }
}

// Every value of R's: p.adjust(p, "BH"), qchisq and pchisq(lower.tail = FALSE).
TEST(OutlierLoci, BenjaminiHochbergAsR)
{
    const std::vector<double> p = {0.01, 0.04, 0.03, 0.2, 0.04, 0.5, 0.001, 0.9};
    // Each p is multiplied by 8 over its rank, then takes the least such value at its rank or
    // above. The 0.03 has rank 3 and gives 0.08, but the tied 0.04 at rank 5 gives 0.064, so 0.03
    // and both 0.04 end at 0.064. The results keep the order of the input.
    const std::vector<double> want = {0.04, 0.064, 0.064, 0.26666666666666666, 0.064, 0.5714285714285714, 0.008, 0.9};
    const std::vector<double> q = bh_q_values(p);
    ASSERT_EQ(q.size(), want.size());
    for (std::size_t i = 0; i < q.size(); ++i)
        EXPECT_NEAR(q[i], want[i], 1e-15) << i;
}

TEST(OutlierLoci, ChiSquaredAsR)
{
    const struct {
        double x, df, upper;
    } tails[] = {
        {0.5, 1, 4.7950012218695348e-01}, {3.0, 2, 2.2313016014842982e-01}, {10.0, 3, 1.8566135463043233e-02},
        {60.0, 2, 9.3576229688401748e-14}, {0.01, 4, 9.9998754158864567e-01}, {200.0, 5, 2.8406228986415315e-41},
    };
    // The ratio makes the tolerance relative. An absolute 1e-12 would let a plain 0 pass for the
    // tail of 2.8e-41.
    for (const auto& row : tails)
        EXPECT_NEAR(chi_squared_upper(row.x, row.df) / row.upper, 1.0, 1e-12) << row.x << " " << row.df;
    // The probability here is the lower tail, the other side from chi_squared_upper. With 2
    // degrees of freedom the quantile is -2 ln(1 - probability), so 0.5 gives 2 ln 2 = 1.3863.
    const struct {
        double probability, df, quantile;
    } quantiles[] = {
        {0.5, 1, 0.45493642311957283}, {0.9, 1, 2.70554345409541552}, {0.5, 2, 1.38629436111989057},
        {0.9, 3, 6.25138863117032351}, {0.5, 5, 4.35146019109552640}, {0.9, 10, 15.98717917210526274},
    };
    for (const auto& row : quantiles)
        EXPECT_NEAR(chi_squared_quantile(row.probability, row.df), row.quantile, 1e-12 * row.quantile)
            << row.probability << " " << row.df;
}

// Ten points in the plane, one far out; R's covRob(x, estim =
// "pairwiseGK")$dist.
TEST(OutlierLoci, RobustDistancesAsCovRob)
{
    // Stored column by column, ten first coordinates and then ten second ones, so the far point is
    // the last, (6.0, -5.0).
    const std::vector<double> x = {0.1, -0.4, 0.3, 0.8, -1.2, 0.5, 0.0, -0.7, 1.1, 6.0,
                                   0.2, 0.1, -0.5, 0.9, -0.8, 0.4, 0.3, -0.2, 0.6, -5.0};
    const std::vector<double> want = {0.35003431708991017, 1.28208647906657403, 40.26492793411110682,
                                      4.85655456417295284, 15.10672614962250648, 0.57584076870281264,
                                      0.37886067261496142, 2.60809883321894365, 3.94852436513383287,
                                      3624.48352779683500557};
    const auto d = robust_distances(x.data(), 10, 2, 10);
    ASSERT_TRUE(d);
    // The tolerance is relative above 1 and absolute below it: the far point's 3624.48 may be off
    // by about 3.6e-6, the first point's 0.35 by 1e-9.
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR((*d)[i], want[i], 1e-9 * std::max(1.0, want[i])) << i;
}

TEST(OutlierLoci, StandardDeviationRule)
{
    // One axis: mean 1, sd of divisor n - 1 = 2 for {-1, -1, 3, 3}, the
    // last one 3.5 sd off once the 8 is added: mean 2.4, sd 3.58...
    const std::vector<double> loadings = {-1, -1, 3, 3, 1, 1, 1, 1, 1, 12};
    OutlierRequest request;
    request.axes = 1;
    request.rule = OutlierRule::sd;
    request.sd = 2.5;
    const OutlierLoci out = find_outlier_loci(loadings.data(), 10, 10, request);
    double sum = 0.0;
    for (const double v : loadings)
        sum += v;
    const double mean = sum / 10.0;
    double ss = 0.0;
    for (const double v : loadings)
        ss += (v - mean) * (v - mean);
    // The loadings sum to 21, so the mean is 2.1; the squared deviations add up to 124.9, which
    // over 9 gives an sd of about 3.725. The 12 lies 9.9 / 3.725 = 2.66 sd off, past the limit of
    // 2.5, and the -1 only 0.83.
    const double sd = std::sqrt(ss / 9.0);
    ASSERT_EQ(out.distance.size(), 10u);
    EXPECT_DOUBLE_EQ(out.distance[9], (12.0 - mean) / sd);
    EXPECT_DOUBLE_EQ(out.distance[0], std::fabs(-1.0 - mean) / sd);
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(out.outlier[9], 1);
    // The sd rule flags loci by distance alone, so p-values and lambda must stay unset.
    EXPECT_TRUE(out.p.empty());
    EXPECT_FALSE(out.lambda);
}

// The command line: a scan's refusals, each with its place, and nothing
// written.
TEST(GenomeScanCommandLine, Refusals)
{
    ScratchDir dir;
    TestGenotypes x = random_test_genotypes(12, 30, 3);
    // Written while x is still complete, so the g files have no gaps; the missing genotype set
    // further down goes only into the gaps files.
    write_every_genotype_format(dir, x);
    dir.write("env.csv", env_csv(12));
    dir.write("short.csv", env_csv(11));
    std::vector<std::string> named = x.samples, swapped = x.samples;
    // Individuals 3 and 4 change places. Both names are in the genotype file, so the refusal
    // speaks of a different order; the stranger is not, so that refusal speaks of different
    // individuals.
    std::swap(swapped[2], swapped[3]);
    named[4] = "stranger";
    dir.write("named.csv", env_csv(12, named));
    dir.write("swapped.csv", env_csv(12, swapped));
    // g is indexed by locus, then individual, from 0; the refusals count from 1 and so name locus
    // 7 and individual 5.
    x.g[6][4] = missing_genotype;
    write_bed_files(dir, "gaps", x);
    dir.write("gaps.lfmm", lfmm_file(x));
    dir.write("constant.geno", "111111111111\n000000000000\n");
    // Five sites, less one for the mean and four for the explanatory columns, leave 0 residual
    // degrees of freedom, so a permutation test must be refused.
    dir.write("five.lfmm", lfmm_file(random_test_genotypes(5, 30, 8)));
    dir.write("five.csv", env_csv(5));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-g", "gaps.bed", "-e", "env.csv"}, 2,
         "gaps.bed: a missing genotype: drop such loci (max-missing) or impute them (mean, median or mode) (locus 7 "
         "'snp7', individual 5 'ind5'"},
        {{"-g", "gaps.lfmm", "-e", "env.csv"}, 2,
         "gaps.lfmm: a missing genotype: drop such loci (max-missing) or impute them (mean, median or mode) (locus 7, "
         "individual 5)"},
        {{"-g", "g.lfmm", "-e", "short.csv"}, 2, "g.lfmm has 12 individuals, short.csv has 11 sites"},
        {{"-g", "g.raw", "-e", "swapped.csv"}, 2,
         "swapped.csv:4: site \"ind4\" where g.raw has individual \"ind3\" (individual 3): the files list their "
         "individuals in different orders"},
        {{"-g", "g.vcf", "-e", "named.csv"}, 2,
         "named.csv:6: site \"stranger\" where g.vcf has individual \"ind5\" (individual 5): the files hold different "
         "individuals"},
        {{"-g", "five.lfmm", "-e", "five.csv", "--permutations", "99", "--summary", "s.json"}, 2,
         "five.csv: the model has 4 explanatory columns for 5 sites, which leaves no residual degree of freedom to "
         "test it against"},
        {{"-g", "g.lfmm", "-s", "env.csv", "-e", "env.csv"}, 2,
         "--genotypes and --species: the loci of the genotype file are the species; give one of them"},
        {{"-g", "g.lfmm", "-e", "env.csv", "--min-maf", "0.6"}, 2,
         "--min-maf: the least minor allele frequency must be from 0 to 0.5, found \"0.6\""},
        {{"-g", "g.lfmm", "-e", "env.csv", "--impute", "zero"}, 2,
         "--impute: expected mean, median, mode or none, found \"zero\""},
        {{"-g", "g.lfmm", "-e", "env.csv", "--genotype-format", "ped"}, 2,
         "--genotype-format: expected lfmm, geno, raw, bed or vcf, found \"ped\""},
        {{"-g", "g.lfmm", "-e", "env.csv", "--outliers", "9", "--loci", "loci.csv"}, 2,
         "--outliers: the scan has 4 axes; there are not 9 to measure the loci on"},
        {{"-g", "g.lfmm", "-e", "env.csv", "--fdr", "0.1"}, 2, "--fdr: only with --outliers"},
        {{"-g", "g.lfmm", "-e", "env.csv", "--transform", "hellinger"}, 2, "--transform: not with --genotypes"},
        {{"-s", "env.csv", "-e", "env.csv", "--impute", "mean"}, 2, "--impute: only with --genotypes"},
        {{"-g", "constant.geno", "-e", "env.csv"}, 2,
         "constant.geno: no locus is left to scan: the file's 2 loci were all dropped by the filters or for having "
         "no variation"},
    };
    for (const auto& row : cases) {
        std::vector<std::string> args = row.args;
        // Each run asks for both outputs, so their absence afterwards means something. The cases
        // share one directory, and a file left by one would fail the later ones too.
        args.insert(args.end(), {"-o", "out.csv", "--site-scores", "sites.csv"});
        const RunResult run = run_cli(dir, args);
        SCOPED_TRACE(row.err);
        EXPECT_EQ(run.exit_code, row.status) << run.err;
        // 16 is the length of "species-scores: ", the prefix before each message.
        EXPECT_EQ(run.err.substr(0, 16 + row.err.size()), "species-scores: " + row.err) << run.err;
        EXPECT_FALSE(dir.exists("out.csv"));
        EXPECT_FALSE(dir.exists("sites.csv"));
    }
}

// The scan and the RDA of the same dosages as a CSV species table: the
// same species scores and site scores, byte for byte, and the same
// summary, tests too, but for the loci's counts.
TEST(GenomeScanCommandLine, SameOutputsAsTheDosagesAsASpeciesTable)
{
    ScratchDir dir;
    const TestGenotypes x = random_test_genotypes(25, 90, 21);
    dir.write("g.lfmm", lfmm_file(x));
    std::string table;
    // The loci are named 1 to 90 because the scan calls the loci of an lfmm file by their numbers;
    // other names would make the score files differ.
    for (std::size_t l = 0; l < x.g.size(); ++l) {
        if (l > 0)
            table += ',';
        table += std::to_string(l + 1);
    }
    table += "\n";
    for (std::size_t i = 0; i < x.n(); ++i) {
        for (std::size_t l = 0; l < x.g.size(); ++l) {
            if (l > 0)
                table += ',';
            table += std::to_string(x.g[l][i]);
        }
        table += "\n";
    }
    dir.write("g.csv", table);
    dir.write("env.csv", env_csv(25));
    const std::vector<std::string> cases[] = {
        {},
        {"--permutations", "99", "--seed", "11"},
        {"--permutations", "49", "--by", "margin", "--condition", "temp"},
        {"--permutations", "99", "--by", "axis", "--blocks", "soil", "--save-permutations", "perms.txt"},
    };
    for (const std::vector<std::string>& extra : cases) {
        SCOPED_TRACE(extra.empty() ? "no test" : extra[extra.size() - 1]);
        // Chunks of 7 and three threads must not show in the output: the 90 loci make twelve full
        // chunks and one of 6. Each case writes to the same names again, hence --force.
        std::vector<std::string> scan_args = {"-g", "g.lfmm", "-e", "env.csv", "-o", "scan.csv", "--site-scores",
                                              "scan-sites.csv", "--summary", "scan.json", "--chunk-loci", "7", "-j",
                                              "3", "--force"};
        std::vector<std::string> rda_args = {"-s", "g.csv", "--header", "species=yes", "-e", "env.csv", "-o",
                                             "rda.csv", "--site-scores", "rda-sites.csv", "--summary", "rda.json",
                                             "--unconstrained", "0", "--force"};
        scan_args.insert(scan_args.end(), extra.begin(), extra.end());
        rda_args.insert(rda_args.end(), extra.begin(), extra.end());
        const RunResult scan = run_cli(dir, scan_args);
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
        // Read before the RDA runs, because that run writes its own permutations to the same
        // perms.txt. Only the last case saves them; in the others this stays empty.
        const std::string scan_permutations = dir.exists("perms.txt") ? dir.read("perms.txt") : "";
        const RunResult rda = run_cli(dir, rda_args);
        ASSERT_EQ(rda.exit_code, 0) << rda.err;
        EXPECT_EQ(dir.read("scan.csv"), dir.read("rda.csv"));
        EXPECT_EQ(dir.read("scan-sites.csv"), dir.read("rda-sites.csv"));
        const std::string summary = dir.read("scan.json");
        // The loci's counts are the last member of the scan's summary. Cutting the text at the
        // comma before them and closing the object again must give the RDA's summary exactly.
        const std::size_t loci = summary.find(",\n  \"loci\": {");
        ASSERT_NE(loci, std::string::npos) << summary;
        EXPECT_EQ(summary.substr(0, loci) + "\n}\n", dir.read("rda.json"));
        EXPECT_EQ(summary.find("\"test\"") != std::string::npos, !extra.empty());
        if (!scan_permutations.empty()) {
            EXPECT_EQ(scan_permutations, dir.read("perms.txt"));
        }
    }
}

// The per-locus table: a row a kept locus, its place where the format
// has one, its loadings and scores; the summary's counts of the loci.
TEST(GenomeScanCommandLine, LociTableAndCounts)
{
    ScratchDir dir;
    TestGenotypes x = random_test_genotypes(20, 40, 4);
    x.g[3].assign(20, 1); // no variation
    // 3 of 20 is 0.15, over the limit of 0.1 given below, so the locus is dropped; 1 of 20 in
    // locus 9 is 0.05, so that one is kept and imputed.
    x.g[5][0] = x.g[5][1] = x.g[5][2] = missing_genotype; // 15% missing
    x.g[8][7] = missing_genotype; // imputed
    write_every_genotype_format(dir, x);
    dir.write("env.csv", env_csv(20));
    for (const char* file : {"g.vcf", "g.raw", "g.lfmm"}) {
        SCOPED_TRACE(file);
        const RunResult run = run_cli(dir, {"-g", file, "-e", "env.csv", "--impute", "mean", "--max-missing", "0.1",
                                            "--loci", "loci.csv", "--summary", "s.json", "--outliers", "2", "--force"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string loci = dir.read("loci.csv");
        const std::string header = "locus,chromosome,position,RDA1,RDA2,RDA3,RDA4,score_RDA1,score_RDA2,score_RDA3,"
                                   "score_RDA4,distance,p,q,outlier\n";
        ASSERT_EQ(loci.substr(0, header.size()), header);
        std::size_t rows = 0;
        for (const char c : loci)
            rows += c == '\n';
        // 40 loci less the one without variation and the one with too many gaps leave 38, and the
        // header adds a line.
        EXPECT_EQ(rows, 1u + 38u);
        // header.size() is where the first locus's row begins, so the text after the next line end
        // is the second locus. The vcf file gives it a name, chromosome and position, the raw file
        // a name only, and the lfmm file nothing, so it goes by its number.
        const std::string second = loci.substr(loci.find('\n', header.size()) + 1, 16);
        if (std::string(file) == "g.vcf")
            EXPECT_EQ(second.substr(0, 12), "snp2,1,1037,");
        else if (std::string(file) == "g.raw")
            EXPECT_EQ(second.substr(0, 7), "snp2,,,");
        else
            EXPECT_EQ(second.substr(0, 4), "2,,,");
        // In g.lfmm, where loci go by number, a row for the dropped locus 4 would start like this;
        // the comma keeps locus 40 from matching.
        EXPECT_EQ(loci.find("\n4,"), std::string::npos);
        const std::string summary = dir.read("s.json");
        EXPECT_NE(summary.find("\"loci\": {\n    \"read\": 40,\n    \"kept\": 38,\n    \"dropped\": {\"missing\": 1, "
                               "\"maf\": 0, \"no_variation\": 1},\n    \"imputed\": {\"genotypes\": 1, \"loci\": 1}"),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find("\"outliers\": {\n    \"rule\": \"mahalanobis\",\n    \"axes\": 2,\n    \"lambda\": "),
                  std::string::npos)
            << summary;
    }
}

} // namespace
