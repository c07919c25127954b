/*
 * Tests SPreader_ply by writing small PLY files into a scratch directory, opening a stream on
 * each, and checking what the reader reports. The checks cover the points read_event delivers, the
 * counters npoints and p_count, the box compute_bounding_box fills, and the messages printed to
 * stderr. The inputs cover ASCII and both binary byte orders, elements placed before the vertices,
 * elements without properties, missing coordinates and headers that must be refused. Every reader
 * is opened, read or passed over, then closed. The last tests check that an open reader refuses a
 * second stream, that two readers keep separate state, and that SPreadOpener hands back a reader
 * it can reopen at the first vertex.
 */
#include "spreader_ply.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "byteorder.h"
#include "spreadopener.h"
#include "testutil.h"

namespace {

using Point = std::array<float, 3>;

// A PLY file in a scratch directory and a stream on it; the reader under
// test owns the stream once opened.
class PlyFile {
 public:
  explicit PlyFile(const std::string& bytes) {
    // The constructor body runs after dir_ is built, so path() already names a file inside the
    // scratch directory.
    testutil::write_file(path(), bytes);
  }
  std::string path() const { return dir_.file("points.ply"); }
  // Each call opens a fresh FILE*. After a refused open the test closes that stream itself, as at
  // the ends of the refusal tests.
  FILE* stream() const { return fopen(path().c_str(), "rb"); }

