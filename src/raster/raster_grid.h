// The cells of an elevation raster: `ncols` x `nrows` square cells of side
// `step`, whose lower-left corner is (x0, y0) in true coordinates. Columns
// count east from 0, rows count north from 0 (files store the northern row
// first: file row = nrows - 1 - row).
//
// A cell's centre is always computed by the same expression, so the same
// cell has bit-identical centre coordinates for every triangle that tests
// it; the exact predicates then decide each test on those doubles.
#ifndef TRILACE_RASTER_GRID_H
#define TRILACE_RASTER_GRID_H

#include <cstdint>
#include <string>

struct RasterGrid {
  double x0 = 0;
  double y0 = 0;
  double step = 1;
  int64_t ncols = 0;
  int64_t nrows = 0;

  // The largest width or height accepted: the formats store them as 32-bit
  // signed counts for most readers.
  static constexpr int64_t kMaxSide = INT32_MAX;
  // The most cells accepted: 2^44 float cells are 64 TiB, half the address
  // space a 64-bit process can map.
  static constexpr int64_t kMaxCells = int64_t{1} << 44;

  double centre_x(int64_t column) const { return centre(x0, column); }
  double centre_y(int64_t row) const { return centre(y0, row); }
  double top() const { return y0 + static_cast<double>(nrows) * step; }
  int64_t cells() const { return ncols * nrows; }

  // The centres a closed interval [lo, hi] holds, exactly on the centres'
  // doubles: first..last, empty when first > last. Clipped to the grid.
  // `inverse` is 1 / step, computed once by a caller that asks often.
  void columns_within(double lo, double hi, double inverse, int64_t& first, int64_t& last) const {
    centres_within(lo, hi, x0, inverse, ncols, first, last);
  }
  void rows_within(double lo, double hi, double inverse, int64_t& first, int64_t& last) const {
    centres_within(lo, hi, y0, inverse, nrows, first, last);
  }

 private:
  // Index of the first centre >= lo and of the last centre <= hi among
  // c(i) = origin + (i + 0.5) * step, i in [0, count). The quotient only
  // guesses (and the inverse need not be exact); the loops settle the answer on the centres' own
  // doubles (c(i) is non-decreasing in i because rounding is monotone). Inline: every triangle asks
  // twice.
  double centre(double origin, int64_t i) const {
    return origin + (static_cast<double>(i) + 0.5) * step;
  }
  static int64_t guess(double value, double origin, double inverse, double low, int64_t count) {
    const double index = (value - origin) * inverse - 0.5;
    if (!(index > low)) return static_cast<int64_t>(low);  // also NaN
    if (index > static_cast<double>(count)) return count;
    return static_cast<int64_t>(index);
  }
  void centres_within(double lo, double hi, double origin, double inverse, int64_t count,
                      int64_t& first, int64_t& last) const {
    first = guess(lo, origin, inverse, 0.0, count);
    while (first > 0 && centre(origin, first - 1) >= lo) first--;
    while (first < count && centre(origin, first) < lo) first++;
    last = guess(hi, origin, inverse, -1.0, count);
    if (last >= count) last = count - 1;
    while (last + 1 < count && centre(origin, last + 1) <= hi) last++;
    while (last >= 0 && centre(origin, last) > hi) last--;
  }
};

// The grid over a true-coordinate box: its lower-left corner snapped down to
// a multiple of the step and its upper-right corner up (a box of zero width
// or height still gets one cell across). Returns false with `error` set when
// the grid cannot be made (a step that does not divide into a usable count,
// or a side beyond kMaxSide).
bool grid_from_box(const double box_min[2], const double box_max[2], double step, RasterGrid& grid,
                   std::string& error);

// The grid over an extent given exactly: from (xmin, ymin), with as many
// cells as cover it (a last partial cell counts whole).
bool grid_from_extent(const double extent[4], double step, RasterGrid& grid, std::string& error);

// About one cell per point over the box: sqrt(area / points), rounded to two
// significant digits; the longer side / points for a box with no area.
// Returns 0 when no step can be derived (no point count, an empty box).
double step_for_density(const double box_min[2], const double box_max[2], int64_t points);

#endif
