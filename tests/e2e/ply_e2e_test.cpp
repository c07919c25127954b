// PLY input end to end: one point set written as ASCII, binary
// little-endian and binary big-endian PLY (with faces after the vertices, and
// once with an element before them) reads back as the same points and
// triangulates into a valid Delaunay mesh; so does a real scanned model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "byteorder.h"
#include "mesh_check.h"
#include "spreader_ply.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::Point;

// Uniform points and a small exact grid (many cocircular quadruples).
std::vector<Point> point_set() {
  // The generated points come first and the grid points are appended after them, so the order the
  // reader returns can be compared index by index.
  std::vector<Point> points = streamgen::generate_points(streamgen::Distribution::UNIFORM, 600, 23);
  for (int i = 0; i < 10; i++) {
    // Spacing 100 and z fixed at 1: the grid spans 0 to 900 on both axes, and each square of four
    // neighbouring grid points is cocircular.
    for (int j = 0; j < 10; j++) points.push_back({100.0f * i, 100.0f * j, 1.0f});
  }
  return points;
}

// Body picks both the format keyword in the header and the byte order used by put_float and
// put_int; ASCII bodies never reach those helpers.
enum class Body { ASCII, LITTLE, BIG };

struct Layout {
  const char* name;
  Body body;
  bool element_before;  // a "camera" element precedes the vertices
};

// Each layout becomes one test instance named by its name field; no big-endian layout puts the
// camera element first.
const Layout kLayouts[] = {
    {"Ascii", Body::ASCII, false},
    {"LittleEndian", Body::LITTLE, false},
    {"BigEndian", Body::BIG, false},
    {"LittleEndianCameraFirst", Body::LITTLE, true},
    {"AsciiCameraFirst", Body::ASCII, true},
};

