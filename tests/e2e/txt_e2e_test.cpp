// Plain text input through the whole program: the opener's offset, the
// bounding-box pass and reopen, and a triangulation checked for being the
// Delaunay triangulation of the points as the triangulator received them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "testutil.h"

namespace {

// The float point the text reader hands over for a data line: the parsed
// doubles minus the first point's, rounded to float.
mesh_check::Position relative(const std::string& x, const std::string& y, double x0, double y0) {
  return {static_cast<float>(strtod(x.c_str(), nullptr) - x0),
          static_cast<float>(strtod(y.c_str(), nullptr) - y0)};
}

TEST(TxtEndToEnd, MixedSeparatorsJunkAndHeaderTriangulate) {
  const int kPoints = 3000;
  std::mt19937 random(17);
  std::uniform_real_distribution<double> coordinate(0.0, 2000.0);
  const char* const separators[][2] = {{" ", " "}, {",", ","}, {"\t", "\t"}, {", ", "\t"}, {" ,", "  "}};
  const char* const junk[] = {"hello world\n", "1.5 2.5\n", "\n", "x y z\n", "# just a comment\n"};

  std::string text = "# npoints " + std::to_string(kPoints) + "\n";
  std::vector<std::pair<std::string, std::string>> xy;
  for (int i = 0; i < kPoints; i++) {
    char x[32], y[32], z[32];
    // Large magnitudes: the offset matters for what reaches the triangulator.
    snprintf(x, sizeof(x), "%.3f", 650000.0 + coordinate(random));
    snprintf(y, sizeof(y), "%.3f", 5200000.0 + coordinate(random));
    snprintf(z, sizeof(z), "%.2f", coordinate(random) / 10);
    if (i % 97 == 5) snprintf(x, sizeof(x), "%s", xy[i / 2].first.c_str());  // some repeats
    if (i % 97 == 5) snprintf(y, sizeof(y), "%s", xy[i / 2].second.c_str());
    const auto& sep = separators[i % 5];
    text += std::string(x) + sep[0] + y + sep[1] + z + "\n";
    xy.emplace_back(x, y);
    if (i % 400 == 7) text += junk[(i / 400) % 5];
  }
  testutil::TempDir dir;
  const std::string path = dir.file("points.txt");
  testutil::write_file(path, text);

  const double x0 = strtod(xy[0].first.c_str(), nullptr);
  const double y0 = strtod(xy[0].second.c_str(), nullptr);
  std::vector<mesh_check::Position> points;
  for (const auto& p : xy) points.push_back(relative(p.first, p.second, x0, y0));

  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("compute bounding box ...\n"), std::string::npos);
  EXPECT_NE(run.err.find("WARNING: skipping line 'hello worl...'.\n"), std::string::npos);
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_TRUE(run.mesh.has_offset);
  EXPECT_EQ(run.mesh.offset[0], x0);
  EXPECT_EQ(run.mesh.offset[1], y0);
  EXPECT_EQ(mesh_check::check_triangulation(points, run.mesh), "");
}

}  // namespace
