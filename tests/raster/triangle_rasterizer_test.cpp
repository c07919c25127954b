#include "triangle_rasterizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr float kNo = -9999.0f;

// A 4 x 4 grid of unit cells from the origin (centres at 0.5 .. 3.5) in
// memory, read back south row first as the tests write the expected values.
class Raster {
 public:
  Raster() : bytes_(16 * RasterCells::kCellBytes), cells_(bytes_.data(), grid(), kNo) {
    cells_.fill_nodata();
  }
  static RasterGrid grid() { return RasterGrid{0, 0, 1, 4, 4}; }
  void draw(const std::vector<std::vector<double>>& triangles) {
    const RasterGrid g = grid();
    TriangleRasterizer rasterizer(g, cells_);
    for (const auto& t : triangles) rasterizer.rasterize(&t[0], &t[3], &t[6]);
  }
  std::vector<float> values() const {
    std::vector<float> result;
    for (int64_t row = 0; row < 4; row++) {
      for (int64_t column = 0; column < 4; column++) result.push_back(cells_.get(column, row));
    }
    return result;
  }

 private:
  std::vector<unsigned char> bytes_;
  RasterCells cells_;
};

// The plane z = x + 2y over the lower-left half of [0, 4]^2: the centres with
// x + y < 4 are inside, the four with x + y = 4 on the hypotenuse.
const std::vector<double> kLowerLeft = {0, 0, 0, 4, 0, 4, 0, 4, 8};
// The upper-right half, with the far corner off the plane (height 0): the
// shared edge's values must still be those of the edge alone.
const std::vector<double> kUpperRight = {4, 0, 4, 4, 4, 0, 0, 4, 8};

TEST(TriangleRasterizer, InteriorCentresGetThePlaneAndTheClosedTriangleIsCovered) {
  Raster raster;
  raster.draw({kLowerLeft});
  // South row first. x + 2y at the centres; the hypotenuse centres (x + y =
  // 4) belong to the triangle too, since nothing else covers them yet.
  const std::vector<float> expected = {
      1.5f, 2.5f, 3.5f, 4.5f,  //
      3.5f, 4.5f, 5.5f, kNo,   //
      5.5f, 6.5f, kNo,  kNo,   //
      7.5f, kNo,  kNo,  kNo,
  };
  EXPECT_EQ(raster.values(), expected);
}

TEST(TriangleRasterizer, SharedEdgeIsWrittenOnceWithTheEdgesValueInEitherOrder) {
  Raster forward, backward;
  forward.draw({kLowerLeft, kUpperRight});
  backward.draw({kUpperRight, kLowerLeft});
  EXPECT_EQ(forward.values(), backward.values());
  // On the hypotenuse the value interpolates its ends (0, 4, 8) and (4, 0,
  // 4); inside the upper triangle it is that triangle's plane z = 12 - 2x - y.
  const std::vector<float> values = forward.values();
  EXPECT_EQ(values[3], 4.5f);                // (3.5, 0.5) on the edge
  EXPECT_EQ(values[1 * 4 + 2], 5.5f);        // (2.5, 1.5) on the edge
  EXPECT_EQ(values[3 * 4 + 0], 7.5f);        // (0.5, 3.5) on the edge
  EXPECT_EQ(values[3 * 4 + 3], 1.5f);        // (3.5, 3.5) inside the upper triangle
  for (float v : values) EXPECT_NE(v, kNo);  // the square is covered
}

// The two triangles of a shared edge walk it in opposite directions. Along
// the edge from (0.4, 0.5) at height -100 to (3.76, 0.5) at height 60 the
// height at the centre (2.5, 0.5) is exactly 0, but interpolated from the
// right end it rounds to 7e-15: only interpolating from the same end,
// whichever triangle comes first, gives the raster the same bits.
TEST(TriangleRasterizer, AnEdgeIsInterpolatedFromTheSameEndWhicheverTriangleComesFirst) {
  const std::vector<double> above = {0.4, 0.5, -100, 3.76, 0.5, 60, 2, 4, 0};
  const std::vector<double> below = {0.4, 0.5, -100, 2, -3, 0, 3.76, 0.5, 60};
  Raster forward, backward;
  forward.draw({above, below});
  backward.draw({below, above});
  EXPECT_EQ(forward.values(), backward.values());
  EXPECT_EQ(forward.values()[2], 0.0f);
  EXPECT_EQ(backward.values()[2], 0.0f);
}

TEST(TriangleRasterizer, CentresOnVerticesAndHullEdgesAreCovered) {
  Raster raster;
  // Corners on the centres (0.5, 0.5), (3.5, 0.5), (0.5, 3.5): every centre
  // of this triangle lies on its boundary or inside.
  raster.draw({{0.5, 0.5, 7, 3.5, 0.5, 1, 0.5, 3.5, 4}});
  const std::vector<float> expected = {
      7.0f, 5.0f, 3.0f, 1.0f,  // on the southern edge; the corners exactly
      6.0f, 4.0f, 2.0f, kNo,   // (2.5, 1.5) on the hypotenuse
      5.0f, 3.0f, kNo,  kNo,   //
      4.0f, kNo,  kNo,  kNo,
  };
  EXPECT_EQ(raster.values(), expected);
}

TEST(TriangleRasterizer, OrientationDoesNotMatterAndDegenerateOrOutsideTrianglesDrawNothing) {
  Raster clockwise, counterclockwise, nothing;
  clockwise.draw({{0, 0, 0, 0, 4, 8, 4, 0, 4}});
  counterclockwise.draw({kLowerLeft});
  EXPECT_EQ(clockwise.values(), counterclockwise.values());
  nothing.draw({{0.5, 0.5, 1, 1.5, 1.5, 1, 3.5, 3.5, 1},    // collinear through centres
                {10, 10, 1, 20, 10, 1, 10, 20, 1},          // outside the grid
                {0.6, 0.6, 1, 1.4, 0.6, 1, 0.6, 1.4, 1}});  // between centres
  EXPECT_EQ(nothing.values(), std::vector<float>(16, kNo));
}

}  // namespace
