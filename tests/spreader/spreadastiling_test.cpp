/*
 * Tests the tiling wrapper that SPreadOpener returns when its tiling flag is set. The wrapper
 * replays the wrapped reader's points once per tile, shifted by the input box's extent, with x
 * changing fastest, then y, then z. Non-point events are dropped. Each test writes SPA text to a
 * temporary file, opens it through TiledInput, and compares the points read against tiled_points.
 * Captured stderr checks the count and enlarged-box report at open and one progress line per tile
 * change. Further cases cover a missing header box, reopening, a reader that cannot start over,
 * bad open arguments, and triangulating a tiled shapefile.
 */
#include "spreadastiling.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "meshreader.h"
#include "shapefile_encoder.h"
#include "smwriter_smb.h"
#include "spreadopener.h"
#include "testutil.h"
#include "trilace.h"

namespace {

using Point = std::array<double, 3>;

// Ten points in the box (0, 0, 0) to (1, 2, 5), corners included, with
// finalization events between them that the tiling must drop.
const std::vector<Point> kPoints = {{0, 0, 0},     {1, 2, 5},     {0.5, 1, 3},   {0.25, 0.5, 1},
                                    {0.75, 1.5, 2}, {1, 0, 4},     {0, 2, 0.5},   {0.125, 1.75, 2.5},
                                    {0.875, 0.25, 1.5}, {0.5, 0.5, 4.5}};

// With a header, the stream announces 10 points and the box, in double or float form. Without one,
// the reader has neither count nor box.
std::string spa_stream(bool doubles, bool with_header) {
  std::string text;
  if (with_header) {
    text += "# npoints 10\n";
    text += doubles ? "# datatype SP_DOUBLE\n# bb_min_d 0 0 0\n# bb_max_d 1 2 5\n"
                    : "# bb_min 0 0 0\n# bb_max 1 2 5\n";
  }
  for (size_t i = 0; i < kPoints.size(); i++) {
    char line[96];
    // Nine significant digits are enough for a float to read back to the same value. The
    // coordinates here are exact binary fractions, so float and double streams carry identical
    // values.
    snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", kPoints[i][0], kPoints[i][1], kPoints[i][2]);
    text += line;
    // This holds for i = 2, 5 and 8, so three "x cell" events sit after the third, sixth and ninth
    // points and must never reach read_points.
    if (i % 3 == 2) text += "x cell " + std::to_string(i) + "\n";
  }
  return text;
}

// An opener that wraps its reader in a tiling of tx by ty by tz.
struct TiledInput {
  // The file is written before the opener is given its name, and the tiling fields must be set
  // before open() is called for the opener to return the wrapper.
  TiledInput(const std::string& text, int tx, int ty, int tz) {
    testutil::write_file(path, text);
    opener.set_file_name(path.c_str());
    opener.tiling = true;
    opener.tiles_x = tx;
    opener.tiles_y = ty;
    opener.tiles_z = tz;
  }
  // Returns nullptr if the opener produced something other than a tiling. The reader member keeps
  // ownership either way.
  SPreadAsTiling* open() {
    reader = opener.open();
    return dynamic_cast<SPreadAsTiling*>(reader.get());
  }

