// Gridded data, the shape of most DEM and LiDAR-derived point sets: integer
// grids with many points on the box's border and on split lines, and long
// runs of collinear hull points. Every grid from 2 x 2 to 64 x 64 (a
// selection), plain and jittered, its points in row, random and tile order,
// is streamed in-process through the engine, finalized in cells of levels 1
// to 6 visited in every order the stream generator has. Each mesh must pass
// the streaming-mesh invariants and be the Delaunay triangulation of all the
// distinct points: a point on the border that the engine fails to place
// (released hull triangles around it) shows up as a missing vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "mesh_recorder.h"
#include "meshreader.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::Point;

enum class PointOrder { ROW, RANDOM, TILES };

struct Grid {
  int nx, ny;
  bool jitter;
  PointOrder order;
};

// The grid's points in the order the stream generator receives them; within
// a leaf the stream keeps this order. Jitter moves interior points by
// quarters, so many stay collinear and cocircular, and leaves the border
// straight.
std::vector<Point> grid_points(const Grid& grid, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> quarter(-1, 1);
  std::vector<Point> points;
  const int tile = 5;
  std::vector<std::pair<int, int>> tiles;
  for (int ty = 0; ty < grid.ny; ty += tile) {
    for (int tx = 0; tx < grid.nx; tx += tile) tiles.emplace_back(tx, ty);
  }
  if (grid.order == PointOrder::TILES) std::shuffle(tiles.begin(), tiles.end(), random);
  for (const auto& [tx, ty] : tiles) {
    for (int y = ty; y < std::min(ty + tile, grid.ny); y++) {
      for (int x = tx; x < std::min(tx + tile, grid.nx); x++) {
        const bool border = x == 0 || y == 0 || x == grid.nx - 1 || y == grid.ny - 1;
        const float dx = grid.jitter && !border ? 0.25f * quarter(random) : 0.0f;
        const float dy = grid.jitter && !border ? 0.25f * quarter(random) : 0.0f;
        points.push_back({x + dx, y + dy, static_cast<float>((x * 7) % 5 + (y * 3) % 4)});
      }
    }
  }
  if (grid.order == PointOrder::ROW) {
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.y < b.y; });
  } else if (grid.order == PointOrder::RANDOM) {
    std::shuffle(points.begin(), points.end(), random);
  }
  return points;
}

TEST(GridStreams, EveryPointOfEveryGriddedStreamIsInTheDelaunayMesh) {
  const int sizes[][2] = {{2, 2},   {3, 2},   {2, 5},   {4, 4},   {5, 7},   {6, 6},
                          {8, 8},   {9, 9},   {13, 6},  {11, 11}, {16, 16}, {17, 17},
                          {20, 13}, {24, 31}, {32, 32}, {33, 33}, {40, 40}, {48, 48},
                          {47, 64}, {64, 33}, {63, 63}, {64, 64}};
  const streamgen::Order cell_orders[] = {streamgen::Order::ROW, streamgen::Order::Z,
                                          streamgen::Order::RANDOM};
  int cases = 0;
  for (const auto& size : sizes) {
    for (const bool jitter : {false, true}) {
      for (const PointOrder point_order : {PointOrder::ROW, PointOrder::RANDOM, PointOrder::TILES}) {
        const Grid grid{size[0], size[1], jitter, point_order};
        for (int level = 1; level <= 6; level++) {
          for (const streamgen::Order cell_order : cell_orders) {
            const uint32_t seed = static_cast<uint32_t>(++cases);
            const std::vector<Point> points = grid_points(grid, seed);
            const meshreader::Mesh mesh =
                mesh_recorder::stream_through_engine(points, level, cell_order, seed);
            std::vector<mesh_check::Position> positions;
            for (const Point& p : points) positions.emplace_back(p.x, p.y);
            const std::string failure = mesh_check::check_triangulation(positions, mesh);
            ASSERT_EQ(failure, "") << grid.nx << " x " << grid.ny << (jitter ? " jittered" : "")
                                   << ", point order " << static_cast<int>(point_order)
                                   << ", level " << level << ", cell order "
                                   << static_cast<int>(cell_order) << ", seed " << seed;
          }
        }
      }
    }
  }
}

}  // namespace
