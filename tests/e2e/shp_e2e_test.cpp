// Shapefiles of every common point type, triangulated by the built binary
// into SMB: the mesh must be the Delaunay triangulation of the points as the
// reader hands them on, relative to the header box's centre and rounded to
// float.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "shapefile_encoder.h"
#include "testutil.h"

namespace {

namespace shp = shapefile_encoder;

// Survey-like coordinates far from the origin, on a grid of quarter units
// (many collinear and cocircular points) with every twentieth repeated.
std::vector<shp::Point> survey_points() {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> quarter(0, 4 * 300);
  std::uniform_real_distribution<double> height(120.0, 180.0);
  std::vector<shp::Point> points;
  for (int i = 0; i < 900; i++) {
    const shp::Point p{512000.0 + 0.25 * quarter(random), 4123000.0 + 0.25 * quarter(random),
                       height(random), -1e39};
    points.push_back(p);
    if (i % 20 == 0) points.push_back(p);
  }
  return points;
}

// One point per record, or records of 1 to 13 points for multipoint types.
std::vector<shp::Shape> shapes_of(int type, const std::vector<shp::Point>& points) {
  const bool multi = (type == 8 || type == 18 || type == 28);
  std::vector<shp::Shape> shapes;
  for (size_t next = 0, size = 1; next < points.size(); next += size, size = size % 13 + 1) {
    if (!multi) size = 1;
    const size_t end = std::min(points.size(), next + size);
    shapes.push_back({type, std::vector<shp::Point>(points.begin() + next, points.begin() + end)});
  }
  return shapes;
}

class ShpEndToEnd : public testing::TestWithParam<int> {};

TEST_P(ShpEndToEnd, TriangulatesToTheDelaunayMeshRelativeToTheBoxCentre) {
  const std::vector<shp::Point> points = survey_points();
  const std::vector<shp::Shape> shapes = shapes_of(GetParam(), points);
  const shp::Box box = shp::box_of(shapes);
  testutil::TempDir dir;
  const std::string path = dir.file("survey.shp");
  testutil::write_file(path, shp::file(GetParam(), shapes));

  // Exactly as the reader computes them: the centre in double, each
  // difference in double, then rounded to float.
  double centre[3];
  for (int i = 0; i < 3; i++) centre[i] = (box.min[i] + box.max[i]) * 0.5;
  // z as well, for the Z types; the first of equal positions is the one kept.
  const bool has_z = (GetParam() == 11 || GetParam() == 18);
  std::vector<mesh_check::Position> expected;
  std::map<mesh_check::Position, float> z_at;
  for (const shp::Point& p : points) {
    expected.push_back({static_cast<float>(p.x - centre[0]), static_cast<float>(p.y - centre[1])});
    z_at.insert({expected.back(), has_z ? static_cast<float>(p.z - centre[2]) : 0.0f});
  }

  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_EQ(mesh_check::check_triangulation(expected, run.mesh), "");
  for (const auto& v : run.mesh.vertices) EXPECT_EQ(v[2], z_at[mesh_check::Position(v[0], v[1])]);
  ASSERT_TRUE(run.mesh.has_offset);
  for (int i = 0; i < 3; i++) EXPECT_EQ(run.mesh.offset[i], centre[i]);
  EXPECT_EQ(run.err.find("compute bounding box"), std::string::npos);  // the header gave it
}

INSTANTIATE_TEST_SUITE_P(Types, ShpEndToEnd, testing::Values(1, 11, 8, 18),
                         [](const testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case 1: return std::string("Point");
                             case 11: return std::string("PointZ");
                             case 8: return std::string("MultiPoint");
                             default: return std::string("MultiPointZ");
                           }
                         });

// A header box of all zeros makes no offset: 1,000 UTM points 0.1 to 0.4 m
// apart would be rounded to float at 5.2e6, half a metre apart, and many
// would merge. The points' own box gives the offset instead.
TEST(ShpEndToEnd, ZeroHeaderBoxLosesNoPoint) {
  std::vector<shp::Shape> shapes;
  std::vector<shp::Point> points;
  for (int i = 0; i < 1000; i++) {
    const shp::Point p{650100.0 + 0.1 * (i % 40) + 0.03 * (i / 40),
                       5200300.0 + 0.3 * (i / 40) + 0.01 * (i % 7), 12.5, 0};
    points.push_back(p);
    shapes.push_back({1, {p}});
  }
  std::vector<std::string> records;
  for (size_t i = 0; i < shapes.size(); i++) {
    records.push_back(shp::record(static_cast<int>(i + 1), shp::content(shapes[i])));
  }
  testutil::TempDir dir;
  const std::string path = dir.file("zero.shp");
  testutil::write_file(path, shp::file(1, shp::Box{{0, 0, 0, 0}, {0, 0, 0, 0}}, records));

  const shp::Box box = shp::box_of(shapes);
  double centre[3];
  for (int i = 0; i < 3; i++) centre[i] = (box.min[i] + box.max[i]) * 0.5;
  std::vector<mesh_check::Position> expected;
  for (const shp::Point& p : points) {
    expected.push_back({static_cast<float>(p.x - centre[0]), static_cast<float>(p.y - centre[1])});
  }
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("WARNING: the header's bounding box 0 0 / 0 0 does not hold the points"),
            std::string::npos)
      << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_EQ(run.mesh.vertices.size(), points.size());
  EXPECT_EQ(mesh_check::check_triangulation(expected, run.mesh), "");
  for (int i = 0; i < 2; i++) EXPECT_EQ(run.mesh.offset[i], centre[i]);
}

}  // namespace
