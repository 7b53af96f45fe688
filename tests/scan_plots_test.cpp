// A genome scan's plots: the Manhattan plot's layout (where each
// chromosome and locus goes across, its colour, the line's height, the
// ticks, the loci drawn as cells and the file's bound for a million
// loci), the biplot's density of loci, and the command line's refusals
// and staging of both files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "report/loci_density.h"
#include "report/manhattan_geometry.h"
#include "report/manhattan_svg.h"
#include "report/svg_writer.h"
#include "support/genotype_files.h"
#include "support/program.h"

namespace {

using namespace species_scores;
using namespace test_support;

struct Locus {
    const char* chromosome;
    std::int64_t position;
    double p, q;
};

struct Scan {
    GenomePlaces places;
    std::vector<double> p, q;
};

Scan scan_of(const std::vector<Locus>& loci)
{
    Scan s;
    std::int64_t number = 0;
    for (const Locus& l : loci) {
        s.places.add(l.chromosome, l.position, ++number);
        s.p.push_back(l.p);
        s.q.push_back(l.q);
    }
    return s;
}

ManhattanGeometry lay_out(const Scan& s, double fdr = 0.05, std::int64_t most = manhattan_most_points)
{
    ManhattanData data;
    data.places = &s.places;
    data.p = s.p;
    data.q = s.q;
    data.fdr = fdr;
    data.title = "t";
    return lay_out_manhattan(data, most);
}

TEST(GenomePlaces, ChromosomesInTheOrderTheyComeAndRunsOfLoci)
{
    GenomePlaces places;
    places.add("2", 500, 1);
    places.add("2", 100, 2);
    places.add("1", 7, 3);
    places.add("2", 300, 4); // back on a chromosome met before
    places.add("", 0, 5);    // no place: its number instead
    EXPECT_EQ(places.chromosomes(), (std::vector<std::string>{"2", "1", ""}));
    ASSERT_EQ(places.runs().size(), 4u);
    const std::int32_t chromosome[] = {0, 1, 0, 2};
    const std::int64_t first[] = {0, 2, 3, 4};
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(places.runs()[r].chromosome, chromosome[r]) << r;
        EXPECT_EQ(places.runs()[r].first, first[r]) << r;
    }
    EXPECT_EQ(places.values(), (std::vector<std::int64_t>{500, 100, 7, 300, 5}));
}

// Three chromosomes spanning 4, 3 and 1 positions share the frame less
// its sides (4 each) and two gaps of 6: 98.75 units a position, each
// locus in the middle of its position's share.
TEST(Manhattan, ChromosomesSideBySideInAlternatingColours)
{
    const Scan s = scan_of({{"a", 100, 0.5, 1},
                            {"a", 101, 0.5, 1},
                            {"a", 103, 0.5, 1},
                            {"b", 12, 0.5, 1},
                            {"b", 10, 0.5, 1},
                            {"c", 5, 0.5, 1},
                            {"a", 102, 0.5, 1}});
    const ManhattanGeometry g = lay_out(s);
    const double units = (manhattan_right - manhattan_left - 8 - 12) / 8;
    ASSERT_DOUBLE_EQ(units, 98.75);
    EXPECT_EQ(g.chromosome_left, (std::vector<double>{74.0, 74.0 + 4 * units + 6, 74.0 + 7 * units + 12}));
    EXPECT_DOUBLE_EQ(g.chromosome_right.back(), manhattan_right - 4);
    const struct {
        double x;
        int colour;
    } expected[] = {{74 + 0.5 * units, 0}, {74 + 1.5 * units, 0}, {74 + 3.5 * units, 0}, {475 + 2.5 * units, 1},
                    {475 + 0.5 * units, 1}, {777.25 + 0.5 * units, 0}, {74 + 2.5 * units, 0}};
    ASSERT_EQ(g.points.size(), 7u);
    for (std::size_t l = 0; l < 7; ++l) {
        SCOPED_TRACE(l);
        EXPECT_DOUBLE_EQ(g.points[l].x, expected[l].x);
        EXPECT_EQ(g.points[l].colour, expected[l].colour);
    }
    ASSERT_EQ(g.chromosome_labels.size(), 3u);
    EXPECT_EQ(g.chromosome_labels[1].text, "b");
    EXPECT_DOUBLE_EQ(g.chromosome_labels[1].x, 475 + 1.5 * units);
    EXPECT_EQ(g.x_title.text, "Chromosome");
    EXPECT_TRUE(g.x_ticks.empty());
}

