// Plain text input through the whole program: the bounding-box pass that
// chooses the offset, the reopen, and a triangulation checked for being the
// Delaunay triangulation of the points as the triangulator received them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "testutil.h"

namespace {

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

  std::vector<mesh_check::FilePoint> points;
  for (const auto& p : xy) {
    points.push_back({strtod(p.first.c_str(), nullptr), strtod(p.second.c_str(), nullptr)});
  }

  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("compute bounding box ...\n"), std::string::npos);
  EXPECT_NE(run.err.find("WARNING: skipping line 'hello worl...'.\n"), std::string::npos);
  ASSERT_TRUE(run.read_ok) << run.read_error;
  // The offset lies among the points (the box pass chose it).
  ASSERT_TRUE(run.mesh.has_offset);
  EXPECT_GT(run.mesh.offset[0], 650000.0);
  EXPECT_LT(run.mesh.offset[0], 652000.0);
  EXPECT_GT(run.mesh.offset[1], 5200000.0);
  EXPECT_LT(run.mesh.offset[1], 5202000.0);
  EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(points, run.mesh), run.mesh),
            "");
}

// A header box is in the file's coordinates while the points reach the
// triangulator relative to the first one: the box the mesh carries must be
// moved into the points' frame, or it holds none of the vertices.
TEST(TxtEndToEnd, HeaderBoxIsMovedIntoTheFrameOfThePoints) {
  struct Case {
    const char* name;
    const char* text;
    float bb_min[3];  // the box the mesh must carry
    float bb_max[3];
  };
  const Case cases[] = {
      {"the first point is the lower corner",
       "# bb_min 1000 2000 0\n# bb_max 1010 2010 5\n"
       "1000 2000 1\n1010 2000 2\n1000 2010 3\n1010 2010 4\n1005 2005 5\n",
       {0, 0, -1}, {10, 10, 4}},
      {"negative coordinates and a z range, first point inside",
       "# bb_min -650110.5 -5200320.25 -12.5\n# bb_max -650090.5 -5200300.25 40\n"
       "-650100.25 -5200310.5 3.5\n-650110.5 -5200320.25 -12.5\n-650090.5 -5200300.25 40\n"
       "-650110.5 -5200300.25 0\n-650090.5 -5200320.25 7.25\n-650101.75 -5200305.5 1\n",
       {-10.25f, -9.75f, -16}, {9.75f, 10.25f, 36.5f}},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    const std::string path = dir.file("hb.txt");
    testutil::write_file(path, c.text);
    for (const auto format : {meshreader::MeshFormat::SMA, meshreader::MeshFormat::SMB}) {
      const mesh_check::Run run = mesh_check::triangulate_to(format, {"-i", path}, dir.path());
      ASSERT_EQ(run.status, 0) << c.name << run.err;
      ASSERT_TRUE(run.read_ok) << c.name << run.read_error;
      ASSERT_TRUE(run.mesh.has_bb) << c.name;
      for (int i = 0; i < 3; i++) {
        EXPECT_EQ(run.mesh.bb_min[i], c.bb_min[i]) << c.name << " corner " << i;
        EXPECT_EQ(run.mesh.bb_max[i], c.bb_max[i]) << c.name << " corner " << i;
      }
      std::vector<mesh_check::Position> points;
      for (const auto& v : run.mesh.vertices) {
        for (int i = 0; i < 3; i++) {
          EXPECT_TRUE(run.mesh.bb_min[i] <= v[i] && v[i] <= run.mesh.bb_max[i])
              << c.name << ": vertex " << v[0] << ' ' << v[1] << ' ' << v[2];
        }
      }
      std::istringstream lines(c.text);
      double x0 = 0, y0 = 0;
      bool first = true;
      for (std::string line; std::getline(lines, line);) {
        if (line[0] == '#') continue;
        double x, y;
        std::istringstream(line) >> x >> y;
        if (first) x0 = x, y0 = y, first = false;
        points.push_back({static_cast<float>(x - x0), static_cast<float>(y - y0)});
      }
      EXPECT_EQ(mesh_check::check_triangulation(points, run.mesh), "") << c.name;
    }
  }
}

// A CSV of x, y, z and 80 attribute columns, 700 characters a line: each
// line is one point, however long; nothing is made of the attributes.
TEST(TxtEndToEnd, LongLinesAreOnePointEach) {
  std::mt19937 random(41);
  std::uniform_real_distribution<double> coordinate(0.0, 100.0);
  std::string text;
  std::vector<mesh_check::FilePoint> points;
  for (int i = 0; i < 400; i++) {
    char xyz[80];
    const double x = 650000 + coordinate(random), y = 5200000 + coordinate(random);
    snprintf(xyz, sizeof xyz, "%.3f,%.3f,%.2f", x, y, coordinate(random));
    text += xyz;
    for (int a = 0; a < 80; a++) text += ",553.125";
    text += "\n";
    double px, py;
    sscanf(xyz, "%lf,%lf", &px, &py);
    points.push_back({px, py});
  }
  testutil::TempDir dir;
  const std::string path = dir.file("wide.txt");
  testutil::write_file(path, text);
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("skipping"), std::string::npos) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(points, run.mesh), run.mesh),
            "");
}

}  // namespace