void put_float(std::string& out, Body body, float v) {
  unsigned char b[4];
  // Any body other than BIG is written little-endian.
  body == Body::BIG ? put_be_float(b, v) : put_le_float(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

void put_int(std::string& out, Body body, int32_t v) {
  unsigned char b[4];
  // The int is converted to uint32_t, which keeps its two's-complement bits, so a negative index
  // would be written unchanged.
  body == Body::BIG ? put_be32(b, static_cast<uint32_t>(v)) : put_le32(b, static_cast<uint32_t>(v));
  out.append(reinterpret_cast<const char*>(b), 4);
}

// The vertices carry a colour byte between y and z; two triangles follow.
std::string encode(const std::vector<Point>& points, const Layout& layout) {
  const char* format = layout.body == Body::ASCII    ? "ascii"
                       : layout.body == Body::LITTLE ? "binary_little_endian"
                                                     : "binary_big_endian";
  // The optional camera element goes before the vertex element, and the body starts right after
  // "end_header\n".
  std::string out = std::string("ply\nformat ") + format + " 1.0\ncomment test points\n";
  if (layout.element_before) out += "element camera 1\nproperty float view_x\nproperty int id\n";
  // The properties run x, y, red, z, so z does not follow y; the reader has to find properties by
  // name and skip the uchar between them.
  out += "element vertex " + std::to_string(points.size()) +
         "\nproperty float x\nproperty float y\nproperty uchar red\nproperty float z\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
  char line[128];
  if (layout.element_before) {
    if (layout.body == Body::ASCII) {
      // The one camera record, 0.5 and 7, which the reader must skip before the first vertex.
      out += "0.5 7\n";
    } else {
      put_float(out, layout.body, 0.5f);
      put_int(out, layout.body, 7);
    }
  }
  for (const Point& p : points) {
    if (layout.body == Body::ASCII) {
      // %.9g prints enough digits for any float to read back exactly, so the test can compare with
      // ==; 200 matches the byte written in binary bodies.
      snprintf(line, sizeof line, "%.9g %.9g 200 %.9g\n", p.x, p.y, p.z);
      out += line;
    } else {
      put_float(out, layout.body, p.x);
      put_float(out, layout.body, p.y);
      // A single raw byte 0xC8, which is 200, for the uchar red property.
      out += '\xC8';
      put_float(out, layout.body, p.z);
    }
  }
  for (int f = 0; f < 2; f++) {
    if (layout.body == Body::ASCII) {
      // The two faces are (0, 1, 2) and (0, 1, 3); they only name vertices and must add no points.
      out += "3 0 1 " + std::to_string(2 + f) + "\n";
    } else {
      // The list count as one byte, then three int32 indices, as "list uchar int" declares.
      out += '\x03';
      for (int32_t v : {0, 1, 2 + f}) put_int(out, layout.body, v);
    }
  }
  return out;
}

std::vector<Point> read_points(const std::string& path) {
  std::vector<Point> points;
  // A null stream is still handed to open; the failure branch closes the stream only when fopen
  // gave one.
  FILE* stream = fopen(path.c_str(), "rb");
  SPreader_ply reader;
  if (!reader.open(stream)) {
    ADD_FAILURE() << "cannot open " << path;
    if (stream) fclose(stream);
    return points;
  }
  // Each call returning 1 yields one point in point_f; any other value ends the loop.
  while (reader.read_event() == 1) {
    points.push_back({reader.point_f[0], reader.point_f[1], reader.point_f[2]});
  }
  reader.close();
  return points;
}

std::vector<mesh_check::Position> positions(const std::vector<Point>& points) {
  std::vector<mesh_check::Position> result;
  for (const Point& p : points) result.push_back({p.x, p.y});
  return result;
}

void expect_valid_mesh(const std::string& path, const std::vector<Point>& points) {
  testutil::TempDir dir;
  // read_ok must hold before run.mesh is used; read_error says why it does not.
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", path}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  // Only x and y enter the check, so z plays no part in whether the mesh is Delaunay.
  EXPECT_EQ(mesh_check::check_triangulation(positions(points), run.mesh), "");
}

class PlyEndToEnd : public testing::TestWithParam<Layout> {};

TEST_P(PlyEndToEnd, SamePointsAndAValidTriangulation) {
  const std::vector<Point> points = point_set();
  testutil::TempDir dir;
  const std::string path = dir.file("points.ply");
  testutil::write_file(path, encode(points, GetParam()));
  const std::vector<Point> read = read_points(path);
  // Exactly as many points as were written: neither the camera record nor the faces may add any.
  ASSERT_EQ(read.size(), points.size());
  for (size_t i = 0; i < points.size(); i++) {
    // Exact equality holds because both the binary bytes and the %.9g text keep every float
    // unchanged.
    ASSERT_EQ(read[i].x, points[i].x) << i;
    ASSERT_EQ(read[i].y, points[i].y) << i;
    ASSERT_EQ(read[i].z, points[i].z) << i;
  }
  expect_valid_mesh(path, points);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PlyEndToEnd, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return info.param.name;
                         });

// The Stanford bunny: a real scan, ASCII, faces after its 1,839 vertices.
TEST(PlyEndToEnd, ScannedBunnyTriangulatesCleanly) {
  // TRILACE_TEST_DATA is joined to "/bunny.ply" by string-literal concatenation.
  const std::string path = TRILACE_TEST_DATA "/bunny.ply";
  const std::vector<Point> points = read_points(path);
  ASSERT_EQ(points.size(), 1839u);
  expect_valid_mesh(path, points);
}

// A header that can be refused ends the run with 1 before any output; an
// error found only in the body ends it with 255.
TEST(PlyEndToEnd, ExitStatusesOfBrokenInputs) {
  // Each case holds the file body, the expected exit status and a substring that standard error
  // must contain.
  struct Case {
    const char* content;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"ply\nformat ascii 1.0\nelement vertex -3\nproperty float x\nend_header\n", 1,
       "FATAL ERROR: input PLY file is corrupt\nERROR: could not open spreader\n"},
      {"ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n1 2 3\n4 5\n",
       255, "ply_get_element: a record of element 'vertex' ends after 2 words\n"},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("in.ply"), c.content);
    const testutil::RunResult run =
        testutil::run_trilace({"-i", dir.file("in.ply"), "-o", dir.file("out.smb")});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Only the refused header must leave no output; the case with status 255 makes no claim about
    // out.smb.
    if (c.status == 1) {
      EXPECT_FALSE(testutil::file_exists(dir.file("out.smb")));
    }
  }
}

}  // namespace
