// A parent with an event loop may hand the tool a pipe it keeps
// non-blocking. Reads and writes on it fail with EAGAIN whenever the other
// side lags, which the run must wait out: the mesh is the one the same
// points give from files, whole, with status 0. The parent's own end keeps
// its flag, since the parent relies on it.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "meshreader.h"
#include "point_files.h"
#include "point_sets.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::Point;

std::vector<Point> points() {
  std::mt19937 random(12);
  std::vector<Point> made;
  for (int i = 0; i < 8000; i++) {
    made.push_back({point_sets::lattice(random, 400), point_sets::lattice(random, 400),
                    point_sets::lattice(random, 30)});
  }
  return made;
}

struct Case {
  const char* name;
  bool text;  // else a finalized SPB stream
  meshreader::MeshFormat format;
  const char* format_flag;
};

const Case kCases[] = {
    {"TextToSma", true, meshreader::MeshFormat::SMA, "-osma"},
    {"TextToSmb", true, meshreader::MeshFormat::SMB, "-osmb"},
    {"FinalizedSpbToSma", false, meshreader::MeshFormat::SMA, "-osma"},
};

class NonblockingPipes : public testing::TestWithParam<int> {};

TEST_P(NonblockingPipes, AreWaitedOnAndGiveTheWholeMesh) {
  const Case& c = kCases[GetParam()];
  const std::vector<Point> input = points();
  const std::string bytes = c.text ? point_files::as_text(input)
                                   : point_files::as_stream(input, streamgen::Format::SPB_LE, true);
  const std::vector<std::string> reading =
      c.text ? std::vector<std::string>{"-itxt", "-finalize"} : std::vector<std::string>{"-ispb"};
  std::vector<mesh_check::FilePoint> file_points;
  for (const Point& p : input) file_points.push_back({p.x, p.y});
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> args = reading;
    args.insert(args.end(), {c.format_flag, "-threads", threads});
    // The same run with a file for its input and output.
    const testutil::RunResult expected = testutil::run_trilace(args, bytes, true);
    ASSERT_EQ(expected.status, 0) << expected.err;
    int input_flags = 0;
    const testutil::RunResult run = testutil::run_trilace_on_nonblocking_pipes(args, bytes, &input_flags);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(input_flags & O_NONBLOCK, 0);
    EXPECT_EQ(run.out, expected.out);
    meshreader::Mesh mesh;
    std::string error;
    ASSERT_TRUE(meshreader::parse_mesh(run.out, c.format, &mesh, &error)) << error;
    // Standard output cannot be rewound for the header's triangle count.
    EXPECT_EQ(mesh.nfaces, -1);
    mesh.nfaces = static_cast<int>(mesh.triangles.size());
    EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(file_points, mesh), mesh), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Stdio, NonblockingPipes,
                         testing::Range(0, static_cast<int>(std::size(kCases))),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kCases[info.param].name);
                         });

}  // namespace
