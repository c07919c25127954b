// Stray points far from the data: one return kilometres away stretches the
// box until the real points share a few cells that cannot be split any
// further. The points of such a cell go to the engine along a curve instead
// of in arrival order, and the engine's location buckets refine where the
// points crowd; neither may change what is triangulated. Each case runs
// with and without -finalize, and the mesh must be the Delaunay
// triangulation of all the distinct points, each vertex carrying the z of
// the first copy of its position.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "byteorder.h"
#include "mesh_check.h"
#include "testutil.h"

namespace {

struct Point {
  float x, y, z;
};

std::vector<Point> unit_square(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(0.0f, 1.0f);
  std::vector<Point> points;
  for (int i = 0; i < count; i++) {
    points.push_back({coordinate(random), coordinate(random), static_cast<float>(i % 97)});
  }
  return points;
}

std::vector<Point> far_point_last() {
  std::vector<Point> points = unit_square(20000, 1);
  points.push_back({1e5f, 1e5f, 0.0f});
  return points;
}

std::vector<Point> far_point_first() {
  std::vector<Point> points = unit_square(20000, 2);
  points.insert(points.begin(), Point{-3e5f, 2e5f, 7.0f});
  return points;
}

// A 60 x 60 grid in a tenth of a unit, in random order, every point sent
// again later with another z, and stray points on two sides: the grid's
// cells are full at the depth limit and hold each position twice.
std::vector<Point> repeated_grid_between_strays() {
  std::vector<Point> points;
  for (int i = 0; i < 60; i++) {
    for (int j = 0; j < 60; j++) {
      points.push_back({i / 600.0f, j / 600.0f, static_cast<float>(i + j)});
    }
  }
  std::shuffle(points.begin(), points.end(), std::mt19937(3));
  const size_t n = points.size();
  for (size_t k = 0; k < n; k++) points.push_back({points[k].x, points[k].y, -1.0f});
  points.insert(points.begin() + 100, Point{5e4f, 0.0f, 1.0f});
  points.push_back({-5e4f, 3e4f, 2.0f});
  return points;
}

// Two dense clusters a million units apart, interleaved.
std::vector<Point> two_far_clusters() {
  const std::vector<Point> a = unit_square(8000, 4);
  const std::vector<Point> b = unit_square(8000, 5);
  std::vector<Point> points;
  for (size_t i = 0; i < a.size(); i++) {
    points.push_back(a[i]);
    points.push_back({b[i].x + 1e6f, b[i].y - 1e6f, b[i].z});
  }
  return points;
}

struct Case {
  const char* name;
  std::vector<Point> (*make)();
};

const Case kCases[] = {
    {"FarPointLast", far_point_last},
    {"FarPointFirst", far_point_first},
    {"RepeatedGridBetweenStrays", repeated_grid_between_strays},
    {"TwoFarClusters", two_far_clusters},
};

std::string raw_floats(const std::vector<Point>& points) {
  std::string bytes;
  for (const Point& p : points) {
    unsigned char record[12];
    put_le_float(record, p.x);
    put_le_float(record + 4, p.y);
    put_le_float(record + 8, p.z);
    bytes.append(reinterpret_cast<const char*>(record), sizeof(record));
  }
  return bytes;
}

// Empty when every vertex carries the z of the first point at its position.
std::string first_copies_kept(const std::vector<Point>& points, const meshreader::Mesh& mesh) {
  std::map<mesh_check::Position, float> first_z;
  for (const Point& p : points) first_z.emplace(mesh_check::Position{p.x, p.y}, p.z);
  for (const auto& v : mesh.vertices) {
    const auto it = first_z.find({v[0], v[1]});
    if (it == first_z.end() || it->second != v[2]) {
      return "vertex (" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ") has z " +
             std::to_string(v[2]);
    }
  }
  return "";
}

class Outliers : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Outliers, GiveTheDelaunayTriangulationOfEveryPoint) {
  const Case& c = kCases[std::get<0>(GetParam())];
  const bool finalize = std::get<1>(GetParam());
  const std::vector<Point> points = c.make();
  testutil::TempDir dir;
  const std::string input = dir.file("points.raw");
  testutil::write_file(input, raw_floats(points));
  std::vector<std::string> args = {"-i", input, "-v"};
  if (finalize) args.push_back("-finalize");

  const mesh_check::Run run = mesh_check::triangulate_to_smb(args, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("not inserted"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("dropped"), std::string::npos) << run.err;
  // The verbose report says when stray points crowded the data into cells
  // at the depth limit.
  if (finalize) {
    EXPECT_NE(run.err.find("at the depth limit"), std::string::npos) << run.err;
  }
  ASSERT_TRUE(run.read_ok) << run.read_error;
  std::vector<mesh_check::Position> positions;
  for (const Point& p : points) positions.emplace_back(p.x, p.y);
  EXPECT_EQ(mesh_check::check_triangulation(positions, run.mesh), "");
  EXPECT_EQ(first_copies_kept(points, run.mesh), "");
}

INSTANTIATE_TEST_SUITE_P(Sets, Outliers,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kCases))),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           return std::string(kCases[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "Finalized" : "AsRead");
                         });

}  // namespace
