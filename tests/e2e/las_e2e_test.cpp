// LAS files through the whole program: the mesh of a LAS file is the
// Delaunay triangulation of its points, the same as that of the same points
// given as raw floats; no point is lost to a header box that is too small,
// with or without -finalize; standard input streams; the filters, the
// coordinate system's .prj and the refusals reach the command line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "byteorder.h"
#include "las_writer.h"
#include "mesh_check.h"
#include "testutil.h"

namespace {

namespace lw = las_writer;

// Random points on a millimetre grid of a 1 km square far from the origin.
lw::File random_file(unsigned minor, unsigned format, size_t count) {
  std::mt19937 random(41);
  std::uniform_int_distribution<int32_t> grid(0, 1000000);
  lw::File file;
  file.minor = minor;
  file.format = format;
  for (int i = 0; i < 3; i++) file.scale[i] = 0.001;
  file.offset[0] = 650000.0;
  file.offset[1] = 5200000.0;
  for (size_t k = 0; k < count; k++) {
    lw::Point p;
    p.x = grid(random);
    p.y = grid(random);
    p.z = grid(random) / 10;
    p.classification = static_cast<uint8_t>(k % 3 == 0 ? 2 : 1 + k % 7);
    file.points.push_back(p);
  }
  return file;
}

std::vector<mesh_check::FilePoint> file_points(const lw::File& file) {
  std::vector<mesh_check::FilePoint> points;
  for (const lw::Point& p : file.points) {
    points.push_back({lw::coordinate(file, p, 0), lw::coordinate(file, p, 1)});
  }
  return points;
}

// The centre of the box of the points: the frame of a LAS file whose
// header box is theirs.
void centre_of(const lw::File& file, double* centre) {
  for (int i = 0; i < 3; i++) {
    double lo = 1e300, hi = -1e300;
    for (const lw::Point& p : file.points) {
      lo = std::min(lo, lw::coordinate(file, p, i));
      hi = std::max(hi, lw::coordinate(file, p, i));
    }
    centre[i] = 0.5 * (lo + hi);
  }
}

TEST(LasEndToEnd, MeshEqualsTheMeshOfTheSamePointsAsRawFloats) {
  for (const unsigned format : {1u, 6u}) {
    const lw::File file = random_file(format >= 6 ? 4 : 2, format, 4000);
    testutil::TempDir dir;
    const std::string las = dir.file("tile.las");
    testutil::write_file(las, lw::bytes(file));
    double centre[3];
    centre_of(file, centre);
    std::string raw;
    for (const lw::Point& p : file.points) {
      unsigned char record[12];
      for (int i = 0; i < 3; i++) {
        put_le_float(record + 4 * i, static_cast<float>(lw::coordinate(file, p, i) - centre[i]));
      }
      raw.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    testutil::write_file(dir.file("tile.raw"), raw);

    const mesh_check::Run from_las = mesh_check::triangulate_to_smb({"-i", las}, dir.path());
    ASSERT_EQ(from_las.status, 0) << from_las.err;
    ASSERT_TRUE(from_las.read_ok) << from_las.read_error;
    EXPECT_EQ(from_las.err.find("compute bounding box"), std::string::npos);
    EXPECT_EQ(mesh_check::check_triangulation(
                  mesh_check::in_mesh_frame(file_points(file), from_las.mesh), from_las.mesh),
              "");
    for (int i = 0; i < 3; i++) EXPECT_EQ(from_las.mesh.offset[i], centre[i]);
    const mesh_check::Run from_raw =
        mesh_check::triangulate_to_smb({"-i", dir.file("tile.raw")}, dir.path());
    ASSERT_EQ(from_raw.status, 0) << from_raw.err;
    EXPECT_EQ(mesh_check::triangle_keys(from_las.mesh), mesh_check::triangle_keys(from_raw.mesh));

    // Finalized, the LAS file's frame is chosen from its points; the mesh
    // is still their Delaunay triangulation.
    const mesh_check::Run finalized =
        mesh_check::triangulate_to_smb({"-i", las, "-finalize"}, dir.path());
    ASSERT_EQ(finalized.status, 0) << finalized.err;
    ASSERT_TRUE(finalized.read_ok) << finalized.read_error;
    EXPECT_EQ(mesh_check::check_triangulation(
                  mesh_check::in_mesh_frame(file_points(file), finalized.mesh), finalized.mesh),
              "");
  }
}

// A stale header box a tenth of the data's: every point is in the mesh,
// with one warning without -finalize and none with it; from a file and
// from standard input alike.
TEST(LasEndToEnd, HeaderBoxTooSmallLosesNoPoint) {
  lw::File file = random_file(2, 3, 3000);
  const double lo[3] = {650400.0, 5200400.0, 0.0}, hi[3] = {650500.0, 5200500.0, 10.0};
  lw::set_box(file, lo, hi);
  const std::string bytes = lw::bytes(file);
  testutil::TempDir dir;
  const std::string las = dir.file("stale.las");
  testutil::write_file(las, bytes);
  const std::vector<std::vector<std::string>> inputs = {
      {"-i", las}, {"-i", las, "-finalize"}, {"-ilas", "-i", "/dev/stdin"}};
  for (const auto& input : inputs) {
    std::vector<std::string> args = input;
    args.insert(args.end(), {"-osmb", "-o", dir.file("mesh.smb")});
    const bool from_stdin = input[0] == "-ilas";
    const testutil::RunResult run = testutil::run_trilace(args, bytes, from_stdin);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool finalized = input.size() == 3 && input[2] == "-finalize";
    EXPECT_EQ(run.err.find("points lie outside the LAS header's bounding box") != std::string::npos,
              !finalized)
        << run.err;
    meshreader::Mesh mesh;
    std::string error;
    ASSERT_TRUE(meshreader::read_mesh_file(dir.file("mesh.smb"), meshreader::MeshFormat::SMB, &mesh,
                                           &error))
        << error;
    EXPECT_EQ(mesh.vertices.size(), file.points.size());
    EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(file_points(file), mesh), mesh),
              "");
  }
}