 private:
  testutil::TempDir dir_;
};

// Calls read_event until it returns anything but 1 and copies point_f after each delivered point,
// so the result is the points in file order.
std::vector<Point> read_points(SPreader& reader) {
  std::vector<Point> points;
  while (reader.read_event() == 1) {
    points.push_back({reader.point_f[0], reader.point_f[1], reader.point_f[2]});
  }
  return points;
}

// Several tests expect these points from differently encoded files. Their box is min {1, 2, 0} and
// max {3, 9, 1}.
const std::vector<Point> kThree = {Point{1, 5, 0}, Point{3, 2, 0}, Point{2, 9, 1}};

TEST(SPreaderPly, AsciiVerticesThenEndAndCloseCounts) {
  PlyFile file(
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
      "1 5 0\n3 2 0\n2 9 1\n3 0 1 2\n");
  SPreader_ply reader;
  ASSERT_TRUE(reader.open(file.stream()));
  // npoints comes from the header's vertex count before anything is read, and p_count starts at 0.
  EXPECT_EQ(reader.datatype, SP_FLOAT);
  EXPECT_EQ(reader.npoints, 3);
  EXPECT_EQ(reader.p_count, 0);
  EXPECT_NE(reader.file(), nullptr);
  EXPECT_EQ(read_points(reader), kThree);
  // The face record after the three vertices is never delivered, so the stream ends after the
  // third point.
  EXPECT_EQ(reader.read_event(), 0);
  reader.close();
  // close keeps the header's count in npoints but sets p_count to -1 and drops the stream.
  EXPECT_EQ(reader.npoints, 3);
  EXPECT_EQ(reader.p_count, -1);
  EXPECT_EQ(reader.file(), nullptr);
  EXPECT_EQ(reader.read_event(), 0);  // closed: nothing is read
}

// Doubles in the file, stored in the order the format line names.
std::string binary_doubles(bool big_endian, const std::vector<std::array<double, 3>>& points) {
  // The header names z, y and x in that order, so each point is written reversed. For example
  // {0.1, 1e10 + 1, -2.5} goes into the file as -2.5, 1e10 + 1, 0.1. The reader must map values to
  // coordinates by property name, not by position.
  std::string header = std::string("ply\nformat ") +
                       (big_endian ? "binary_big_endian" : "binary_little_endian") +
                       " 1.0\nelement vertex " + std::to_string(points.size()) +
                       "\nproperty double z\nproperty double y\nproperty double x\nend_header\n";
  for (const auto& p : points) {
    for (double v : {p[2], p[1], p[0]}) {
      unsigned char b[8];
      big_endian ? put_be_double(b, v) : put_le_double(b, v);
      header.append(reinterpret_cast<const char*>(b), 8);
    }
  }
  return header;
}

TEST(SPreaderPly, BinaryDoublesInEitherOrderAreRoundedToFloat) {
  const std::vector<std::array<double, 3>> points = {{0.1, 1e10 + 1, -2.5}, {1.0 / 3, 7, 8}};
  // 1e10 + 1 is exact as a double, but floats near 1e10 are 1024 apart (2^33 < 1e10 < 2^34, 24-bit
  // significand). So it rounds to 1e10f, which shows the doubles are narrowed to float.
  const std::vector<Point> expected = {Point{0.1f, 1e10f, -2.5f}, Point{1.0f / 3, 7, 8}};
  // The same points are written in both byte orders, and the failure message names which order
  // failed.
  for (bool big_endian : {false, true}) {
    PlyFile file(binary_doubles(big_endian, points));
    SPreader_ply reader;
    ASSERT_TRUE(reader.open(file.stream()));
    EXPECT_EQ(read_points(reader), expected) << big_endian;
    reader.close();
  }
}

TEST(SPreaderPly, RecordsOfElementsBeforeTheVerticesAreSkipped) {
  // The material element holds a list property and a string property whose quoted value contains a
  // space. Both material records must be consumed whole, so that the first vertex line starts at
  // "9 1 5 0". The leading flag 9 of each vertex is not a coordinate and must be skipped.
  PlyFile ascii(
      "ply\nformat ascii 1.0\nelement material 2\nproperty list uchar float rgb\n"
      "property string label\nelement vertex 3\nproperty uchar flag\nproperty float x\n"
      "property float y\nproperty float z\nend_header\n"
      "3 0.1 0.2 0.3 \"red stone\"\n0 none\n9 1 5 0\n9 3 2 0\n9 2 9 1\n");
  SPreader_ply reader;
  ASSERT_TRUE(reader.open(ascii.stream()));
  EXPECT_EQ(read_points(reader), kThree);
  reader.close();

  // The binary material record has to be skipped byte-exactly. The header's "list uchar int" takes
  // a 1-byte count and 4-byte ints, which is why 9 bytes follow for a count of two.
  std::string binary =
      "ply\nformat binary_big_endian 1.0\nelement material 1\nproperty list uchar int i\n"
      "property string s\nelement vertex 3\nproperty int x\nproperty int y\nproperty int z\n"
      "end_header\n";
  binary += std::string("\x02\x00\x00\x00\x01\x00\x00\x00\x02", 9);
  binary += std::string("\x03\x00\x00\x00pqr", 7);  // string length: little-endian
  for (const Point& p : kThree) {
    for (float v : p) {
      unsigned char b[4];
      // Vertex properties are ints here, so each coordinate of kThree is converted to int32 and
      // written big-endian. The reader then delivers them as floats.
      put_be32(b, static_cast<uint32_t>(static_cast<int32_t>(v)));
      binary.append(reinterpret_cast<const char*>(b), 4);
    }
  }
  PlyFile big(binary);
  // The same reader object is reused after close, which shows close leaves it ready for another
  // open.
  ASSERT_TRUE(reader.open(big.stream()));
  EXPECT_EQ(read_points(reader), kThree);
  reader.close();
}

// In a binary body, records of an element without properties take no bytes:
// billions of them are announced by a few header bytes. Passing them must
// cost nothing, and such vertices carry no coordinates to deliver.
TEST(SPreaderPly, RecordsWithoutBytesCostNothing) {
  // The two billion "nothing" records have no properties and so occupy no bytes. The single vertex
  // that follows is kThree[2] = {2, 9, 1} as little-endian floats.
  std::string before =
      "ply\nformat binary_little_endian 1.0\nelement nothing 2000000000\nelement vertex 1\n"
      "property float x\nproperty float y\nproperty float z\nend_header\n";
  for (float v : kThree[2]) {
    unsigned char b[4];
    put_le_float(b, v);
    before.append(reinterpret_cast<const char*>(b), 4);
  }
  PlyFile file(before);
  SPreader_ply reader;
  ASSERT_TRUE(reader.open(file.stream()));
  EXPECT_EQ(read_points(reader), std::vector<Point>{kThree[2]});
  reader.close();

  // This file has no body at all. Open still succeeds with a warning, npoints is 0 rather than the
  // announced count, and the box pass succeeds with nothing to read.
  PlyFile empty("ply\nformat binary_big_endian 1.0\nelement vertex 2000000000\nend_header\n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(empty.stream()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "WARNING: the vertex element of the PLY file has no properties\n"),
            std::string::npos);
  EXPECT_EQ(reader.npoints, 0);
  EXPECT_TRUE(reader.compute_bounding_box());
  EXPECT_EQ(reader.read_event(), 0);
  reader.close();
}

// The pass reads every vertex: p_count ends at 3 and read_event then returns 0, because the pass
// does not rewind.
TEST(SPreaderPly, ComputeBoundingBoxPassesOverTheVertices) {
  PlyFile file(
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nend_header\n1 5 0\n3 2 0\n2 9 1\n");
  SPreader_ply reader;
  ASSERT_TRUE(reader.open(file.stream()));
  EXPECT_TRUE(reader.compute_bounding_box());
  EXPECT_EQ(Point({reader.bb_min_f[0], reader.bb_min_f[1], reader.bb_min_f[2]}), Point({1, 2, 0}));
  EXPECT_EQ(Point({reader.bb_max_f[0], reader.bb_max_f[1], reader.bb_max_f[2]}), Point({3, 9, 1}));
  EXPECT_EQ(reader.p_count, 3);
  EXPECT_EQ(reader.read_event(), 0);
  reader.close();
}

TEST(SPreaderPly, ComputeBoundingBoxIgnoresValuesThatAreNotFinite) {
  // Non-finite values are dropped one coordinate at a time. x keeps 1 and 3, y keeps 5 and 2 (inf
  // dropped), and z keeps only 0, giving min {1, 2, 0} and max {3, 5, 0}.
  PlyFile file(
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nend_header\nnan inf 0\n1 5 -inf\n3 2 nan\n");
  SPreader_ply reader;
  ASSERT_TRUE(reader.open(file.stream()));
  EXPECT_TRUE(reader.compute_bounding_box());
  EXPECT_EQ(Point({reader.bb_min_f[0], reader.bb_min_f[1], reader.bb_min_f[2]}), Point({1, 2, 0}));
  EXPECT_EQ(Point({reader.bb_max_f[0], reader.bb_max_f[1], reader.bb_max_f[2]}), Point({3, 5, 0}));
  reader.close();
}

TEST(SPreaderPly, WithoutVerticesTheStreamIsEmptyAndTheBoxZero) {
  // The first header has no vertex element, which leaves npoints at -1. The second has a vertex
  // element with count 0 and only x, which gives npoints 0 and a warning for each of y and z. In
  // both cases the box is zeros and nothing is read.
  for (const char* elements : {"element face 1\nproperty list uchar int vertex_indices\n",
                               "element vertex 0\nproperty float x\n"}) {
    // A face record follows the header; nothing may be read.
    PlyFile file(std::string("ply\nformat ascii 1.0\n") + elements + "end_header\n3 0 1 2\n");
    SPreader_ply reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(file.stream()));
    const std::string err = testing::internal::GetCapturedStderr();
    const bool has_vertex = std::string(elements).find("vertex 0") != std::string::npos;
    EXPECT_EQ(err, has_vertex ? "Warning:  Can't find property 'y' in element 'vertex'\n"
                                "Warning:  Can't find property 'z' in element 'vertex'\n"
                              : "WARNING: no vertex field in PLY file\n");
    EXPECT_EQ(reader.npoints, has_vertex ? 0 : -1);
    EXPECT_TRUE(reader.compute_bounding_box());
    EXPECT_EQ(Point({reader.bb_min_f[0], reader.bb_min_f[1], reader.bb_min_f[2]}), Point({}));
    EXPECT_EQ(Point({reader.bb_max_f[0], reader.bb_max_f[1], reader.bb_max_f[2]}), Point({}));
    EXPECT_EQ(reader.read_event(), 0);
    reader.close();
  }
}

TEST(SPreaderPly, MissingCoordinateIsReportedAndNeverWritten) {
  PlyFile file(
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
      "end_header\n4 5\n");
  SPreader_ply reader;
  // A value set before open survives reading, which shows the reader never writes a coordinate the
  // file lacks.
  reader.point_f[2] = 42;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(file.stream()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning:  Can't find property 'z' in element 'vertex'\n");
  EXPECT_EQ(read_points(reader), (std::vector<Point>{{4, 5, 42}}));
  reader.close();
}

TEST(SPreaderPly, RefusesWhatItCannotRead) {
  // These inputs lack the "ply" line, use CRLF line ends, lack the format line, give a negative
  // count, or name an unknown property type. Each is refused with the same message and leaves
  // file() null.
  const char* const corrupt[] = {
      "x y z\n1 2 3\n",
      "ply\r\nformat ascii 1.0\r\nelement vertex 1\r\nend_header\r\n",
      "ply\nelement vertex 1\nproperty float x\nend_header\n1\n",
      "ply\nformat ascii 1.0\nelement vertex -4\nproperty float x\nend_header\n",
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty int128 x\nend_header\n1\n",
  };
  for (const char* content : corrupt) {
    PlyFile file(content);
    FILE* stream = file.stream();
    SPreader_ply reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(stream)) << content;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL ERROR: input PLY file is corrupt\n");
    EXPECT_EQ(reader.file(), nullptr);
    fclose(stream);
  }
  SPreader_ply reader;
  testing::internal::CaptureStderr();
  // A null stream gets its own message, distinct from a corrupt file.
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: zero file pointer not supported by SPreader_ply\n");
}

// Each reader keeps its own parsed file and line buffers: two ASCII files
// read record by record in turn give each its own points, and closing one
// leaves the other readable.
TEST(SPreaderPly, TwoReadersReadInterleaved) {
  // All three files share one header, so the two readers differ only in their bodies.
  const std::string header =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nend_header\n";
  PlyFile file_a(header + "1 5 0\n3 2 0\n2 9 1\n");
  PlyFile file_b(header + "-1 -5 7\n-3 -2 7\n-2 -9 8\n");
  SPreader_ply a;
  SPreader_ply b;
  ASSERT_TRUE(a.open(file_a.stream()));
  ASSERT_TRUE(b.open(file_b.stream()));
  std::vector<Point> points_a, points_b;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(a.read_event(), 1);
    points_a.push_back({a.point_f[0], a.point_f[1], a.point_f[2]});
    ASSERT_EQ(b.read_event(), 1);
    points_b.push_back({b.point_f[0], b.point_f[1], b.point_f[2]});
    if (i == 1) {
      // A third reader is opened on a new stream of file_a and closed between records; a and b
      // must continue unaffected.
      SPreader_ply third;  // opened and destroyed between two records
      ASSERT_TRUE(third.open(file_a.stream()));
      third.close();
    }
  }
  EXPECT_EQ(points_a, kThree);
  EXPECT_EQ(points_b, (std::vector<Point>{{-1, -5, 7}, {-3, -2, 7}, {-2, -9, 8}}));
  a.close();
  EXPECT_EQ(a.file(), nullptr);
  EXPECT_NE(b.file(), nullptr);
  // Closing a does not end b: b still has its stream and reports the end normally.
  EXPECT_EQ(b.read_event(), 0);
  b.close();
}

TEST(SPreaderPly, AnOpenReaderRefusesASecondOpen) {
  PlyFile file(
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
      "property float z\nend_header\n1 2 3\n");
  SPreader_ply reader;
  ASSERT_TRUE(reader.open(file.stream()));
  // A second stream on the same file is offered while the first is still open; the reader must
  // refuse it and keep its first stream intact.
  FILE* stream = file.stream();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(stream));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: another PLY input is already open\n");
  // The refused stream stays with the test, which closes it; the first stream is then read to its
  // end.
  fclose(stream);
  EXPECT_EQ(read_points(reader), (std::vector<Point>{{1, 2, 3}}));
  reader.close();
}

TEST(SPreaderPly, OpenerRoutesPlyAndReopensFromTheStart) {
  PlyFile file(
      "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
      "property float z\nend_header\n1 2 3\n4 5 6\n");
  SPreadOpener opener;
  opener.set_file_name(file.path().c_str());
  // The opener chooses the reader and records the format it detected as "ply".
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(*opener.file_format, "ply");
  // The box pass consumes the vertices, so reopen is needed before the points can be read again
  // from the first vertex.
  EXPECT_TRUE(reader->compute_bounding_box());
  ASSERT_TRUE(opener.reopen(reader.get()));
  EXPECT_EQ(read_points(*reader), (std::vector<Point>{{1, 2, 3}, {4, 5, 6}}));
  // The box top of 6 from the earlier pass is still there after the reopen and the full read.
  EXPECT_EQ(reader->bb_max_f[2], 6.0f);
  reader->close();
}

}  // namespace
