// The engine with vertex numbers beyond 32 bits: a finalized stream is
// triangulated into SMA twice, once with the writer's counts at 0 and once
// started past 2^32 as if billions of vertices and triangles had gone before.
// The first mesh must be the Delaunay triangulation; the second must be the
// same stream with every absolute reference moved by the start, none wrapped.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "meshreader.h"
#include "smwriter_sma.h"
#include "streamgen.h"
#include "testutil.h"
#include "trilace.h"

namespace {

std::string triangulate_to_sma(const std::vector<streamgen::Point>& points, int64_t start) {
  const streamgen::Box box = streamgen::bounding_box(points);
  const std::vector<streamgen::Event> events =
      streamgen::make_events(points, box, 4, streamgen::Order::Z, 1);
  testutil::TempDir dir;
  const std::string path = dir.file("mesh.sma");
  SMwriter_sma writer;
  EXPECT_TRUE(writer.open(fopen(path.c_str(), "w")));
  writer.v_count = start;
  writer.f_count = start;
  Trilace trilace;
  trilace.open(&writer);
  trilace.set_boundingbox(box.min, box.max);
  for (const streamgen::Event& event : events) {
    if (event.is_point) {
      trilace.write_point(&points[static_cast<size_t>(event.index)].x);
    } else {
      trilace.write_finalize_cell(event.index);
    }
  }
  trilace.close();
  writer.close();
  return testutil::read_file(path);
}

// The body lines of an SMA mesh with `start` taken off every positive
// reference; header lines dropped.
std::vector<std::string> body_relative_to(const std::string& sma, int64_t start) {
  std::vector<std::string> lines;
  std::istringstream in(sma);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) == 0) continue;
    if (line[0] != 'f') {
      lines.push_back(line);
      continue;
    }
    int64_t refs[3];
    EXPECT_EQ(sscanf(line.c_str(), "f %" SCNd64 " %" SCNd64 " %" SCNd64, &refs[0], &refs[1],
                     &refs[2]),
              3)
        << line;
    std::string shifted = "f";
    for (const int64_t ref : refs) shifted += " " + std::to_string(ref > 0 ? ref - start : ref);
    lines.push_back(shifted);
  }
  return lines;
}

TEST(TrilaceCounts, VertexNumbersPast32BitsLeaveTheMeshUnchanged) {
  // Sixteenths below 1000 survive the SMA text form of a coordinate exactly.
  std::vector<streamgen::Point> points =
      streamgen::generate_points(streamgen::Distribution::UNIFORM, 2000, 9);
  for (streamgen::Point& p : points) {
    p.x = std::round(p.x * 16) / 16;
    p.y = std::round(p.y * 16) / 16;
  }
  const std::string plain = triangulate_to_sma(points, 0);
  const int64_t start = (int64_t{1} << 32) + 12345;
  const std::string shifted = triangulate_to_sma(points, start);

  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::parse_mesh(plain, meshreader::MeshFormat::SMA, &mesh, &error)) << error;
  std::vector<mesh_check::Position> positions;
  for (const streamgen::Point& p : points) positions.emplace_back(p.x, p.y);
  EXPECT_EQ(mesh_check::check_triangulation(positions, mesh), "");

  EXPECT_EQ(body_relative_to(shifted, start), body_relative_to(plain, 0));
  EXPECT_NE(shifted.find("# nfaces " + std::to_string(start + mesh.triangles.size())),
            std::string::npos);
}

}  // namespace
