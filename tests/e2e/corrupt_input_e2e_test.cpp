// Damaged inputs that the tool must triangulate as well as it can rather than
// stop on: the mesh of what is usable comes out, the rest is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh_check.h"
#include "testutil.h"

namespace {

// Coordinates that are not finite numbers (a NaN first, before any triangle
// exists, and infinities later) cannot be placed: those points are dropped
// with a warning, and the mesh is the Delaunay triangulation of the others.
TEST(CorruptInput, PointsThatAreNotFiniteAreDroppedAndReported) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("nan.spa"),
                       "# bb_min 0 0 0\n# bb_max 8 8 1\n"
                       "v nan 1 0\nv 1 1 0\nv 7 2 0\nv 1 nan 0\nv 6 7 1\nv inf 3 0\n"
                       "v 4 -inf 0\nv 2 5 0\nv 5 5 1\nx cell 0\n");
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", dir.file("nan.spa")}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_NE(run.err.find("WARNING: point (nan, 1) is not a finite position and is not inserted\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("WARNING: 4 points were not finite positions and were not inserted\n"),
            std::string::npos)
      << run.err;
  const std::vector<mesh_check::Position> finite = {{1, 1}, {7, 2}, {6, 7}, {2, 5}, {5, 5}};
  EXPECT_EQ(mesh_check::check_triangulation(finite, run.mesh), "");
}

}  // namespace

// Points outside the header's box lie in no quadtree cell, so once anything
// is finalized nothing keeps the circles around them from being declared
// final while later points still arrive there: from then on they are dropped
// and reported. Before the first finalization nothing has been written and
// they are inserted. The mesh is the Delaunay triangulation of the points
// that were inserted.
TEST(CorruptInput, PointsOutsideTheBoxAreDroppedAndReported) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("outside.spa"),
                       "# finalizemethod SP_QUAD_TREE\n# bb_min 0 0 0\n# bb_max 8 8 1\n"
                       "v 1 1 0\nv 3 1 0\nv 1 3 0\nv 9 9 0\nv -1 0.5 0\nx cell 2\n"
                       "v 9.5 1 0\nv 6 6 1\nv 7 1 0\nv 2 7 0\nx cell 1\nx cell 3\nv 8.5 0.5 0\n"
                       "v 3 6 0\nx cell 4\nx cell 0\n");
  const mesh_check::Run run =
      mesh_check::triangulate_to_smb({"-i", dir.file("outside.spa")}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_NE(run.err.find("WARNING: point (9.5, 1) lies outside the bounding box and is not "
                         "inserted\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("WARNING: 2 points lay outside the bounding box and were not inserted\n"),
            std::string::npos)
      << run.err;
  const std::vector<mesh_check::Position> inside = {{1, 1}, {3, 1}, {1, 3}, {9, 9}, {-1, 0.5},
                                                    {6, 6}, {7, 1}, {2, 7}, {3, 6}};
  EXPECT_EQ(mesh_check::check_triangulation(inside, run.mesh), "");
}

// The first triangle is built from the first three points whatever came
// before them, so after a finalization it may reach outside the box: here
// (9, 6) lies beyond the side x = 8, and the triangle's edge on that side
// faces into the box. Once the triangle is written, that hull edge must stay
// open for the points still arriving on the box's side of it (the engine once
// released it as if the box lay behind it, and ended on the next point with
// "FATAL ERROR: fail to brute_locate a point").
TEST(CorruptInput, AFirstTriangleReachingOutsideTheBoxLeavesItsEdgeOnASideOpen) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("first.spa"),
                       "# finalizemethod SP_QUAD_TREE\n# bb_min 0 0 0\n# bb_max 8 8 1\n"
                       "x cell 2\nv 8 6 0\nv 9 6 0\nv 8 7 0\nx cell 3\n"
                       "v 1 6 0\nv 2 7.5 0\nv 3 5 0\nv 0.5 4.5 1\nx cell 4\nx cell 1\nx cell 0\n");
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", dir.file("first.spa")}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  const std::vector<mesh_check::Position> inserted = {{8, 6}, {9, 6}, {8, 7}, {1, 6},
                                                      {2, 7.5}, {3, 5}, {0.5, 4.5}};
  EXPECT_EQ(mesh_check::check_triangulation(inserted, run.mesh), "");
}

// Once all four children of a cell are finalized, its whole box is finalized
// space although the cell itself is not: a later point there is dropped like
// any point in finalized space.
TEST(CorruptInput, PointInACellWhoseChildrenAreAllFinalizedIsDropped) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("late.spa"),
                       "# finalizemethod SP_QUAD_TREE\n# bb_min 0 0 0\n# bb_max 8 8 1\n"
                       "v 1 1 0\nv 3 1 0\nv 1 3 0\nv 6 6 0\nv 7 1 0\nv 2 7 0\n"
                       "x cell 1\nx cell 2\nx cell 3\nx cell 4\nv 2 2 0\nx cell 0\n");
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", dir.file("late.spa")}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_NE(run.err.find("WARNING: point (2, 2) arrived in finalized space and is not inserted\n"),
            std::string::npos)
      << run.err;
  const std::vector<mesh_check::Position> kept = {{1, 1}, {3, 1}, {1, 3}, {6, 6}, {7, 1}, {2, 7}};
  EXPECT_EQ(mesh_check::check_triangulation(kept, run.mesh), "");
}