  // Member order matters: dir must be constructed before path, which calls dir.file. Destruction
  // runs in reverse, so reader and opener go before the temporary directory.
  testutil::TempDir dir;
  const std::string path = dir.file("points.spa");
  SPreadOpener opener;
  std::unique_ptr<SPreader> reader;
};

// Every point to the end, from point_f or point_d by the stream's datatype;
// any other event fails the test.
std::vector<Point> read_points(SPreader& reader) {
  std::vector<Point> points;
  // Reads until event 0. An unexpected event fails the test but its point fields are still stored,
  // so the comparison afterwards also shows the damage.
  for (int event; (event = reader.read_event()) != 0;) {
    EXPECT_EQ(event, 1);
    // The stream's datatype decides which array holds the current point; reading the other would
    // give stale values.
    if (reader.datatype == SP_FLOAT) {
      points.push_back({reader.point_f[0], reader.point_f[1], reader.point_f[2]});
    } else {
      points.push_back({reader.point_d[0], reader.point_d[1], reader.point_d[2]});
    }
  }
  return points;
}

// The wrapped points shifted tile by tile, x fastest; the box extent is
// (1, 2, 5), so every shift is exact in float as in double.
std::vector<Point> tiled_points(int tx, int ty, int tz) {
  // Tile (x, y, z) adds (x, 2y, 5z). For example, tile (1, 2, 0) turns {0.5, 1, 3} into {1.5, 5,
  // 3}.
  std::vector<Point> points;
  for (int z = 0; z < tz; z++) {
    for (int y = 0; y < ty; y++) {
      for (int x = 0; x < tx; x++) {
        for (const Point& p : kPoints) points.push_back({p[0] + x, p[1] + 2 * y, p[2] + 5 * z});
      }
    }
  }
  return points;
}

// open_err and read_err are the exact stderr expected at open and during reading. bb_max is the
// enlarged box's maximum; the minimum stays 0 in every case.
struct TilingCase {
  const char* name;
  bool doubles;
  int tx, ty, tz;
  const char* open_err;
  const char* read_err;
  double bb_max[3];
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const TilingCase& c, std::ostream* os) { *os << c.name; }

// 10 points times 2x3 tiles gives 60. The box is reported in 2D because tz is 1, and is enlarged
// to 1*2 = 2 by 2*3 = 6.
const char* const kTwoByThreeOpen =
    "original points 10 times 2x3 tiling makes 60 points\n"
    "original 2D bounding box 0 0 / 1 2\n"
    "enlarged to 0 0 / 2 6\n";
// One line per tile change, every 10 points, x advancing before y. The first tile (0, 0) gets no
// line, so six tiles give five lines.
const char* const kTwoByThreeRead =
    "advancing to tile 1 x 0 after point 10\n"
    "advancing to tile 0 x 1 after point 20\n"
    "advancing to tile 1 x 1 after point 30\n"
    "advancing to tile 0 x 2 after point 40\n"
    "advancing to tile 1 x 2 after point 50\n";

class SPreadAsTilingGrid : public testing::TestWithParam<TilingCase> {};

TEST_P(SPreadAsTilingGrid, ReplicatesTheStreamTileByTile) {
  const TilingCase& c = GetParam();
  TiledInput input(spa_stream(c.doubles, true), c.tx, c.ty, c.tz);
  testing::internal::CaptureStderr();
  SPreadAsTiling* tiling = input.open();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.open_err);
  ASSERT_NE(tiling, nullptr);

  // For example, 10 * 2 * 3 * 1 = 60 points.
  const int expected_count = 10 * c.tx * c.ty * c.tz;
  EXPECT_EQ(tiling->npoints, expected_count);
  EXPECT_EQ(tiling->p_count, 0);
  EXPECT_EQ(tiling->datatype, c.doubles ? SP_DOUBLE : SP_FLOAT);
  // The finalization events are dropped, so the wrapper announces no finalization method.
  EXPECT_EQ(tiling->finalizemethod, SP_NONE);
  EXPECT_FALSE(tiling->offset_d);
  for (int i = 0; i < 3; i++) {
    if (c.doubles) {
      EXPECT_EQ(tiling->bb_min_d[i], 0.0);
      // Double streams are compared on bb_max_d exactly, float streams on bb_max_f against the
      // value cast to float. The z maximum stays 5 unless tz exceeds 1.
      EXPECT_EQ(tiling->bb_max_d[i], c.bb_max[i]);
    } else {
      EXPECT_EQ(tiling->bb_min_f[i], 0.0f);
      EXPECT_EQ(tiling->bb_max_f[i], static_cast<float>(c.bb_max[i]));
    }
  }

  testing::internal::CaptureStderr();
  const std::vector<Point> points = read_points(*tiling);
  EXPECT_EQ(tiling->read_event(), 0);  // the end stays the end
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.read_err);
  EXPECT_EQ(points, tiled_points(c.tx, c.ty, c.tz));
  EXPECT_EQ(tiling->p_count, expected_count);
  tiling->close(true);
}

// The 1x1x2 case tiles only in z, so the report switches to a 3D box, z grows from 5 to 10, and
// the single progress line names three indices.
INSTANTIATE_TEST_SUITE_P(
    Tilings, SPreadAsTilingGrid,
    testing::Values(
        TilingCase{"Float2x3", false, 2, 3, 1, kTwoByThreeOpen, kTwoByThreeRead, {2, 6, 5}},
        TilingCase{"Double2x3", true, 2, 3, 1, kTwoByThreeOpen, kTwoByThreeRead, {2, 6, 5}},
        TilingCase{"Float1x1x2", false, 1, 1, 2,
                   "original points 10 times 1x1x2 tiling makes 20 points\n"
                   "original 3D bounding box 0 0 0 / 1 2 5\n"
                   "enlarged to 0 0 0 / 1 2 10\n",
                   "advancing to tile 0 x 0 x 1 after point 10\n", {1, 2, 10}}),
    [](const testing::TestParamInfo<TilingCase>& info) { return info.param.name; });

