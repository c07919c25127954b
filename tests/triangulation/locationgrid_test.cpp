// The location buckets must follow the points: a cluster that a far point
// squeezes into one top bucket gets buckets of its own, fine enough that
// points across the cluster start from different triangles; and finer grids
// stay within what the live triangles justify.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "locationgrid.h"

namespace {

// Feeds `count` points of the unit square, in random order, to a grid
// spread over a box a hundred thousand times larger; each hint is set as
// the engine sets it, to a triangle made at that point.
void crowd_the_unit_square(LocationGrid& grid, int count, int live_triangles) {
  grid.spread(0.0, 0.0, 1e5, 1e5);
  std::mt19937 random(1);
  std::uniform_real_distribution<double> coordinate(0.0, 1.0);
  for (int i = 0; i < count; i++) {
    grid.hint(coordinate(random), coordinate(random), live_triangles) = i;
  }
}

TEST(LocationGrid, ACrowdedBucketGetsFinerGridsAcrossTheCrowd) {
  LocationGrid grid;
  crowd_the_unit_square(grid, 20000, 1 << 20);
  EXPECT_GT(grid.finer_grids(), 0u);
  // Nine points spread over the square reach nine different buckets.
  std::set<const int*> buckets;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) buckets.insert(&grid.hint(0.1 + 0.4 * i, 0.1 + 0.4 * j, 1 << 20));
  }
  EXPECT_EQ(buckets.size(), 9u);
}

TEST(LocationGrid, FinerGridsNeedLiveTriangles) {
  LocationGrid grid;
  crowd_the_unit_square(grid, 20000, LocationGrid::kSubSide * LocationGrid::kSubSide - 1);
  EXPECT_EQ(grid.finer_grids(), 0u);
  crowd_the_unit_square(grid, 20000, 4096);
  EXPECT_GT(grid.finer_grids(), 0u);
  EXPECT_LE(grid.finer_grids(), 4096u / 256);
}

}  // namespace
