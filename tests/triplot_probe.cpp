// The triplot driven from files, for the comparison with R's vegan and the
// browser's measure of its labels: scores as R's write.csv() writes them
// (a header of axis names, then a name and two scores a line), the SVG
// written, and the layout's numbers printed as the shortest text that
// reads back as the same double.
//
//   triplot_probe SITES SPECIES BIPLOT CENTROIDS OUT.svg TITLE
//     any of the four tables "-" for none; the axis titles are the
//     sites' column names
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "report/biplot_geometry.h"
#include "report/svg_writer.h"

namespace {

using namespace species_scores;

// The fields of a CSV line; a quoted field may hold commas and doubled quotes.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += '"', ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else if (c != '\r')
            fields.back() += c;
    }
    return fields;
}

struct Scores {
    std::vector<std::string> axes, names;
    std::vector<double> x, y;
};

bool read_scores(const char* path, Scores& scores)
{
    if (std::string(path) == "-")
        return true;
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line))
        return false;
    scores.axes = fields_of(line);
    while (std::getline(file, line)) {
        const std::vector<std::string> f = fields_of(line);
        if (f.size() < 3)
            return false;
        double v[2];
        for (int k = 0; k < 2; ++k) {
            const std::string& text = f[static_cast<std::size_t>(k) + 1];
            if (text == "NA")
                v[k] = NAN;
            else if (std::from_chars(text.data(), text.data() + text.size(), v[k]).ptr != text.data() + text.size())
                return false;
        }
        scores.names.push_back(f[0]);
        scores.x.push_back(v[0]), scores.y.push_back(v[1]);
    }
    return true;
}

std::string text(double v)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fputs("usage: triplot_probe SITES SPECIES BIPLOT CENTROIDS OUT.svg TITLE\n", stderr);
        return 2;
    }
    Scores tables[4];
    for (int k = 0; k < 4; ++k)
        if (!read_scores(argv[k + 1], tables[k])) {
            std::fprintf(stderr, "triplot_probe: cannot read %s\n", argv[k + 1]);
            return 1;
        }
    TriplotData d;
    d.site_x = tables[0].x, d.site_y = tables[0].y, d.site_names = tables[0].names;
    d.species_x = tables[1].x, d.species_y = tables[1].y, d.species_names = tables[1].names;
    d.variable_x = tables[2].x, d.variable_y = tables[2].y, d.variable_names = tables[2].names;
    d.centroid_x = tables[3].x, d.centroid_y = tables[3].y, d.centroid_names = tables[3].names;
    if (tables[0].axes.size() >= 3)
        d.x_title = tables[0].axes[1], d.y_title = tables[0].axes[2];
    d.title = argv[6];
    const BiplotGeometry g = lay_out_triplot(d);
    std::ofstream out(argv[5], std::ios::binary);
    out << biplot_svg(g);
    if (!out.flush()) {
        std::fprintf(stderr, "triplot_probe: cannot write %s\n", argv[5]);
        return 1;
    }
    const ScoreRegion r = triplot_region(d);
    std::printf("region %s %s %s %s\n", text(r.left).c_str(), text(r.right).c_str(), text(r.bottom).c_str(),
                text(r.top).c_str());
    std::printf("multiplier %s\n", text(g.arrow_multiplier).c_str());
    std::printf("left_out %zu\n", g.labels_left_out);
    return 0;
}