// Index 52 lies in tile 5. With tx = 2 and x fastest, tile 5 is x 1, y 2. Its third point {0.5, 1,
// 3} shifted by (1, 4, 0) is {1.5, 5, 3}.
TEST(SPreadAsTiling, ThePointOfTheExampleLandsInTileOneTwo) {
  TiledInput input(spa_stream(false, true), 2, 3, 1);
  testing::internal::CaptureStderr();
  SPreadAsTiling* tiling = input.open();
  ASSERT_NE(tiling, nullptr);
  const std::vector<Point> points = read_points(*tiling);
  // Ends the capture; the open report and progress lines are not checked here.
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(points.size(), 60u);
  EXPECT_EQ(points[50 + 2], (Point{1.5, 5, 3}));  // third point of the sixth tile
  tiling->close(true);
}

// Without a header, the wrapper has no box (bb_min_f unset) and no count (npoints -1) until
// compute_bounding_box runs. compute_bounding_box must then leave the stream at its first point,
// since all 60 points are read afterwards.
TEST(SPreadAsTiling, ComputesTheBoxOfAStreamWithoutOneAndStartsOver) {
  TiledInput input(spa_stream(false, false), 2, 3, 1);
  testing::internal::CaptureStderr();
  SPreadAsTiling* tiling = input.open();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no count, no box to report
  ASSERT_NE(tiling, nullptr);
  EXPECT_FALSE(tiling->bb_min_f);
  EXPECT_EQ(tiling->npoints, -1);

  testing::internal::CaptureStderr();
  // The test expects false here while the call still fills in the count and the enlarged box and
  // prints the same report as a headed stream does at open.
  EXPECT_FALSE(tiling->compute_bounding_box());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kTwoByThreeOpen);
  EXPECT_EQ(tiling->npoints, 60);
  EXPECT_EQ(tiling->bb_max_f[0], 2.0f);
  EXPECT_EQ(tiling->bb_max_f[1], 6.0f);
  EXPECT_EQ(tiling->bb_max_f[2], 5.0f);

  testing::internal::CaptureStderr();
  EXPECT_EQ(read_points(*tiling), tiled_points(2, 3, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kTwoByThreeRead);
  tiling->close(true);
}

// Reopening must reset the tile indices and p_count while keeping the wrapped reader object, the
// count of 60 and the opener's tiling flag.
TEST(SPreadAsTiling, TheOpenerReopensTheWrapperAtItsFirstTile) {
  TiledInput input(spa_stream(false, true), 2, 3, 1);
  testing::internal::CaptureStderr();
  SPreadAsTiling* tiling = input.open();
  ASSERT_NE(tiling, nullptr);
  SPreader* wrapped = tiling->spreader.get();
  // 25 events are two full tiles of 10 plus 5 points, so the wrapper sits in the third tile, x 0,
  // y 1.
  for (int i = 0; i < 25; i++) tiling->read_event();
  ASSERT_EQ(tiling->tile_y, 1);
  EXPECT_TRUE(input.opener.reopen(tiling));
  EXPECT_TRUE(input.opener.tiling);
  EXPECT_EQ(tiling->spreader.get(), wrapped);  // the same reader, wrapped again
  EXPECT_EQ(tiling->tile_x + tiling->tile_y + tiling->tile_z, 0);
  EXPECT_EQ(tiling->p_count, 0);
  EXPECT_EQ(tiling->npoints, 60);
  EXPECT_EQ(read_points(*tiling), tiled_points(2, 3, 1));

  // Closing the wrapper closes the wrapped reader: nothing is left open.
  tiling->close(true);
  // After close, both wrapper and wrapped reader show p_count -1, while npoints keeps its value of
  // 60.
  EXPECT_EQ(wrapped->p_count, -1);
  EXPECT_EQ(tiling->p_count, -1);
  EXPECT_EQ(tiling->npoints, 60);
  // Destroys the wrapper while stderr is still being captured.
  input.reader.reset();
  testing::internal::GetCapturedStderr();
}

// With 2x1 tiling, moving to the second tile after 10 points makes the wrapped reader start over
// from its file. Deleting that file after open makes this fail, and the test expects the process
// to exit with code 1 and a reopen error.
TEST(SPreadAsTiling, AWrappedReaderThatCannotBeRewoundEndsTheProcess) {
  EXPECT_EXIT(
      testutil::exit_as_main([&] {
        TiledInput input(spa_stream(false, true), 2, 1, 1);
        SPreadAsTiling* tiling = input.open();
        remove(input.path.c_str());
        while (tiling->read_event() != 0) {
        }
      }),
      testing::ExitedWithCode(1), "ERROR: cannot reopen .*points.spa\n");
}

