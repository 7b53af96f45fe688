#include "report/label_placement.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace species_scores {

namespace {

// Sixteen directions a label may take from its point, a sixteenth of a
// turn apart, counter-clockwise on the page from the right; written out
// rather than computed so that no sine of a library enters the places.
constexpr double c1 = 0.92387953251128674; // cos 22.5 degrees
constexpr double s1 = 0.38268343236508978;
constexpr double h2 = 0.70710678118654752;
constexpr double directions[16][2] = {
    {1, 0},   {c1, -s1},  {h2, -h2},  {s1, -c1}, {0, -1}, {-s1, -c1}, {-h2, -h2}, {-c1, -s1},
    {-1, 0},  {-c1, s1},  {-h2, h2},  {-s1, c1}, {0, 1},  {s1, c1},   {h2, h2},   {c1, s1},
};

// The directions in the order they are tried: the one nearest the
// preferred way first, then those beside it, alternately either side.
std::vector<int> direction_order(double away_x, double away_y)
{
    int first = 0;
    if (away_x != 0.0 || away_y != 0.0) {
        double best = -1e300;
        for (int i = 0; i < 16; ++i) {
            const double along = directions[i][0] * away_x + directions[i][1] * away_y;
            if (along > best)
                best = along, first = i;
        }
    }
    std::vector<int> order{first};
    for (int k = 1; k <= 8; ++k) {
        order.push_back((first + k) % 16);
        if (k < 8)
            order.push_back((first + 16 - k) % 16);
    }
    return order;
}

// The box of a label whose nearest side, along direction (ux, uy), lies
// `distance` from the point.
Rect box_along(const LabelRequest& r, double ux, double uy, double distance)
{
    const double half_w = r.width / 2, half_h = r.height / 2;
    double exit = 1e300; // from the box's centre to its edge along the direction
    if (ux != 0.0)
        exit = std::min(exit, half_w / std::fabs(ux));
    if (uy != 0.0)
        exit = std::min(exit, half_h / std::fabs(uy));
    const double cx = r.x + ux * (distance + exit), cy = r.y + uy * (distance + exit);
    return {cx - half_w, cx + half_w, cy - half_h, cy + half_h};
}

bool inside(const Rect& box, const Rect& area)
{
    return box.left >= area.left && box.right <= area.right && box.top >= area.top && box.bottom <= area.bottom;
}

// The sign of the turn from a to b to c.
int turn(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double cross = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

bool segments_cross(const Segment& a, const Segment& b)
{
    const int d1 = turn(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1), d2 = turn(a.x1, a.y1, a.x2, a.y2, b.x2, b.y2);
    const int d3 = turn(b.x1, b.y1, b.x2, b.y2, a.x1, a.y1), d4 = turn(b.x1, b.y1, b.x2, b.y2, a.x2, a.y2);
    return d1 * d2 < 0 && d3 * d4 < 0;
}

struct Taken {
    std::vector<Rect> boxes;
    std::vector<Segment> leaders;

    bool box_free(const Rect& box, const std::vector<Rect>& obstacles) const
    {
        for (const Rect& o : obstacles)
            if (intersects(box, o))
                return false;
        for (const Rect& b : boxes)
            if (intersects(box, b))
                return false;
        for (const Segment& s : leaders)
            if (segment_meets(s.x1, s.y1, s.x2, s.y2, box))
                return false;
        return true;
    }
    bool leader_free(const Segment& s, const std::vector<Rect>& obstacles, std::size_t own) const
    {
        for (std::size_t i = 0; i < obstacles.size(); ++i)
            if (i != own && segment_meets(s.x1, s.y1, s.x2, s.y2, obstacles[i]))
                return false;
        for (const Rect& b : boxes)
            if (segment_meets(s.x1, s.y1, s.x2, s.y2, b))
                return false;
        for (const Segment& t : leaders)
            if (segments_cross(s, t))
                return false;
        return true;
    }
};

} // namespace

bool intersects(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool segment_meets(double x1, double y1, double x2, double y2, const Rect& r)
{
    // Clips the segment's parameter range [0, 1] to each side's slab in turn.
    double lo = 0.0, hi = 1.0;
    const double d[2] = {x2 - x1, y2 - y1}, start[2] = {x1, y1};
    const double low[2] = {r.left, r.top}, high[2] = {r.right, r.bottom};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0.0) {
            if (start[k] <= low[k] || start[k] >= high[k])
                return false;
            continue;
        }
        double t1 = (low[k] - start[k]) / d[k], t2 = (high[k] - start[k]) / d[k];
        if (t1 > t2)
            std::swap(t1, t2);
        lo = std::max(lo, t1), hi = std::min(hi, t2);
        if (!(lo < hi))
            return false;
    }
    return true;
}

std::vector<LabelPlace> place_labels(const std::vector<LabelRequest>& requests, const std::vector<Rect>& obstacles,
                                     const std::vector<Segment>& lines, const Rect& area)
{
    auto off_lines = [&](const Rect& box) {
        return std::none_of(lines.begin(), lines.end(),
                            [&](const Segment& s) { return segment_meets(s.x1, s.y1, s.x2, s.y2, box); });
    };
    std::vector<std::size_t> order(requests.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (requests[a].rank != requests[b].rank)
            return requests[a].rank < requests[b].rank;
        return requests[a].importance > requests[b].importance;
    });

    std::vector<LabelPlace> places(requests.size());
    Taken taken;
    for (const std::size_t i : order) {
        const LabelRequest& r = requests[i];
        const std::vector<int> ways = direction_order(r.away_x, r.away_y);
        LabelPlace& place = places[i];
        // 1. Beside the point, nudged outwards step by step up to the
        // bound: first off the lines, then across them.
        for (int pass = 0; pass < 2 && !place.placed; ++pass)
            for (double gap = 0.0; gap <= nudge_reach && !place.placed; gap += 2.0)
                for (const int w : ways) {
                    const Rect box =
                        box_along(r, directions[w][0], directions[w][1], r.point_radius + label_clearance + gap);
                    if (inside(box, area) && (pass == 1 || off_lines(box)) && taken.box_free(box, obstacles)) {
                        place.placed = true, place.box = box;
                        break;
                    }
                }
        // 2. Farther out, with a line back to the point that crosses nothing.
        for (double gap = nudge_reach + 6.0; gap <= leader_reach && !place.placed; gap += 6.0)
            for (const int w : ways) {
                const double ux = directions[w][0], uy = directions[w][1];
                const double reach = r.point_radius + label_clearance + gap;
                const Rect box = box_along(r, ux, uy, reach);
                const Segment line{r.x + ux * (r.point_radius + 0.5), r.y + uy * (r.point_radius + 0.5),
                                   r.x + ux * reach, r.y + uy * reach};
                if (inside(box, area) && taken.box_free(box, obstacles) &&
                    taken.leader_free(line, obstacles, r.own_obstacle)) {
                    place.placed = true, place.box = box, place.leader = true;
                    place.from_x = line.x1, place.from_y = line.y1, place.to_x = line.x2, place.to_y = line.y2;
                    taken.leaders.push_back(line);
                    break;
                }
            }
        // 3. Otherwise it is left out.
        if (place.placed)
            taken.boxes.push_back(place.box);
    }
    return places;
}

} // namespace species_scores
