// The raster outputs through the whole program: the grid a run makes, every
// cell checked against the mesh of the same input (itself checked for being
// the Delaunay triangulation), the GeoTIFF and the ASCII grid holding the
// same floats, and every refusal leaving one ERROR line and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byteorder.h"
#include "mesh_check.h"
#include "predicates.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

constexpr float kNodata = -9999.0f;

// The cells of a GeoTIFF the tool wrote: the strips follow each other, so
// the pixels are one array from the first strip's offset, north row first.
std::vector<float> tif_cells(const std::string& bytes, int* ncols, int* nrows) {
  const auto* file = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* entries = file + 10;  // classic TIFF, directory at 8
  *ncols = static_cast<int>(get_le32(entries + 8));
  *nrows = static_cast<int>(get_le32(entries + 12 + 8));
  const unsigned char* strip_offsets = entries + 5 * 12;
  uint32_t data = get_le32(strip_offsets + 8);
  if (get_le32(strip_offsets + 4) > 1) data = get_le32(file + data);
  std::vector<float> cells;
  for (int i = 0; i < *ncols * *nrows; i++) cells.push_back(get_le_float(file + data + 4 * i));
  return cells;
}

std::vector<float> asc_cells(const std::string& text) {
  std::vector<float> cells;
  size_t line = 0;
  for (int i = 0; i < 6; i++) line = text.find('\n', line) + 1;  // the header
  const char* p = text.c_str() + line;
  for (char* end;; p = end) {
    const float value = strtof(p, &end);
    if (end == p) break;
    cells.push_back(value);
  }
  return cells;
}

// The value a cell centre gets from the mesh: the height interpolated in a
// triangle that holds it (closed), nodata when none does.
float expected_height(const meshreader::Mesh& mesh, double x, double y, bool* found) {
  const double centre[2] = {x, y};
  for (const auto& t : mesh.triangles) {
    double corner[3][3];
    for (int k = 0; k < 3; k++) {
      for (int i = 0; i < 3; i++) corner[k][i] = mesh.vertices[t[k]][i] + mesh.offset[i];
    }
    double w[3];
    const double sign = orient2d(corner[0], corner[1], corner[2]) > 0 ? 1 : -1;
    w[0] = sign * orient2d(corner[1], corner[2], centre);
    w[1] = sign * orient2d(corner[2], corner[0], centre);
    w[2] = sign * orient2d(corner[0], corner[1], centre);
    if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
    *found = true;
    return static_cast<float>((w[0] * corner[0][2] + w[1] * corner[1][2] + w[2] * corner[2][2]) /
                              (w[0] + w[1] + w[2]));
  }
  *found = false;
  return kNodata;
}

struct Input {
  const char* name;
  std::string file;                         // in the scratch directory
  std::vector<mesh_check::FilePoint> points;  // as the file gives them
};

// 1500 uniform points in a finalized stream: vertices leave the writer as
// the front moves.
Input finalized_stream(const testutil::TempDir& dir) {
  const auto points = streamgen::generate_points(streamgen::Distribution::UNIFORM, 1500, 4);
  streamgen::Options options;
  options.format = streamgen::Format::SPB_LE;
  options.order = streamgen::Order::ROW;
  options.level = 3;
  Input input{"finalized", dir.file("points.spb"), {}};
  testutil::write_file(input.file, streamgen::encode_stream(points, options));
  for (const auto& p : points) input.points.push_back({p.x, p.y});
  return input;
}

// 800 points far from the origin in text: the mesh is relative to the
// offset the box pass chooses, the raster in true coordinates.
Input far_text(const testutil::TempDir& dir) {
  std::mt19937 random(8);
  std::uniform_real_distribution<double> coordinate(0.0, 300.0);
  std::string text;
  Input input{"far text", dir.file("points.txt"), {}};
  for (int i = 0; i < 800; i++) {
    char line[96];
    snprintf(line, sizeof line, "%.3f %.3f %.3f\n", 650000 + coordinate(random),
             5200000 + coordinate(random), coordinate(random) / 7);
    text += line;
    double x, y;
    sscanf(line, "%lf %lf", &x, &y);
    input.points.push_back({x, y});
  }
  testutil::write_file(input.file, text);
  return input;
}

