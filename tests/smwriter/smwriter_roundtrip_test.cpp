// Coordinates survive the text formats: every vertex written by the SMA, OFF
// and VTK writers reads back as the very float (or, with an offset, the very
// double float + offset) it was written from.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "meshreader.h"
#include "smwriter_off.h"
#include "smwriter_sma.h"
#include "smwriter_vtk.h"
#include "writer_fixture.h"

namespace {

using writertest::ScratchFile;
using Vertex = std::array<float, 3>;

// Compares raw bytes, so 0.0f and -0.0f count as different and any rounding shows; == would pass a
// lost sign of zero.
bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// Floats that "%.8g" cannot tell apart from a neighbour, the extremes of the
// float range, and a few thousand uniform values in [0, 1000].
std::vector<Vertex> hard_vertices() {
  // The first three vertices put a and its lower neighbour b in each coordinate position, so a
  // writer printing too few digits reads one back as the other.
  const float a = 1000.15625f;
  const float b = std::nextafter(a, 0.0f);  // 1000.15619
  std::vector<Vertex> vertices = {
      {a, a, 0},
      {b, a, 0},
      {a, b, 0},
      {0.1f, -0.0f, 1e-45f},
      {std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
       -std::numeric_limits<float>::max()},
      {16777217.0f, 123456792.0f, 3.0e-38f},
      {std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), -7.0e20f},
  };
  // The fixed seed gives the same 3000 vertices on every run, so a failing vertex index can be
  // reproduced.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
  for (int i = 0; i < 3000; i++) {
    vertices.push_back({coordinate(random), coordinate(random), coordinate(random)});
  }
  return vertices;
}

// Opening goes through the given function because it must call the concrete writer's open. The
// offset, when given, is set after opening and before the first vertex. The file's bytes are read
// only after close.
std::string write_vertices(SMwriter& writer, bool (*open)(SMwriter&, FILE*),
                           const std::vector<Vertex>& vertices, const double* offset) {
  ScratchFile out;
  EXPECT_TRUE(open(writer, out.open()));
  if (offset) writer.set_offset(offset);
  for (const Vertex& v : vertices) writer.write_vertex(v.data());
  writer.close();
  return out.bytes();
}

template <typename Writer>
bool open_writer(SMwriter& writer, FILE* file) {
  // The static_cast is right only if `writer` really is a Writer; each caller pairs open_writer<T>
  // with a writer of type T.
  return static_cast<Writer&>(writer).open(file);
}

// The vertex lines of a VTK file and the type its POINTS line declares.
std::vector<std::string> vtk_points(const std::string& bytes, std::string* type) {
  std::istringstream lines(bytes);
  std::string line;
  // rfind(…, 0) tests for the "POINTS " prefix. Without such a line, `line` ends empty, the count
  // stays 0 and an empty vector comes back, which the size assertion then reports.
  while (std::getline(lines, line) && line.rfind("POINTS ", 0) != 0) {
  }
  std::istringstream points_line(line);
  std::string keyword;
  int count = 0;
  points_line >> keyword >> count >> *type;
  std::vector<std::string> points;
  // Stops early if the file ends before `count` lines.
  for (int i = 0; i < count && std::getline(lines, line); i++) points.push_back(line);
  return points;
}

// Three numbers of type T, each read in full by from_chars.
template <typename T>
bool parse_triple(const std::string& line, T* values) {
  // Only spaces are skipped before each number. Nothing is skipped after the third, so "1 2 3 " or
  // a fourth token returns false.
  const char* p = line.data();
  const char* const end = p + line.size();
  for (int i = 0; i < 3; i++) {
    while (p < end && *p == ' ') p++;
    const std::from_chars_result result = std::from_chars(p, end, values[i]);
    if (result.ec != std::errc()) return false;
    p = result.ptr;
  }
  return p == end;
}

