#include "report/loci_density.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace species_scores {

BiplotGeometry lay_out_loci_biplot(const BiplotData& data, const LociScores& loci, LociDensity& density)
{
    // 1. The frame: the biplot's scale for the species depends on their
    // reach and on their least and greatest scores across and up, which
    // the loci of least and greatest scores give as all the loci would.
    // Those loci stand in as species without names, and are not drawn.
    const std::size_t count = std::min(loci.x.size(), loci.y.size());
    std::size_t extreme[4] = {count, count, count, count}; // least x, greatest x, least y, greatest y
    for (std::size_t l = 0; l < count; ++l) {
        const double x = loci.x[l], y = loci.y[l];
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        ++density.loci;
        if (extreme[0] == count || x < loci.x[extreme[0]])
            extreme[0] = l;
        if (extreme[1] == count || x > loci.x[extreme[1]])
            extreme[1] = l;
        if (extreme[2] == count || y < loci.y[extreme[2]])
            extreme[2] = l;
        if (extreme[3] == count || y > loci.y[extreme[3]])
            extreme[3] = l;
    }
    BiplotData framed = data;
    framed.species_x.clear();
    framed.species_y.clear();
    framed.species_names.clear();
    if (density.loci > 0)
        for (const std::size_t l : extreme) {
            framed.species_x.push_back(loci.x[l]);
            framed.species_y.push_back(loci.y[l]);
            framed.species_names.emplace_back();
        }
    BiplotGeometry g = lay_out_biplot(framed);
    g.species.clear();

    // 2. The cells: each locus in the one its scores fall in.
    constexpr auto side = static_cast<std::size_t>(frame_size / density_cell);
    std::vector<std::int64_t> counts(side * side, 0);
    const double units = g.arrows.units_per_score;
    for (std::size_t l = 0; l < count; ++l) {
        const double x = loci.x[l], y = loci.y[l];
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        const double column = std::floor((g.origin_x + x * units - frame_left) / density_cell);
        const double row = std::floor((g.origin_y - y * units - frame_top) / density_cell);
        const auto i = static_cast<std::size_t>(std::clamp(column, 0.0, static_cast<double>(side - 1)));
        const auto j = static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(side - 1)));
        ++counts[j * side + i];
    }
    for (std::size_t j = 0; j < side; ++j)
        for (std::size_t i = 0; i < side; ++i)
            if (const std::int64_t n = counts[j * side + i]; n > 0) {
                const int shade = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(n)));
                density.cells.push_back({frame_left + static_cast<double>(i) * density_cell,
                                         frame_top + static_cast<double>(j) * density_cell, n, shade});
                density.shades = std::max(density.shades, shade);
            }

    // 3. A note of what the shades mean, between the axis title and the
    // variables' legend.
    std::int64_t most = 0;
    for (const DensityCell& c : density.cells)
        most = std::max(most, c.loci);
    g.note = {picture_size / 2, picture_size - 24, Anchor::middle,
              "Loci: " + std::to_string(density.loci) + " as cells of their scores on the bottom and left axes, " +
                  "darker for twice as many (at most " + std::to_string(most) + " in a cell)",
              0.0};
    if (estimated_width(g.note.text, legend_font) > picture_size - 20)
        g.note.squeeze_to = picture_size - 20;
    return g;
}

} // namespace species_scores
