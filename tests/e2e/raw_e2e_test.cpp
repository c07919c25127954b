// Raw float and double triples through the whole program: float triples are
// triangulated after the raw reader's own bounding-box pass; double triples
// are read and then refused for want of a single-precision box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "byteorder.h"
#include "mesh_check.h"
#include "testutil.h"

namespace {

TEST(RawEndToEnd, RawFloatTriplesTriangulate) {
  std::mt19937 random(29);
  std::uniform_real_distribution<float> coordinate(0.0f, 300.0f);
  std::string bytes;
  std::vector<mesh_check::Position> points;
  for (int i = 0; i < 3000; i++) {
    float p[3] = {coordinate(random), coordinate(random), coordinate(random)};
    if (i % 50 == 49) p[0] = points[i / 2].first, p[1] = points[i / 2].second;  // repeats
    unsigned char b[12];
    for (int k = 0; k < 3; k++) put_le_float(b + 4 * k, p[k]);
    bytes.append(reinterpret_cast<const char*>(b), sizeof(b));
    points.push_back({p[0], p[1]});
  }
  bytes.append("\x01\x02\x03\x04\x05", 5);  // a partial triple is ignored
  testutil::TempDir dir;
  const std::string path = dir.file("points.raw");
  testutil::write_file(path, bytes);

  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("compute bounding box ...\n"), std::string::npos);
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_EQ(mesh_check::check_triangulation(points, run.mesh), "");
}

// Raw floats are triangulated without an offset, so the text formats write
// the floats themselves: each must come out as text that reads back as the
// same float, or close points merge into one and triangles degenerate.
TEST(RawEndToEnd, CoordinatesSurviveEveryTextFormat) {
  const float a = 1000.15625f;
  const float b = std::nextafter(a, 0.0f);  // 1000.15619
  std::vector<mesh_check::Position> points = {{a, a}, {b, a}, {a, b}};
  std::mt19937 random(31);
  std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
  for (int i = 0; i < 3000; i++) points.push_back({coordinate(random), coordinate(random)});
  std::string bytes;
  for (const auto& p : points) {
    unsigned char record[12];
    put_le_float(record, p.first);
    put_le_float(record + 4, p.second);
    put_le_float(record + 8, p.first / 3);
    bytes.append(reinterpret_cast<const char*>(record), sizeof(record));
  }
  testutil::TempDir dir;
  const std::string path = dir.file("points.raw");
  testutil::write_file(path, bytes);

  for (const auto format : {meshreader::MeshFormat::SMA, meshreader::MeshFormat::OFF}) {
    const mesh_check::Run run = mesh_check::triangulate_to(format, {"-i", path}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(run.read_ok) << run.read_error;
    EXPECT_EQ(mesh_check::check_triangulation(points, run.mesh), "");
  }

  const std::string vtk = dir.file("mesh.vtk");
  const testutil::RunResult run = testutil::run_trilace({"-i", path, "-o", vtk});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(testutil::read_file(vtk));
  std::string line;
  while (std::getline(lines, line) && line.rfind("POINTS ", 0) != 0) {
  }
  // A file's count line carries blanks up to its reserved length.
  EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1),
            "POINTS " + std::to_string(points.size()) + " float");
  std::set<mesh_check::Position> written;
  for (size_t i = 0; i < points.size() && std::getline(lines, line); i++) {
    float x, y;
    std::istringstream(line) >> x >> y;
    written.insert({x, y});
  }
  EXPECT_EQ(written, std::set<mesh_check::Position>(points.begin(), points.end()));
}

