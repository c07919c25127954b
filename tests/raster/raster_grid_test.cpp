#include "raster_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(RasterGrid, BoxCornersSnapOutwardToMultiplesOfTheStep) {
  const double lo[2] = {0.3, -0.7}, hi[2] = {2.1, 1.0};
  RasterGrid grid;
  std::string error;
  ASSERT_TRUE(grid_from_box(lo, hi, 0.5, grid, error)) << error;
  EXPECT_EQ(grid.x0, 0.0);
  EXPECT_EQ(grid.y0, -1.0);
  EXPECT_EQ(grid.ncols, 5);  // 0 .. 2.5
  EXPECT_EQ(grid.nrows, 4);  // -1 .. 1, the corner 1.0 already a multiple
  EXPECT_EQ(grid.centre_x(0), 0.25);
  EXPECT_EQ(grid.centre_y(3), 0.75);
  EXPECT_EQ(grid.top(), 1.0);
}

TEST(RasterGrid, ExtentIsTakenAsGivenAndAPartialLastCellCounts) {
  const double extent[4] = {100, 200, 110, 205.5};
  RasterGrid grid;
  std::string error;
  ASSERT_TRUE(grid_from_extent(extent, 1.0, grid, error)) << error;
  EXPECT_EQ(grid.x0, 100.0);
  EXPECT_EQ(grid.y0, 200.0);
  EXPECT_EQ(grid.ncols, 10);
  EXPECT_EQ(grid.nrows, 6);
  // A span that is a whole number of steps up to rounding gets no extra cell.
  const double tenths[4] = {0, 0, 1.1, 0.7};
  ASSERT_TRUE(grid_from_extent(tenths, 0.1, grid, error)) << error;
  EXPECT_EQ(grid.ncols, 11);
  EXPECT_EQ(grid.nrows, 7);
}

TEST(RasterGrid, DegenerateBoxGetsOneCellAcross) {
  const double lo[2] = {4, 4}, hi[2] = {4, 9};
  RasterGrid grid;
  std::string error;
  ASSERT_TRUE(grid_from_box(lo, hi, 2, grid, error)) << error;
  EXPECT_EQ(grid.ncols, 1);
  EXPECT_EQ(grid.nrows, 3);  // 4 .. 10
}

TEST(RasterGrid, TooLargeGridsAreRefused) {
  const double lo[2] = {0, 0}, hi[2] = {1e6, 1e6};
  RasterGrid grid;
  std::string error;
  EXPECT_FALSE(grid_from_box(lo, hi, 1e-4, grid, error));  // 1e10 cells across
  EXPECT_EQ(error.rfind("ERROR: raster too large", 0), 0u) << error;
  error.clear();
  EXPECT_FALSE(grid_from_box(lo, hi, 1e-1, grid, error));  // 1e7 x 1e7 cells
  EXPECT_EQ(error.rfind("ERROR: raster too large", 0), 0u) << error;
  const double huge[4] = {-1e308, -1e308, 1e308, 1e308};
  EXPECT_FALSE(grid_from_extent(huge, 1, grid, error));
}

TEST(RasterGrid, CentresWithinAClosedIntervalAreExact) {
  const RasterGrid grid{0, 0, 1, 4, 4};
  struct Case {
    double lo, hi;
    int64_t first, last;
  };
  const Case cases[] = {
      {0.5, 0.5, 0, 0},          // exactly one centre, both ends on it
      {0.5, 1.5, 0, 1},          // both ends on centres
      {0.50001, 1.49999, 1, 0},  // between centres: empty
      {-10, 0.4, 0, -1},         // before the grid
      {-10, 100, 0, 3},          // clipped
      {3.6, 100, 4, 3},          // after the grid
      {1.2, 2.9, 1, 2},
  };
  for (const Case& c : cases) {
    int64_t first, last;
    grid.columns_within(c.lo, c.hi, 1.0, first, last);
    EXPECT_EQ(first, c.first) << c.lo << " " << c.hi;
    EXPECT_EQ(last, c.last) << c.lo << " " << c.hi;
  }
}

TEST(RasterGrid, StepFromDensityIsAboutOneCellPerPointInTwoDigits) {
  const double lo[2] = {0, 0}, hi[2] = {100, 100};
  EXPECT_EQ(step_for_density(lo, hi, 10000), 1.0);
  EXPECT_EQ(step_for_density(lo, hi, 12000), 0.91);  // 0.9129
  EXPECT_EQ(step_for_density(lo, hi, 3), 58.0);      // 57.7
  const double flat[2] = {100, 0};
  EXPECT_EQ(step_for_density(lo, flat, 10), 10.0);  // no area: the side over the points
  EXPECT_EQ(step_for_density(lo, hi, 0), 0.0);      // no count
  EXPECT_EQ(step_for_density(lo, lo, 10), 0.0);     // no extent
}

}  // namespace