// The line lies at the largest p whose q is below the FDR (a q equal to
// it is not), the points of those loci on it; the frame reaches a
// twentieth above the highest of points and line.
TEST(Manhattan, TheLineAtTheLargestPWhoseQIsBelowTheFdr)
{
    const Scan s = scan_of({{"1", 1, 1e-3, 0.05}, {"1", 2, 0.2, 0.27}, {"1", 3, 1e-6, 4e-6}, {"1", 4, 0.5, 0.5},
                            {"1", 5, 1e-4, 0.02}});
    const struct {
        double fdr;
        double line; // its -log10 p, 0 for none
    } rows[] = {{0.05, 4}, {0.0500001, 3}, {0.02, 6}, {1e-6, 0}, {1.0, std::log10(2.0)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fdr);
        const ManhattanGeometry g = lay_out(s, row.fdr);
        EXPECT_DOUBLE_EQ(g.units_per_log, (manhattan_bottom - manhattan_top) / (1.05 * 6));
        if (row.line == 0) {
            EXPECT_FALSE(g.fdr_y);
            EXPECT_EQ(g.note.text, "no locus has q below 1e-06: no line is drawn");
            continue;
        }
        ASSERT_TRUE(g.fdr_y);
        EXPECT_NEAR(*g.fdr_y, manhattan_bottom - row.line * g.units_per_log, 1e-9);
        EXPECT_TRUE(g.note.text.empty());
        // Exactly the loci with q below the FDR lie on or above the line.
        for (std::size_t l = 0; l < s.p.size(); ++l)
            EXPECT_EQ(g.points[l].y <= *g.fdr_y + 1e-9, s.q[l] < row.fdr) << l;
    }
}

// Loci whose p is not a number (loadings of no spread) are not drawn;
// with none left the frame reaches 1 and says why it is empty.
TEST(Manhattan, NoPointForAPThatIsNotANumber)
{
    const Scan some = scan_of({{"1", 1, NAN, NAN}, {"1", 2, 0.01, 0.02}, {"1", 3, NAN, NAN}});
    const ManhattanGeometry g = lay_out(some);
    ASSERT_EQ(g.points.size(), 1u);
    EXPECT_DOUBLE_EQ(g.points[0].x, 74 + 1.5 * 802 / 3);
    EXPECT_EQ(g.loci, 1);
    ASSERT_TRUE(g.fdr_y);
    const ManhattanGeometry none = lay_out(scan_of({{"1", 1, NAN, NAN}, {"1", 2, NAN, NAN}}));
    EXPECT_TRUE(none.points.empty() && none.cells.empty());
    EXPECT_FALSE(none.fdr_y);
    EXPECT_DOUBLE_EQ(none.units_per_log, manhattan_bottom - manhattan_top);
    EXPECT_EQ(none.note.text, "No locus has a p value to plot");
}

TEST(Manhattan, TicksUpAndAlongOneChromosomeOrTheLociNumbers)
{
    // Up: 0 to 6.3, a tick each unit, at the heights they name.
    const Scan up = scan_of({{"1", 1, 1e-6, 1}, {"1", 2, 0.1, 1}});
    const ManhattanGeometry g = lay_out(up);
    ASSERT_EQ(g.y_ticks.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(g.y_ticks[i].label.text, std::to_string(i));
        EXPECT_DOUBLE_EQ(g.y_ticks[i].from.y, manhattan_bottom - static_cast<double>(i) * g.units_per_log);
    }
    EXPECT_EQ(g.x_title.text, "Position on chromosome 1");
    // Positions are whole: 1 and 2, none between.
    ASSERT_EQ(g.x_ticks.size(), 2u);
    EXPECT_EQ(g.x_ticks[0].label.text, "1");
    EXPECT_EQ(g.x_ticks[1].label.text, "2");

    // Along: loci without places by their numbers 1 to 7, whole numbers
    // only, each tick over its locus.
    Scan numbered;
    for (int l = 1; l <= 7; ++l) {
        numbered.places.add("", 0, l);
        numbered.p.push_back(0.5);
        numbered.q.push_back(1);
    }
    const ManhattanGeometry n = lay_out(numbered);
    ASSERT_EQ(n.x_ticks.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(n.x_ticks[i].label.text, std::to_string(i + 1));
        EXPECT_DOUBLE_EQ(n.x_ticks[i].from.x, n.points[i].x);
    }
    EXPECT_EQ(n.x_title.text, "Locus (its number in the file)");
    EXPECT_TRUE(n.chromosome_labels.empty());
}

