// Inputs that once broke the engine. Tiny ones whose points span the whole
// float range, with exactly collinear runs, made it loop without end while
// its memory grew; a finalized integer grid made it drop a point on the
// box's border, beyond hull edges already written. Each must now give the
// Delaunay triangulation of all its distinct points.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "spreadopener.h"
#include "testutil.h"

namespace {

// The points of a stream as the tool reads them, in float.
std::vector<mesh_check::Position> read_points(const std::string& path) {
  std::vector<mesh_check::Position> points;
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  testing::internal::CaptureStderr();  // the readers' count warnings
  const std::unique_ptr<SPreader> reader = opener.open();
  if (reader) {
    for (int event = reader->read_event(); event != 0; event = reader->read_event()) {
      if (event != 1) continue;
      if (reader->datatype == SP_FLOAT) {
        points.push_back({reader->point_f[0], reader->point_f[1]});
      } else {
        points.push_back({static_cast<float>(reader->point_d[0]),
                          static_cast<float>(reader->point_d[1])});
      }
    }
    reader->close();
  }
  testing::internal::GetCapturedStderr();
  return points;
}

class DegenerateInput : public testing::TestWithParam<const char*> {};

TEST_P(DegenerateInput, GivesTheDelaunayTriangulationOfItsDistinctPoints) {
  const std::string path = std::string(TRILACE_TEST_DATA "/degenerate/") + GetParam();
  const std::vector<mesh_check::Position> points = read_points(path);
  ASSERT_GE(points.size(), 7u);
  testutil::TempDir dir;
  // The indexed formats hold the same mesh, written at the end.
  for (const auto format : {meshreader::MeshFormat::SMB, meshreader::MeshFormat::OFF,
                            meshreader::MeshFormat::PLY}) {
    const mesh_check::Run run = mesh_check::triangulate_to(format, {"-i", path}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("dropped"), std::string::npos) << run.err;
    ASSERT_TRUE(run.read_ok) << run.read_error;
    EXPECT_FALSE(run.mesh.triangles.empty());
    EXPECT_EQ(mesh_check::check_triangulation(points, run.mesh), "");
  }
}

struct Case {
  const char* file;
  const char* name;
};
const Case kCases[] = {{"engine-hang-7.raw", "SevenRawPoints"},
                       {"engine-hang-min.spb", "FinalizedSpb"},
                       {"border-grid-48.spb", "FinalizedGridWithBorderPoints"}};

INSTANTIATE_TEST_SUITE_P(Files, DegenerateInput,
                         testing::Values(kCases[0].file, kCases[1].file, kCases[2].file),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(kCases[info.index].name);
                         });

}  // namespace
