// A .node file through the whole program, bounding-box pass (which chooses
// the offset) and reopen included, checked against the points the reader
// scans, relative to that offset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "testutil.h"

namespace {

TEST(NodeEndToEnd, NodeFileTriangulates) {
  const int kPoints = 2500;
  std::mt19937 random(23);
  std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
  std::string text = std::to_string(kPoints) + " 2 1\n";
  std::vector<mesh_check::FilePoint> points;
  for (int i = 0; i < kPoints; i++) {
    char x[32], y[32];
    snprintf(x, sizeof(x), "%.4f", coordinate(random));
    snprintf(y, sizeof(y), "%.4f", coordinate(random));
    text += std::to_string(i + 1) + " " + x + " " + y + (i % 3 ? " 1.5\n" : "\n");
    points.push_back({strtod(x, nullptr), strtod(y, nullptr)});
  }
  testutil::TempDir dir;
  const std::string path = dir.file("points.node");
  testutil::write_file(path, text);

  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("compute bounding box ...\n"), std::string::npos);
  EXPECT_EQ(run.err.find("reaching EOF"), std::string::npos) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(points, run.mesh), run.mesh),
            "");
}

}  // namespace