// Beyond the most points, the loci of least p are points (ties to the
// earlier locus), the others cells: a column's occupied cells in runs.
TEST(Manhattan, LociBeyondTheMostPointsAsRunsOfCells)
{
    const Scan ties = scan_of({{"1", 1, 0.01, 1}, {"1", 2, 0.1, 1}, {"1", 3, 0.01, 1}, {"1", 4, 0.01, 1}});
    const ManhattanGeometry t = lay_out(ties, 0.05, 2);
    ASSERT_EQ(t.points.size(), 2u);
    EXPECT_DOUBLE_EQ(t.points[0].x, 74 + 0.5 * 802 / 4);
    EXPECT_DOUBLE_EQ(t.points[1].x, 74 + 2.5 * 802 / 4);
    EXPECT_EQ(t.binned, 2);

    // All at one place, x = 475 (column 202); the highest (10) a point,
    // so 320 / 10.5 units a unit up: heights 0, 0.05, 0.1, 0.3 and 0.33
    // fall in rows 0, 0, 1, 4 and 5 of 2 units.
    Scan column;
    for (const double h : {10.0, 0.3, 0.0, 0.1, 0.33, 0.05}) {
        column.places.add("x", 1, 1);
        column.p.push_back(std::pow(10.0, -h));
        column.q.push_back(1);
    }
    const ManhattanGeometry g = lay_out(column, 0.05, 1);
    ASSERT_EQ(g.points.size(), 1u);
    EXPECT_NEAR(g.points[0].y, manhattan_top + 0.5 * g.units_per_log, 1e-9);
    EXPECT_EQ(g.binned, 5);
    ASSERT_EQ(g.cells.size(), 2u);
    for (const ManhattanCells& c : g.cells)
        EXPECT_DOUBLE_EQ(c.x, manhattan_left + 202 * manhattan_cell);
    EXPECT_DOUBLE_EQ(g.cells[0].bottom, manhattan_bottom);
    EXPECT_DOUBLE_EQ(g.cells[0].top, manhattan_bottom - 4);
    EXPECT_DOUBLE_EQ(g.cells[1].bottom, manhattan_bottom - 8);
    EXPECT_DOUBLE_EQ(g.cells[1].top, manhattan_bottom - 12);
    EXPECT_EQ(g.note.text, "6 loci: the 1 of least p as points, the other 5 as columns of cells; no locus has q "
                           "below 0.05: no line is drawn");
}

TEST(Manhattan, AMillionLociInAFileOfBoundedSize)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto svg_of = [](const Scan& s) { return manhattan_svg(lay_out(s)); };

    // p uniform over 22 chromosomes, a few hundred loci far below.
    Scan genome;
    for (std::int64_t l = 0; l < 1000000; ++l) {
        genome.places.add(std::to_string(1 + l / 45455), 1000 + 200 * (l % 45455), l + 1);
        genome.p.push_back(l % 5000 == 0 ? 1e-12 * unit(rng) : unit(rng));
        genome.q.push_back(l % 5000 == 0 ? 1e-6 : 1.0);
    }
    const ManhattanGeometry g = lay_out(genome);
    EXPECT_EQ(g.points.size(), static_cast<std::size_t>(manhattan_most_points));
    EXPECT_EQ(g.binned, 1000000 - manhattan_most_points);
    EXPECT_EQ(g.chromosome_labels.size(), 22u);
    EXPECT_LT(manhattan_svg(g).size(), 1000000u);

    // The worst the cells can do: every other row of every column, on a
    // single chromosome, one cell a run.
    Scan striped;
    const double per_row = manhattan_cell / ((manhattan_bottom - manhattan_top) / 10.5);
    for (std::int64_t l = 0; l < 1000000; ++l) {
        striped.places.add("1", l, l + 1);
        const double h = l == 0 ? 10.0 : (2.0 * static_cast<double>(l % 80) + 0.5) * per_row;
        striped.p.push_back(std::pow(10.0, -h));
        striped.q.push_back(1.0);
    }
    const std::string text = svg_of(striped);
    EXPECT_GT(text.size(), 1500000u); // it is that worst case
    EXPECT_LT(text.size(), 3000000u);

    // A hundred thousand contigs: their names only where they fit.
    Scan contigs;
    for (std::int64_t l = 0; l < 1000000; ++l) {
        contigs.places.add("contig" + std::to_string(l / 10), l % 10, l + 1);
        contigs.p.push_back(unit(rng));
        contigs.q.push_back(1.0);
    }
    const ManhattanGeometry c = lay_out(contigs);
    EXPECT_TRUE(c.chromosome_labels.empty());
    EXPECT_LT(manhattan_svg(c).size(), 1500000u);
}