TEST(RasterEndToEnd, EveryCellIsTheMeshsHeightAtItsCentreInBothFormats) {
  exactinit();
  testutil::TempDir dir;
  for (const Input& input : {finalized_stream(dir), far_text(dir)}) {
    SCOPED_TRACE(input.name);
    const mesh_check::Run mesh_run = mesh_check::triangulate_to_smb({"-i", input.file}, dir.path());
    ASSERT_EQ(mesh_run.status, 0) << mesh_run.err;
    ASSERT_TRUE(mesh_run.read_ok) << mesh_run.read_error;
    ASSERT_EQ(mesh_check::check_triangulation(
                  mesh_check::in_mesh_frame(input.points, mesh_run.mesh), mesh_run.mesh),
              "");

    const std::string tif = dir.file("r.tif"), asc = dir.file("r.asc");
    const auto tif_run = testutil::run_trilace({"-i", input.file, "-o", tif, "-step", "7", "-v"});
    ASSERT_EQ(tif_run.status, 0) << tif_run.err;
    EXPECT_NE(tif_run.err.find("raster: cell size 7, "), std::string::npos) << tif_run.err;
    const auto asc_run =
        testutil::run_trilace({"-i", input.file, "-oasc", "-o", asc, "-step", "7"});
    ASSERT_EQ(asc_run.status, 0) << asc_run.err;

    int ncols = 0, nrows = 0;
    const std::vector<float> cells = tif_cells(testutil::read_file(tif), &ncols, &nrows);
    EXPECT_EQ(asc_cells(testutil::read_file(asc)), cells);
    // The grid's corner: the box's lower-left corner snapped down to 7s.
    const std::string text = testutil::read_file(asc);
    double x0 = 0, y0 = 0;
    sscanf(strstr(text.c_str(), "xllcorner"), "xllcorner %lf", &x0);
    sscanf(strstr(text.c_str(), "yllcorner"), "yllcorner %lf", &y0);
    EXPECT_EQ(std::fmod(x0, 7.0), 0.0);
    EXPECT_EQ(std::fmod(y0, 7.0), 0.0);

    int covered = 0;
    for (int row = 0; row < nrows; row++) {
      for (int column = 0; column < ncols; column++) {
        const double x = x0 + (column + 0.5) * 7, y = y0 + (nrows - row - 0.5) * 7;
        bool found = false;
        const float want = expected_height(mesh_run.mesh, x, y, &found);
        const float got = cells[static_cast<size_t>(row) * ncols + column];
        covered += found;
        if (!found) {
          ASSERT_EQ(got, kNodata) << x << " " << y;
        } else {
          ASSERT_NEAR(got, want, 1e-5 * std::max(1.0f, std::fabs(want))) << x << " " << y;
        }
      }
    }
    EXPECT_GT(covered, ncols * nrows / 2);
  }
}

struct BadRun {
  const char* name;
  std::vector<std::string> args;  // after "-i <input>", with OUT for the output path
  const char* message;            // the start of the ERROR line
};

