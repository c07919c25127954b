/*
 * Sorts point positions along a Hilbert curve. Each point is scaled from the x-y bounding box of
 * all points onto a 2^16-cell grid per axis. hilbert_index turns its cell into a curve distance,
 * and the positions are sorted by that distance.
 */
#include "point_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr int kBits = 16;

// Distance along the Hilbert curve of the cell (x, y) of a 2^kBits grid.
uint64_t hilbert_index(uint32_t x, uint32_t y) {
  uint64_t d = 0;
  for (uint32_t s = 1u << (kBits - 1); s > 0; s >>= 1) {
    const uint32_t rx = (x & s) ? 1 : 0;
    const uint32_t ry = (y & s) ? 1 : 0;
    // At each level the quadrant (rx, ry) maps to curve order 0, 1, 2, 3 for (0,0), (0,1), (1,1),
    // (1,0) through (3*rx)^ry. Each quadrant passed adds s*s cells to the distance.
    d += static_cast<uint64_t>(s) * s * ((3 * rx) ^ ry);
    if (ry == 0) {  // rotate the quadrant so the curve stays continuous
      if (rx == 1) {
        x = s - 1 - (x & (s - 1));
        y = s - 1 - (y & (s - 1));
      }
      std::swap(x, y);
    }
    // Dropping the bit just used leaves only the coordinates inside the chosen quadrant for the
    // next, smaller s.
    x &= s - 1;
    y &= s - 1;
  }
  return d;
}

}  // namespace

std::vector<int> hilbert_order(const std::vector<delaunay_check::Point>& points) {
  std::vector<int> order(points.size());
  if (points.empty()) return order;
  double min_x = points[0].x, max_x = min_x, min_y = points[0].y, max_y = min_y;
  for (const auto& p : points) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  // Scaling by 65535 over the box maps the extremes to cells 0 and 65535, inside the 16-bit grid.
  // A box of zero width gives scale 0, so every point lands in cell 0 on that axis.
  const double cells = (1u << kBits) - 1;
  const double sx = max_x > min_x ? cells / (max_x - min_x) : 0.0;
  const double sy = max_y > min_y ? cells / (max_y - min_y) : 0.0;
  std::vector<std::pair<uint64_t, int>> keyed(points.size());
  for (size_t i = 0; i < points.size(); i++) {
    const auto x = static_cast<uint32_t>((points[i].x - min_x) * sx);
    const auto y = static_cast<uint32_t>((points[i].y - min_y) * sy);
    keyed[i] = {hilbert_index(x, y), static_cast<int>(i)};
  }
  // Pairs sort by distance first and then by position, so points sharing a cell keep their input
  // order.
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < keyed.size(); i++) order[i] = keyed[i].second;
  return order;
}