// open checks the reader first, then the opener. When only the opener is missing, the wrapper
// still keeps the reader it was given, ends at once on read_event, and can be closed.
TEST(SPreadAsTiling, OpenNeedsAReaderAndAnOpener) {
  SPreadOpener opener;
  SPreadAsTiling tiling;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tiling.open(nullptr, &opener, 2, 2, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: spreader is zero\n");

  testutil::TempDir dir;
  testutil::write_file(dir.file("p.spa"), spa_stream(false, true));
  opener.set_file_name(dir.file("p.spa").c_str());
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  SPreader* raw = reader.get();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tiling.open(std::move(reader), nullptr, 2, 2, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: spreadopener is zero\n");
  EXPECT_EQ(tiling.spreader.get(), raw);  // kept, so it is not lost
  EXPECT_EQ(tiling.read_event(), 0);
  tiling.close(true);
}

// A tiled shapefile stream triangulated the way the driver does it: the
// tiles abut, so points on the box's edges meet their copies exactly.
TEST(SPreadAsTiling, ATiledShapefileTriangulatesToTheDelaunayMeshOfAllTiles) {
  namespace shp = shapefile_encoder;
  // A fixed seed gives the same 150 random points in every run.
  std::mt19937 random(17);
  std::uniform_real_distribution<double> coordinate(0.0, 1.0);
  std::vector<shp::Shape> shapes;
  // The four corners fix the box at 50 by 80 from (600000, 4100000), whatever the random points
  // are.
  for (double corner : {0.0, 1.0}) {
    shapes.push_back({1, {{600000 + 50 * corner, 4100000, 0, 0}}});
    shapes.push_back({1, {{600000 + 50 * corner, 4100080, 0, 0}}});
  }
  for (int i = 0; i < 150; i++) {
    shapes.push_back({1, {{600000 + 50 * coordinate(random), 4100000 + 80 * coordinate(random),
                           0, 0}}});
  }
  // A point on the box's left edge; its copy in tile x 1 lies on the edge shared with tile x 0.
  shapes.push_back({1, {{600000, 4100000 + 80 * coordinate(random), 0, 0}}});  // on an edge

  testutil::TempDir dir;
  const std::string path = dir.file("points.shp");
  testutil::write_file(path, shp::file(1, shapes));
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  opener.tiling = true;
  opener.tiles_x = 2;
  opener.tiles_y = 3;
  testing::internal::CaptureStderr();
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  auto* tiling = dynamic_cast<SPreadAsTiling*>(reader.get());
  ASSERT_NE(tiling, nullptr);
  const SPreader& wrapped = *tiling->spreader;

  // The positions the triangulator must see: each point relative to the
  // shapefile's box centre, rounded to float, plus the tile's float shift.
  std::vector<mesh_check::Position> expected;
  // Tile shifts are built from the wrapped reader's float box extents. Each position is coordinate
  // minus offset_d, rounded to float, then shifted in float.
  const float size[2] = {wrapped.bb_max_f[0] - wrapped.bb_min_f[0],
                         wrapped.bb_max_f[1] - wrapped.bb_min_f[1]};
  // The loop order, y outer and x inner, matches the order the wrapper emits tiles.
  for (int ty = 0; ty < 3; ty++) {
    for (int tx = 0; tx < 2; tx++) {
      for (const shp::Shape& s : shapes) {
        const float x = static_cast<float>(s.points[0].x - wrapped.offset_d[0]);
        const float y = static_cast<float>(s.points[0].y - wrapped.offset_d[1]);
        expected.push_back({x + static_cast<float>(tx) * size[0],
                            y + static_cast<float>(ty) * size[1]});
      }
    }
  }

  // Mesh pipeline: Trilace writes into the SMB writer, which writes to the file. They are closed
  // in the order Trilace, reader, writer so the writer outlives everything writing into it.
  const std::string mesh_path = dir.file("mesh.smb");
  FILE* out = fopen(mesh_path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  SMwriter_smb writer;
  writer.open(out);
  writer.set_nverts(reader->npoints);
  Trilace trilace;
  trilace.open(&writer);
  // The triangulator gets the wrapper's enlarged float box, not the wrapped reader's.
  trilace.set_boundingbox(reader->bb_min_f.get(), reader->bb_max_f.get());
  int points = 0;
  for (int event; (event = reader->read_event()) != 0;) {
    ASSERT_EQ(event, 1);
    trilace.write_point(reader->point_f);
    points++;
  }
  trilace.close(true, true);
  reader->close(true);
  writer.close(true, true);
  testing::internal::GetCapturedStderr();
  // Six tiles of 155 shapes give 930 points.
  EXPECT_EQ(points, 6 * static_cast<int>(shapes.size()));

  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::read_mesh_file(mesh_path, meshreader::MeshFormat::SMB, &mesh, &error))
      << error;
  // An empty string means the mesh matched the Delaunay triangulation of the expected positions.
  EXPECT_EQ(mesh_check::check_triangulation(expected, mesh), "");
}

}  // namespace