// The bounding-box pass passes over nan and inf: the mesh's header box is
// that of the finite values, and the points with a value that is not finite
// (a height included) are dropped.
TEST(RawEndToEnd, ValuesThatAreNotFiniteStayOutOfTheBox) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float triples[][3] = {{0, 0, 1}, {inf, 5, 2}, {4, 0, nan}, {0, 4, 3},
                              {nan, 1, 1}, {3, 3, -inf}, {1, 2, 2}};
  std::string bytes;
  for (const auto& t : triples) {
    unsigned char record[12];
    for (int k = 0; k < 3; k++) put_le_float(record + 4 * k, t[k]);
    bytes.append(reinterpret_cast<const char*>(record), sizeof(record));
  }
  testutil::TempDir dir;
  const std::string path = dir.file("points.raw");
  testutil::write_file(path, bytes);
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  ASSERT_TRUE(run.mesh.has_bb);
  const float lo[3] = {0, 0, 1}, hi[3] = {4, 5, 3};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(run.mesh.bb_min[i], lo[i]) << i;
    EXPECT_EQ(run.mesh.bb_max[i], hi[i]) << i;
  }
  EXPECT_EQ(mesh_check::check_triangulation({{0, 0}, {0, 4}, {1, 2}}, run.mesh), "");
}

TEST(RawEndToEnd, RawDoubleTriplesAreRefused) {
  std::string bytes;
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 9.0, 8.0}) {
    unsigned char b[8];
    put_le_double(b, v);
    bytes.append(reinterpret_cast<const char*>(b), sizeof(b));
  }
  testutil::TempDir dir;
  const std::string path = dir.file("points.raw_d");
  testutil::write_file(path, bytes);
  const testutil::RunResult run =
      testutil::run_trilace({"-i", path, "-osmb", "-o", dir.file("mesh.smb")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "compute bounding box ...\n"
            "WARNING: it seems points are not spatially finalized.\n"
            "ERROR: points have no single-precision bounding box.\n");
}

// With -finalize a regular file of raw floats is read in place where other
// inputs are copied to a temporary file: the mesh must be the one the same
// bytes give through a pipe, whatever byte of the file the input starts at
// (standard input may stand past its start), with one thread or two. The
// points are an integer grid in random order with repeats, a far outlier
// and a record that is not finite, and a partial triple ends the file.
TEST(RawEndToEnd, AFileReadInPlaceGivesTheMeshOfAPipe) {
  std::vector<std::array<float, 3>> triples;
  for (int x = 0; x < 60; x++) {
    for (int y = 0; y < 60; y++) triples.push_back({float(x), float(y), float(x ^ y)});
  }
  for (int i = 0; i < 300; i++) triples.push_back(triples[i * 7]);
  triples.push_back({5000.0f, -3000.0f, 1.0f});
  triples.push_back({std::numeric_limits<float>::quiet_NaN(), 3.0f, 1.0f});
  std::shuffle(triples.begin(), triples.end(), std::mt19937(17));
  std::string bytes;
  for (const auto& t : triples) {
    unsigned char record[12];
    for (int k = 0; k < 3; k++) put_le_float(record + 4 * k, t[k]);
    bytes.append(reinterpret_cast<const char*>(record), sizeof(record));
  }
  bytes.append("\x01\x02\x03", 3);
  testutil::TempDir dir;
  testutil::write_file(dir.file("points.raw"), bytes);
  testutil::write_file(dir.file("behind.raw"), std::string(12, 'x') + bytes);

  std::vector<mesh_check::Position> points;
  for (const auto& t : triples) {
    if (std::isfinite(t[0])) points.push_back({t[0], t[1]});
  }
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const std::string finalize = std::string(" -iraw_f -finalize -osmb -threads ") + threads;
    const testutil::RunResult runs = testutil::run_trilace_in_shell(
        "cd '" + dir.path() + "' && \"$1\"" + finalize + " -i points.raw -o file.smb &&"
        " cat points.raw | \"$1\"" + finalize + " -o pipe.smb &&"
        " { dd bs=12 count=1 of=/dev/null 2>/dev/null; \"$1\"" + finalize +
        " -o behind.smb; } < behind.raw");
    ASSERT_EQ(runs.status, 0) << runs.err;
    const std::string in_place = testutil::read_file(dir.file("file.smb"));
    EXPECT_EQ(in_place, testutil::read_file(dir.file("pipe.smb")));
    EXPECT_EQ(in_place, testutil::read_file(dir.file("behind.smb")));
    meshreader::Mesh mesh;
    std::string error;
    ASSERT_TRUE(meshreader::parse_mesh(in_place, meshreader::MeshFormat::SMB, &mesh, &error)) << error;
    EXPECT_EQ(mesh_check::check_triangulation(points, mesh), "");
  }
}

}  // namespace
