// Inputs that hold no point, in every format, end the same way: one ERROR
// line, exit status 1, no output file. Cells a stream finalizes before its
// first point still reach the triangulator, in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh_check.h"
#include "shapefile_encoder.h"
#include "testutil.h"

namespace {

size_t count_error_lines(const std::string& err) {
  size_t count = 0;
  for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
    if (err.compare(at, 6, "ERROR:") == 0) count++;
    if (err.find('\n', at) == std::string::npos) break;
  }
  return count;
}

TEST(EmptyInput, EveryFormatEndsWithOneErrorAndNoOutput) {
  const std::string ply_header =
      "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
      "property float z\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.raw", ""},
      {"short.raw", "abc"},  // less than one triple
      {"empty.ply", ply_header},
      {"empty.shp", shapefile_encoder::file(1, std::vector<shapefile_encoder::Shape>{})},
      {"cells.spa", "# comment\nx cell 0\n"},  // finalization only, box computed
      {"boxed.spa", "# bb_min 0 0 0\n# bb_max 1 1 1\nx cell 0\n"},  // no box pass
      {"empty.txt", ""},
      {"empty.node", ""},
  };
  for (const auto& c : cases) {
    testutil::TempDir dir;
    const std::string input = dir.file(c.name);
    testutil::write_file(input, c.bytes);
    for (const char* output : {"mesh.smb", "mesh.off"}) {
      const testutil::RunResult run = testutil::run_trilace({"-i", input, "-o", dir.file(output)});
      EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
      EXPECT_EQ(count_error_lines(run.err), 1u) << c.name << ": " << run.err;
      EXPECT_FALSE(testutil::file_exists(dir.file(output))) << c.name;
    }
  }
}

// Cell 1 (upper x, lower y) is finalized before any point arrives: the
// points later sent into it are dropped, the others triangulated.
TEST(EmptyInput, CellsFinalizedBeforeTheFirstPointStillCount) {
  const std::string spa =
      "# finalizemethod SP_QUAD_TREE\n# bb_min 0 0 0\n# bb_max 8 8 0\n"
      "x cell 1\n"
      "v 0 0 0\nv 3 0 0\nv 0 3 0\nv 3 3 0\nv 1 6 0\n"
      "v 6 1 0\nv 7 2 0\n"  // inside cell 1
      "v 8 8 0\nv 0 8 0\nx cell 0\n";
  testutil::TempDir dir;
  testutil::write_file(dir.file("early.spa"), spa);
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", dir.file("early.spa")}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("WARNING: point (6, 1) arrived in finalized space and is not inserted\n"),
            std::string::npos)
      << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  const std::vector<mesh_check::Position> kept = {{0, 0}, {3, 0}, {0, 3}, {3, 3},
                                                  {1, 6}, {8, 8}, {0, 8}};
  EXPECT_EQ(mesh_check::check_triangulation(kept, run.mesh), "");
}

}  // namespace
