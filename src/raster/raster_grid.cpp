/*
 * Builds a RasterGrid from a box snapped to the step or from an exact extent, and picks a cell
 * size from the point density when none is given. Both builders count each side with count_cells,
 * capped at kMaxSide, then check the product against kMaxCells with check_cells, reporting failure
 * through `error` instead of throwing.
 */
#include "raster_grid.h"

#include <algorithm>
#include <cmath>

namespace {

bool count_cells(double span, double step, int64_t& count, std::string& error) {
  // A span within rounding of a whole number of steps gets no extra cell.
  const double cells = std::ceil(span / step - 1e-9);
  // The negated test also rejects NaN and infinity, which come from a zero step or an infinite
  // span.
  if (!(cells <= static_cast<double>(RasterGrid::kMaxSide))) {
    error = "ERROR: raster too large: more than 2147483647 cells across";
    return false;
  }
  // A span of zero or less yields at most 0 cells, so max makes it one cell across.
  count = std::max<int64_t>(1, static_cast<int64_t>(cells));
  return true;
}

bool check_cells(const RasterGrid& grid, std::string& error) {
  // Dividing avoids overflowing the product; nrows is at least 1 here.
  if (grid.ncols > RasterGrid::kMaxCells / grid.nrows) {
    error = "ERROR: raster too large: " + std::to_string(grid.ncols) + " x " +
            std::to_string(grid.nrows) + " cells";
    return false;
  }
  return true;
}

}  // namespace

bool grid_from_box(const double box_min[2], const double box_max[2], double step, RasterGrid& grid,
                   std::string& error) {
  grid.step = step;
  // Example: x 12.3 to 27 with step 5 snaps to x0 10 and x1 30, giving 4 columns.
  grid.x0 = std::floor(box_min[0] / step) * step;
  grid.y0 = std::floor(box_min[1] / step) * step;
  const double x1 = std::ceil(box_max[0] / step) * step;
  const double y1 = std::ceil(box_max[1] / step) * step;
  if (!std::isfinite(grid.x0) || !std::isfinite(grid.y0) || !std::isfinite(x1) ||
      !std::isfinite(y1)) {
    error = "ERROR: raster too large: the extent is not finite";
    return false;
  }
  // The snapped sides are whole multiples of the step up to rounding.
  return count_cells(std::nearbyint((x1 - grid.x0) / step), 1.0, grid.ncols, error) &&
         count_cells(std::nearbyint((y1 - grid.y0) / step), 1.0, grid.nrows, error) &&
         check_cells(grid, error);
}

bool grid_from_extent(const double extent[4], double step, RasterGrid& grid, std::string& error) {
  grid.step = step;
  grid.x0 = extent[0];
  grid.y0 = extent[1];
  // An unsnapped span of 10.5 with step 1 gives 11 columns; exactly 10 gives 10 thanks to the 1e-9
  // slack.
  return count_cells(extent[2] - extent[0], step, grid.ncols, error) &&
         count_cells(extent[3] - extent[1], step, grid.nrows, error) && check_cells(grid, error);
}

double step_for_density(const double box_min[2], const double box_max[2], int64_t points) {
  if (points <= 0) return 0;
  const double width = box_max[0] - box_min[0];
  const double height = box_max[1] - box_min[1];
  const double area = width * height;
  // Example: a 100 x 50 box with 5000 points gives sqrt(1) = 1.
  const double raw = area > 0 ? std::sqrt(area / static_cast<double>(points))
                              : std::max(width, height) / static_cast<double>(points);
  if (!(raw > 0) || !std::isfinite(raw)) return 0;
  // Two digits n, then n * 10^e as the double nearest to that decimal.
  const double exponent = std::floor(std::log10(raw)) - 1;
  // Example: raw 0.347 gives exponent -2 and digits 35, so the step is 0.35.
  const double digits = std::max(1.0, std::nearbyint(raw / std::pow(10.0, exponent)));
  // Dividing by the exact 100 gives the double nearest 0.35, which multiplying by an inexact 0.01
  // would not.
  return exponent < 0 ? digits / std::pow(10.0, -exponent) : digits * std::pow(10.0, exponent);
}