// The filters through the command line, and -v's count of what each dropped.
TEST(LasEndToEnd, FiltersKeepTheirClassesAndReportTheirCounts) {
  lw::File file = random_file(4, 6, 2000);
  for (size_t k = 0; k < file.points.size(); k += 10) file.points[k].withheld = true;
  testutil::TempDir dir;
  const std::string las = dir.file("classes.las");
  testutil::write_file(las, lw::bytes(file));
  std::vector<mesh_check::FilePoint> ground;
  size_t withheld_ground = 0, withheld = 0;
  for (const lw::Point& p : file.points) {
    withheld += p.withheld;
    if (p.classification != 2) continue;
    if (p.withheld) {
      withheld_ground++;
    } else {
      ground.push_back({lw::coordinate(file, p, 0), lw::coordinate(file, p, 1)});
    }
  }
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", las, "-class", "2", "-v"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_EQ(run.mesh.vertices.size(), ground.size());
  EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(ground, run.mesh), run.mesh), "");
  const std::string counts = "LAS filters dropped " + std::to_string(withheld) + " withheld points, " +
                             std::to_string(file.points.size() - ground.size() - withheld) +
                             " by -class, 0 by -drop-class\n";
  EXPECT_NE(run.err.find(counts), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("WARNING: set nverts"), std::string::npos) << run.err;  // npoints is exact

  const mesh_check::Run kept =
      mesh_check::triangulate_to_smb({"-i", las, "-class", "2", "-keep-withheld"}, dir.path());
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.mesh.vertices.size(), ground.size() + withheld_ground);
}

// Misuse and unreadable files: one ERROR line, status 1, no output.
TEST(LasEndToEnd, RefusalsLeaveNoOutput) {
  testutil::TempDir dir;
  const std::string las = dir.file("tile.las");
  const std::string good = lw::bytes(random_file(2, 1, 50));
  testutil::write_file(las, good);
  std::string unknown = good;
  unknown[104] = 12;
  testutil::write_file(dir.file("unknown.las"), unknown);
  testutil::write_file(dir.file("tile.LAZ"), good);
  testutil::write_file(dir.file("points.txt"), "1 2 3\n4 5 6\n7 9 8\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-i", dir.file("unknown.las")}, "ERROR: unknown LAS point data record format 12\n"},
      {{"-i", dir.file("tile.LAZ")},
       "ERROR: compressed LAS (LAZ) is not read: decompress '" + dir.file("tile.LAZ") +
           "' to LAS first\n"},
      {{"-i", las, "-class", "2,x"},
       "ERROR: -class needs a comma-separated list of classes from 0 to 255\n"},
      {{"-i", las, "-drop-class", "300"},
       "ERROR: -drop-class needs a comma-separated list of classes from 0 to 255\n"},
      {{"-i", dir.file("points.txt"), "-keep-withheld"},
       "ERROR: -keep-withheld works only with LAS input\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", dir.file("out.smb")});
    const testutil::RunResult run = testutil::run_trilace(args);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(testutil::file_exists(dir.file("out.smb"))) << c.err;
  }
}

