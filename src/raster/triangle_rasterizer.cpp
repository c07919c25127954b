#include "triangle_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "predicates.h"

namespace {

bool lexicographically_less(const double* p, const double* q) {
  return p[0] < q[0] || (p[0] == q[0] && p[1] < q[1]);
}

// The height at `centre`, which lies on segment pq, interpolated along the
// segment from its lexicographically smaller end, over its longer axis: the
// same doubles in, the same value out, from any triangle sharing the edge.
double height_on_edge(const double* p, const double* q, const double* centre) {
  if (lexicographically_less(q, p)) std::swap(p, q);
  const int axis = std::fabs(q[0] - p[0]) >= std::fabs(q[1] - p[1]) ? 0 : 1;
  const double t = (centre[axis] - p[axis]) / (q[axis] - p[axis]);
  return p[2] + t * (q[2] - p[2]);
}

}  // namespace

TriangleRasterizer::TriangleRasterizer(const RasterGrid& grid, RasterCells& cells)
    : grid_(grid), inverse_step_(1.0 / grid.step), cells_(cells) {
  exactinit();
}

void TriangleRasterizer::rasterize(const double* a, const double* b, const double* c) {
  // Most triangles of a fine mesh hold no centre: the box decides that first.
  int64_t first_column, last_column, first_row, last_row;
  grid_.columns_within(std::min({a[0], b[0], c[0]}), std::max({a[0], b[0], c[0]}), inverse_step_,
                       first_column, last_column);
  if (first_column > last_column) return;
  grid_.rows_within(std::min({a[1], b[1], c[1]}), std::max({a[1], b[1], c[1]}), inverse_step_,
                    first_row, last_row);
  if (first_row > last_row) return;

  const double orientation = orient2d(a, b, c);
  if (orientation == 0) return;
  if (orientation < 0) std::swap(b, c);  // counterclockwise from here on

  double centre[2];
  for (int64_t row = first_row; row <= last_row; row++) {
    centre[1] = grid_.centre_y(row);
    for (int64_t column = first_column; column <= last_column; column++) {
      centre[0] = grid_.centre_x(column);
      // wa, wb, wc: twice the areas of the sub-triangles opposite a, b, c,
      // with exact signs; all positive means strictly inside.
      const double wa = orient2d(b, c, centre);
      if (wa < 0) continue;
      const double wb = orient2d(c, a, centre);
      if (wb < 0) continue;
      const double wc = orient2d(a, b, centre);
      if (wc < 0) continue;
      if (wa > 0 && wb > 0 && wc > 0) {
        // Barycentric weights, all positive: a convex combination of the
        // corner heights, never outside their range.
        cells_.set(column, row,
                   static_cast<float>((wa * a[2] + wb * b[2] + wc * c[2]) / (wa + wb + wc)));
        continue;
      }
      if (!cells_.holds_nodata(column, row)) continue;
      double height;
      if (wa == 0 && wb == 0) {
        height = c[2];
      } else if (wb == 0 && wc == 0) {
        height = a[2];
      } else if (wc == 0 && wa == 0) {
        height = b[2];
      } else if (wa == 0) {
        height = height_on_edge(b, c, centre);
      } else if (wb == 0) {
        height = height_on_edge(c, a, centre);
      } else {
        height = height_on_edge(a, b, centre);
      }
      cells_.set(column, row, static_cast<float>(height));
    }
  }
}