// The biplot of loci: the sites and arrows of the biplot, every locus
// inside the frame and counted in the one cell it falls in, shaded by the
// bits of the count.
TEST(LociBiplot, ACellForEachLocusInsideTheFrame)
{
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal(0.0, 0.1);
    BiplotData data;
    // The sites right of and below the origin, so that the loci alone
    // reach left and up.
    for (int i = 0; i < 12; ++i) {
        data.site_x.push_back(std::fabs(normal(rng) * 10) + 0.1);
        data.site_y.push_back(-std::fabs(normal(rng) * 10) - 0.1);
    }
    data.variable_x = {0.8, -0.3};
    data.variable_y = {0.1, 0.9};
    data.variable_names = {"temp", "rain"};
    data.title = "t";
    LociScores loci;
    for (int l = 0; l < 60; ++l) {
        loci.x.push_back(normal(rng));
        loci.y.push_back(normal(rng));
    }
    for (int l = 0; l < 4; ++l) { // four in one place
        loci.x.push_back(0.05);
        loci.y.push_back(-0.05);
    }
    loci.x.push_back(NAN); // not drawn
    loci.y.push_back(0.0);

    LociDensity density;
    const BiplotGeometry g = lay_out_loci_biplot(data, loci, density);
    EXPECT_TRUE(g.species.empty());
    EXPECT_EQ(g.site_points.size(), 12u);
    EXPECT_EQ(g.variables.size(), 2u);

    EXPECT_EQ(density.loci, 64);
    std::int64_t counted = 0;
    for (const DensityCell& c : density.cells) {
        counted += c.loci;
        EXPECT_EQ(c.shade, c.loci == 1 ? 1 : c.loci < 4 ? 2 : c.loci < 8 ? 3 : 4) << c.loci;
    }
    EXPECT_EQ(counted, 64);
    for (std::size_t l = 0; l + 1 < loci.x.size(); ++l) {
        const double x = g.origin_x + loci.x[l] * g.arrows.units_per_score;
        const double y = g.origin_y - loci.y[l] * g.arrows.units_per_score;
        EXPECT_TRUE(x > frame_left && x < frame_right && y > frame_top && y < frame_bottom) << l;
        int holding = 0;
        for (const DensityCell& c : density.cells)
            holding += x >= c.x && x < c.x + density_cell && y >= c.y && y < c.y + density_cell;
        EXPECT_EQ(holding, 1) << l;
    }
    EXPECT_GE(density.shades, 3);
    const std::string svg = biplot_svg(g, &density);
    EXPECT_NE(svg.find("class=\"loci-cell\""), std::string::npos);
    EXPECT_EQ(svg.find("class=\"species-label\""), std::string::npos);
    EXPECT_EQ(svg.find("class=\"head\""), std::string::npos);
}

// The command line: genotypes of 16 individuals on three chromosomes.
struct ScanFiles {
    ScratchDir dir;
    ScanFiles()
    {
        const TestGenotypes x = random_test_genotypes(16, 60, 11);
        dir.write("g.vcf", vcf_file(x));
        write_bed_files(dir, "g", x);
        std::string env = ",temp,rain,soil\n", one = ",temp\n";
        for (std::size_t i = 0; i < x.n(); ++i) {
            const double temp = std::cos(0.9 * static_cast<double>(i)), rain = static_cast<double>((i * 5) % 7);
            env += x.samples[i] + "," + std::to_string(temp) + "," + std::to_string(rain) + "," +
                   (i % 3 == 0 ? "clay" : i % 3 == 1 ? "loam" : "sand") + "\n";
            one += x.samples[i] + "," + std::to_string(temp) + "\n";
        }
        dir.write("env.csv", env);
        dir.write("one.csv", one);
    }
};