// An ASCII grid from a LAS file with a WKT gets the WKT in a .prj beside
// it; a grid that cannot be made leaves neither file.
TEST(LasEndToEnd, AsciiGridGetsThePrjOfTheWkt) {
  const std::string wkt = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
                          "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
                          "AUTHORITY[\"EPSG\",\"4326\"]]";
  lw::File file = random_file(4, 6, 500);
  file.vlrs.push_back(lw::wkt(wkt));
  testutil::TempDir dir;
  const std::string las = dir.file("tile.las");
  testutil::write_file(las, lw::bytes(file));
  const testutil::RunResult run = testutil::run_trilace({"-i", las, "-o", dir.file("dem.asc")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testutil::read_file(dir.file("dem.prj")), wkt);

  const testutil::RunResult failed =
      testutil::run_trilace({"-i", las, "-o", dir.file("none.asc"), "-step", "1e-9"});
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_FALSE(testutil::file_exists(dir.file("none.prj")));
  EXPECT_EQ(testutil::directory_names(dir.path()),
            (std::vector<std::string>{"dem.asc", "dem.prj", "tile.las"}));
}

// On a terminal the reading pass of -finalize shows the progress line: a
// LAS stream that stalls for three seconds halfway shows it before the
// (fast) triangulation starts.
TEST(LasEndToEnd, FinalizeReadingPassShowsTheProgressLine) {
  lw::File file = random_file(2, 0, 200000);
  testutil::TempDir dir;
  const std::string las = dir.file("slow.las");
  testutil::write_file(las, lw::bytes(file));
  const std::string feed = "(head -c 2000000 " + las + "; sleep 3; tail -c +2000001 " + las + ")";
  const testutil::RunResult result = testutil::run_trilace_in_shell(
      "script -qec \"" + feed + " | '$1' -ilas -finalize -v\" /dev/null");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("points read"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("read 200000 points"), std::string::npos) << result.out;
}

// With -finalize the points frame themselves: a header box thirty times too
// large does not stretch the raster's extent.
TEST(LasEndToEnd, FinalizeTakesTheBoxOfThePointsNotTheHeader) {
  lw::File file = random_file(2, 1, 2000);
  const double lo[3] = {640000.0, 5190000.0, 0.0}, hi[3] = {670000.0, 5230000.0, 200.0};
  lw::set_box(file, lo, hi);
  testutil::TempDir dir;
  const std::string las = dir.file("wide.las");
  testutil::write_file(las, lw::bytes(file));
  const testutil::RunResult run =
      testutil::run_trilace({"-i", las, "-finalize", "-step", "10", "-o", dir.file("dem.asc")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string grid = testutil::read_file(dir.file("dem.asc"));
  EXPECT_EQ(grid.rfind("ncols         100\nnrows         100\n", 0), 0u) << grid.substr(0, 80);
}

// LAS tiles read as several inputs are one surface: the Delaunay
// triangulation of the points every tile's filter keeps, with or without
// -finalize, and the -v report gives each tile's own lines.
TEST(LasEndToEnd, TilesAreOneSurfaceOfTheirFilteredPoints) {
  const lw::File whole = random_file(4, 6, 4000);
  std::vector<lw::File> tiles(4, whole);
  for (lw::File& tile : tiles) tile.points.clear();
  std::vector<mesh_check::FilePoint> kept;
  for (const lw::Point& p : whole.points) {
    tiles[(p.x >= 500000 ? 1 : 0) + (p.y >= 500000 ? 2 : 0)].points.push_back(p);
    if (p.classification != 7) {
      kept.push_back({lw::coordinate(whole, p, 0), lw::coordinate(whole, p, 1)});
    }
  }
  testutil::TempDir dir;
  std::vector<std::string> args = {"-i"};
  for (size_t k = 0; k < tiles.size(); k++) {
    args.push_back(dir.file("tile" + std::to_string(k) + ".las"));
    testutil::write_file(args.back(), lw::bytes(tiles[k]));
  }
  args.insert(args.end(), {"-drop-class", "7", "-v"});
  for (const bool finalize : {false, true}) {
    std::vector<std::string> run_args = args;
    if (finalize) run_args.push_back("-finalize");
    const mesh_check::Run run = mesh_check::triangulate_to_smb(run_args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(run.read_ok) << run.read_error;
    EXPECT_EQ(run.mesh.vertices.size(), kept.size());
    EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(kept, run.mesh), run.mesh),
              "");
    size_t reports = 0;
    for (size_t at = 0; (at = run.err.find("LAS filters dropped", at)) != std::string::npos; at++) {
      reports++;
    }
    EXPECT_EQ(reports, tiles.size()) << run.err;
    EXPECT_EQ(run.err.find("outside the LAS header's bounding box"), std::string::npos) << run.err;
  }
}

}  // namespace