TEST(RasterEndToEnd, BadOptionsGiveOneErrorLineAndLeaveNoFile) {
  const BadRun runs[] = {
      {"zero step", {"-o", "OUT.tif", "-step", "0"}, "ERROR: -step needs a positive cell size"},
      {"negative step", {"-o", "OUT.asc", "-step", "-2"}, "ERROR: -step needs a positive"},
      {"word step", {"-o", "OUT.tif", "-step", "fine"}, "ERROR: -step needs a positive"},
      {"missing step", {"-o", "OUT.tif", "-step"}, "ERROR: -step needs a positive"},
      {"infinite step", {"-o", "OUT.tif", "-step", "inf"}, "ERROR: -step needs a positive"},
      {"empty extent", {"-o", "OUT.tif", "-extent", "0", "0", "0", "10"}, "ERROR: -extent needs"},
      {"inverted extent", {"-o", "OUT.asc", "-extent", "0", "10", "10", "0"}, "ERROR: -extent"},
      {"short extent", {"-o", "OUT.tif", "-extent", "0", "0", "10"}, "ERROR: -extent needs"},
      {"nan nodata", {"-o", "OUT.tif", "-nodata", "nan"}, "ERROR: -nodata needs"},
      {"huge nodata", {"-o", "OUT.tif", "-nodata", "1e39"}, "ERROR: -nodata needs"},
      {"epsg zero", {"-o", "OUT.tif", "-epsg", "0"}, "ERROR: -epsg needs"},
      {"epsg fraction", {"-o", "OUT.tif", "-epsg", "4326.5"}, "ERROR: -epsg needs"},
      {"too many cells", {"-o", "OUT.tif", "-step", "1e-6"}, "ERROR: raster too large"},
      {"too many cells asc", {"-oasc", "-o", "OUT", "-step", "1e-4"}, "ERROR: raster too large"},
      {"output directory missing", {"-o", "OUT/none/x.tif"}, "ERROR: cannot open file"},
  };
  const std::string input = std::string(TRILACE_EXAMPLES) + "/terrain.spa";
  for (const BadRun& run : runs) {
    SCOPED_TRACE(run.name);
    testutil::TempDir dir;
    std::vector<std::string> args = {"-i", input};
    for (const std::string& arg : run.args) {
      args.push_back(arg.rfind("OUT", 0) == 0 ? dir.file("out") + arg.substr(3) : arg);
    }
    const auto result = testutil::run_trilace(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind(run.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(testutil::run_program("/bin/sh", {"-c", "ls -A " + dir.path()}).out, "");
  }
}

// A disk without room for the raster, made with a file-size limit (with its
// signal ignored, so the reservation fails with an error, as on a full disk).
TEST(RasterEndToEnd, NoRoomForTheRasterIsOneErrorLineAndNoFile) {
  const std::string input = std::string(TRILACE_EXAMPLES) + "/terrain.spa";
  for (const char* output : {"r.tif", "r.asc"}) {
    SCOPED_TRACE(output);
    testutil::TempDir dir;
    const auto result = testutil::run_program(
        "/bin/sh", {"-c", "ulimit -f 16; trap '' XFSZ; exec \"$@\"", "sh", TRILACE_BINARY, "-i",
                    input, "-o", dir.file(output), "-step", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("ERROR: cannot write ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(": cannot reserve "), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(testutil::run_program("/bin/sh", {"-c", "ls -A " + dir.path()}).out, "");
  }
}

// Standard output and a device get the GeoTIFF through a temporary file:
// the same bytes as a regular output file.
TEST(RasterEndToEnd, StandardOutputAndDevicesGetTheSameGeoTiff) {
  const std::string input = std::string(TRILACE_EXAMPLES) + "/terrain.spa";
  testutil::TempDir dir;
  const auto to_file = testutil::run_trilace({"-i", input, "-o", dir.file("r.tif"), "-step", "25"});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  const std::string bytes = testutil::read_file(dir.file("r.tif"));
  const auto to_stdout = testutil::run_trilace({"-i", input, "-otif", "-step", "25"});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, bytes);
  const auto to_device =
      testutil::run_trilace({"-i", input, "-otif", "-o", "/dev/stdout", "-step", "25"});
  ASSERT_EQ(to_device.status, 0) << to_device.err;
  EXPECT_EQ(to_device.out, bytes);
}

// A raster's temporary file (the ASCII grid's cells, the GeoTIFF for
// standard output) lies in -temp DIR, else in $TMPDIR: the same bytes as a
// run with the defaults where that directory exists, one ERROR line naming
// it and no file left where it does not.
TEST(RasterEndToEnd, TemporaryRastersGoToTheTempDirectoryElseTmpdir) {
  const std::string input = std::string(TRILACE_EXAMPLES) + "/terrain.spa";
  testutil::TempDir dir;
  const std::string missing = dir.file("missing");
  const auto reference = [&](const char* name) {
    const auto run = testutil::run_trilace({"-i", input, "-o", dir.file(name), "-step", "25"});
    EXPECT_EQ(run.status, 0) << run.err;
    return testutil::read_file(dir.file(name));
  };
  const std::string tif = reference("reference.tif");
  const std::string asc = reference("reference.asc");
  const struct {
    const char* name;
    std::string tmpdir;
    std::string options;  // after the input and -step
    std::string output;   // empty: standard output
    std::string expected_bytes;
    std::string expected_err;
  } cases[] = {
      {"tif -temp", missing, "-otif -finalize -temp " + dir.path(), "", tif, ""},
      {"asc -temp", missing, "-finalize -temp " + dir.path(), dir.file("r.asc"), asc, ""},
      {"tif -temp missing", dir.path(), "-otif -finalize -temp " + missing, "", "",
       "ERROR: cannot write 'standard output': cannot create a temporary raster in '" + missing +
           "': No such file or directory\n"},
      {"asc $TMPDIR missing", missing, "", dir.file("r.asc"), "",
       "ERROR: cannot write '" + dir.file("r.asc") + "': cannot create a temporary raster in '" +
           missing + "': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = c.output.empty() ? "" : " -o " + c.output;
    const auto run = testutil::run_trilace_in_shell("TMPDIR=" + c.tmpdir + " exec \"$1\" -i " +
                                                    input + " -step 25 " + c.options + output);
    EXPECT_EQ(run.err, c.expected_err);
    EXPECT_EQ(run.status, c.expected_err.empty() ? 0 : 1);
    if (c.output.empty()) {
      EXPECT_EQ(run.out, c.expected_bytes);
    } else if (c.expected_err.empty()) {
      EXPECT_EQ(testutil::read_file(c.output), c.expected_bytes);
      remove(c.output.c_str());
    }
    EXPECT_EQ(testutil::directory_names(dir.path()),
              (std::vector<std::string>{"reference.asc", "reference.tif"}));
  }
}

}  // namespace