TEST(SMwriterRoundTrip, SmaAndOffVerticesReadBackBitExact) {
  const std::vector<Vertex> vertices = hard_vertices();
  const struct {
    const char* name;
    std::function<std::unique_ptr<SMwriter>()> make;
    bool (*open)(SMwriter&, FILE*);
    meshreader::MeshFormat format;
  } cases[] = {
      {"SMA", [] { return std::make_unique<SMwriter_sma>(); }, open_writer<SMwriter_sma>,
       meshreader::MeshFormat::SMA},
      {"OFF", [] { return std::make_unique<SMwriter_off>(); }, open_writer<SMwriter_off>,
       meshreader::MeshFormat::OFF},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<SMwriter> writer = c.make();
    // A null offset makes the writer print the floats themselves.
    const std::string bytes = write_vertices(*writer, c.open, vertices, nullptr);
    meshreader::Mesh mesh;
    std::string error;
    ASSERT_TRUE(meshreader::parse_mesh(bytes, c.format, &mesh, &error)) << c.name << error;
    ASSERT_EQ(mesh.vertices.size(), vertices.size()) << c.name;
    for (size_t i = 0; i < vertices.size(); i++) {
      for (int k = 0; k < 3; k++) {
        // The message prints both values with default stream precision, which may show them as
        // equal even when their bits differ.
        EXPECT_TRUE(same_bits(mesh.vertices[i][k], vertices[i][k]))
            << c.name << " vertex " << i << " coordinate " << k << ": wrote " << vertices[i][k]
            << ", read " << mesh.vertices[i][k];
      }
    }
  }
}

TEST(SMwriterRoundTrip, SmaHeaderBoxReadsBackBitExact) {
  ScratchFile out;
  SMwriter_sma writer;
  ASSERT_TRUE(writer.open(out.open()));
  const float lo[3] = {1000.15625f, std::nextafter(1000.15625f, 0.0f), -3.0e-38f};
  const float hi[3] = {0.1f, 123456792.0f, 1e-45f};
  // The box uses the same hard values as the vertices: a neighbouring pair, a near-minimal normal
  // float and the smallest denormal.
  writer.set_boundingbox(lo, hi);
  writer.write_vertex(lo);
  writer.close();
  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::parse_mesh(out.bytes(), meshreader::MeshFormat::SMA, &mesh, &error))
      << error;
  ASSERT_TRUE(mesh.has_bb);
  for (int k = 0; k < 3; k++) {
    EXPECT_TRUE(same_bits(mesh.bb_min[k], lo[k])) << k;
    EXPECT_TRUE(same_bits(mesh.bb_max[k], hi[k])) << k;
  }
}

// Without an offset VTK holds the floats themselves; with one it holds the
// true coordinates, which only a double can, and says so.
TEST(SMwriterRoundTrip, VtkDeclaresTheTypeItsPointsNeedAndTheyReadBackExactly) {
  const std::vector<Vertex> vertices = hard_vertices();
  // With an offset the expected value is the float widened to double plus the offset, compared
  // with exact equality. The writer must add in double and print enough digits for from_chars to
  // recover that double.
  const double offset[3] = {650100.402, 5200302.455, -12.5};
  for (const bool with_offset : {false, true}) {
    SMwriter_vtk writer;
    const std::string bytes = write_vertices(writer, open_writer<SMwriter_vtk>, vertices,
                                             with_offset ? offset : nullptr);
    std::string type;
    const std::vector<std::string> lines = vtk_points(bytes, &type);
    EXPECT_EQ(type, with_offset ? "double" : "float");
    ASSERT_EQ(lines.size(), vertices.size());
    for (size_t i = 0; i < vertices.size(); i++) {
      if (with_offset) {
        double read[3];
        ASSERT_TRUE(parse_triple(lines[i], read)) << lines[i];
        for (int k = 0; k < 3; k++) EXPECT_EQ(read[k], double{vertices[i][k]} + offset[k]) << i;
      } else {
        float read[3];
        ASSERT_TRUE(parse_triple(lines[i], read)) << lines[i];
        for (int k = 0; k < 3; k++) EXPECT_TRUE(same_bits(read[k], vertices[i][k])) << lines[i];
      }
    }
  }
}

}  // namespace
