// The Manhattan plot of a genome scan's outlier loci: each locus's
// -log10 p by its place along the genome, the chromosomes side by side in
// two alternating colours, and the line above which the loci are outliers.
// A scan of a million loci stays a picture a browser opens: the loci of
// least p are drawn as points, the many others as columns of small cells,
// so the file's size has a bound whatever the number of loci. As for the
// biplot, the layout is numbers here and the SVG text a separate step.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/biplot_geometry.h"

namespace species_scores {

// Where the loci lie, in the order the scan keeps them. A locus without a
// chromosome (the formats that give none) is placed by its number in the
// file instead of a position, on a chromosome of no name.
class GenomePlaces {
public:
    void add(std::string_view chromosome, std::int64_t position, std::int64_t number);

    // A run of consecutive loci on one chromosome: loci from `first` on,
    // up to the next run's first.
    struct Run {
        std::int32_t chromosome = 0;
        std::int64_t first = 0;
    };

    std::int64_t size() const { return static_cast<std::int64_t>(values_.size()); }
    // The chromosomes in the order their first locus comes.
    const std::vector<std::string>& chromosomes() const { return chromosomes_; }
    const std::vector<Run>& runs() const { return runs_; }
    // Each locus's position, or its number where it has no chromosome.
    const std::vector<std::int64_t>& values() const { return values_; }

private:
    std::vector<std::string> chromosomes_;
    std::unordered_map<std::string, std::int32_t> index_;
    std::vector<Run> runs_;
    std::vector<std::int64_t> values_;
};

struct ManhattanData {
    const GenomePlaces* places = nullptr;
    // A locus each, in the places' order: p and Benjamini-Hochberg q.
    std::span<const double> p, q;
    double fdr = 0.05; // a locus is an outlier when its q is below
    std::string title;
};

// The picture, width x height units, shown 24 cm wide.
inline constexpr double manhattan_width = 900.0;
inline constexpr double manhattan_height = 450.0;
inline constexpr double manhattan_left = 70.0;
inline constexpr double manhattan_right = 880.0;
inline constexpr double manhattan_top = 50.0;
inline constexpr double manhattan_bottom = 370.0;
// The cells of the loci not drawn as points: columns of squares of this
// side from the frame's left and bottom edges.
inline constexpr double manhattan_cell = 2.0;
// At most this many loci are drawn as points.
inline constexpr std::int64_t manhattan_most_points = 10000;
// A point's radius; the gap between chromosomes, when they leave room.
inline constexpr double manhattan_point_radius = 1.8;
inline constexpr double manhattan_gap = 6.0;

struct ManhattanPoint {
    double x = 0.0, y = 0.0;
    int colour = 0; // 0 or 1, alternating by chromosome
};

// A run of occupied cells in one column: from top to bottom (picture
// units, downwards), cell wide.
struct ManhattanCells {
    double x = 0.0, top = 0.0, bottom = 0.0;
    int colour = 0;
};

struct ManhattanGeometry {
    std::vector<ManhattanPoint> points; // in the loci's order
    std::vector<ManhattanCells> cells;  // colour 0's columns left to right, then colour 1's
    std::int64_t loci = 0;   // with a p value
    std::int64_t binned = 0; // drawn as cells
    double units_per_log = 0.0; // picture units for one unit of -log10 p
    // Where each chromosome's loci are drawn across: from left to right.
    std::vector<double> chromosome_left, chromosome_right;
    std::vector<Tick> y_ticks; // on the left
    std::vector<Tick> x_ticks; // positions or locus numbers, with one chromosome
    std::vector<Label> chromosome_labels; // with more, those that fit
    // The line at the -log10 of the largest p whose q is below the FDR:
    // every locus on or above it is an outlier, every one below is not.
    std::optional<double> fdr_y;
    Label fdr_label;
    Label title, x_title, y_title, note;
};

// The -log10 of a p value as the plot draws it: a p of 0 (below the
// least double) at the -log10 of the least double; not a number for a
// p that is not one.
double minus_log10_p(double p);

ManhattanGeometry lay_out_manhattan(const ManhattanData& data, std::int64_t most_points = manhattan_most_points);

} // namespace species_scores