TEST(ScanPlotsCommandLine, Refusals)
{
    ScanFiles f;
    f.dir.write("old.svg", "old\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } rows[] = {
        {{"-s", "env.csv", "-e", "env.csv", "-o", "o.txt", "--manhattan", "m.svg"}, 2,
         "--manhattan: only with --genotypes"},
        {{"-g", "g.vcf", "-e", "env.csv", "--manhattan", "m.svg"}, 2,
         "--manhattan: only with --outliers K, whose loci have the p values it plots"},
        {{"-g", "g.vcf", "-e", "env.csv", "--outliers", "2", "--outliers-sd", "3", "--manhattan", "m.svg"}, 2,
         "--manhattan: not with --outliers-sd, whose loci have no p values"},
        {{"-g", "g.vcf", "-e", "one.csv", "--plot", "b.svg"}, 2, "--plot: the scan has 1 axis; a biplot needs two"},
        {{"-g", "g.vcf", "-e", "env.csv", "--plot", "b.svg", "--axes", "1,5"}, 2,
         "--axes: the scan has 4 axes; there is no axis 5"},
        {{"-g", "g.vcf", "-e", "env.csv", "--outliers", "2", "--manhattan", "l.csv", "--loci", "l.csv"}, 2,
         "--manhattan and --loci name the same file"},
        {{"-g", "g.vcf", "-e", "env.csv", "--plot", "-", "--loci", "-"}, 2,
         "standard output can hold only one of the score file, the summary, the loci and the plots"},
        {{"-g", "g.vcf", "-e", "env.csv", "--outliers", "2", "--manhattan", "old.svg"}, 1,
         "old.svg: exists; use --force to replace it"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.err);
        std::vector<std::string> args = row.args;
        if (row.args[0] == "-g")
            args.insert(args.end(), {"--site-scores", "sites.csv"});
        const RunResult run = run_cli(f.dir, args);
        EXPECT_EQ(run.exit_code, row.status);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "species-scores: " + row.err);
        for (const char* file : {"m.svg", "b.svg", "l.csv", "sites.csv", "o.txt"})
            EXPECT_FALSE(f.dir.exists(file)) << file;
        EXPECT_EQ(f.dir.read("old.svg"), "old\n");
    }
}

// Both plots are stored with the other outputs and placed with them: a
// run that fails at the end leaves neither, and puts back a plot it replaced.
TEST(ScanPlotsCommandLine, StagedWithTheOtherOutputs)
{
    ScanFiles f;
    const std::vector<std::string> plots = {"-g", "g.bed", "-e", "env.csv", "--outliers", "2",
                                            "--manhattan", "m.svg", "--plot", "b.svg", "--loci", "l.csv"};
    RunResult run = run_cli(f.dir, plots);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string manhattan = f.dir.read("m.svg"), biplot = f.dir.read("b.svg");
    EXPECT_EQ(manhattan.rfind("<?xml", 0), 0u);
    EXPECT_NE(manhattan.find("<circle class=\"c1\""), std::string::npos); // the second of three chromosomes
    EXPECT_NE(biplot.find("class=\"loci-cell\""), std::string::npos);
    EXPECT_EQ(manhattan.size() - manhattan.find("</svg>"), 7u);
    // The same bytes from chunks of 7 loci on one thread.
    run = run_cli(f.dir, {"-g", "g.bed", "-e", "env.csv", "--outliers", "2", "--manhattan", "m1.svg", "--plot",
                          "b1.svg", "--chunk-loci", "7", "-j", "1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(f.dir.read("m1.svg"), manhattan);
    EXPECT_EQ(f.dir.read("b1.svg"), biplot);
    // Only --plot: the second pass runs for the loci's scores alone.
    run = run_cli(f.dir, {"-g", "g.bed", "-e", "env.csv", "--plot", "b2.svg"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(f.dir.read("b2.svg"), biplot);

    if (!std::filesystem::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    f.dir.write("m.svg", "old plot\n");
    std::filesystem::remove(f.dir.path() / "b.svg");
    std::filesystem::remove(f.dir.path() / "l.csv");
    std::vector<std::string> failing = plots;
    failing.insert(failing.end(), {"--summary", "/dev/full", "--force"});
    run = run_cli(f.dir, failing);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "species-scores: /dev/full: write failed: No space left on device\n");
    EXPECT_EQ(f.dir.read("m.svg"), "old plot\n");
    EXPECT_FALSE(f.dir.exists("b.svg"));
    EXPECT_FALSE(f.dir.exists("l.csv"));
}

} // namespace
