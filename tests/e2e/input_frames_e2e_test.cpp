// Inputs as they come from the field, each a small file the test writes,
// through the whole program: the frame the points are taken in (the offset
// and the float precision it leaves them), boxes that the points contradict,
// and text files as spreadsheets and editors write them. Every mesh is read
// back and checked for being the Delaunay triangulation of the points it
// must hold, each point its own vertex.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "byteorder.h"
#include "mesh_check.h"
#include "shapefile_encoder.h"
#include "testutil.h"

namespace {

using mesh_check::FilePoint;

// 300 distinct centimetre points in a 10 m square at UTM-like coordinates,
// where a float steps by 0.5 m: taken relative to an offset far from them,
// many fall on the same float position.
std::vector<FilePoint> survey_points() {
  std::mt19937 random(31);
  std::uniform_int_distribution<int> centimetres(0, 999);
  std::set<std::pair<int, int>> seen;
  std::vector<FilePoint> points;
  while (points.size() < 300) {
    const int x = centimetres(random), y = centimetres(random);
    if (!seen.insert({x, y}).second) continue;
    points.push_back({500000 + x / 100.0, 5000000 + y / 100.0});
  }
  return points;
}

double height(size_t i) { return 100 + static_cast<double>(i % 7); }

// Lines of "x y z" as a person would write them (centimetres, two decimals).
std::string as_text(const std::vector<FilePoint>& points, const char* separator = " ",
                    const char* line_end = "\n") {
  std::string text;
  for (size_t i = 0; i < points.size(); i++) {
    char line[96];
    snprintf(line, sizeof line, "%.2f%s%.2f%s%.2f%s", points[i][0], separator, points[i][1],
             separator, height(i), line_end);
    text += line;
  }
  return text;
}

std::string as_node(const std::vector<FilePoint>& points) {
  std::string text = std::to_string(points.size()) + " 2 0\n";
  for (size_t i = 0; i < points.size(); i++) {
    char line[96];
    snprintf(line, sizeof line, "%zu %.2f %.2f %.2f\n", i + 1, points[i][0], points[i][1],
             height(i));
    text += line;
  }
  return text;
}

std::string double_bytes(const std::vector<double>& values) {
  std::string bytes;
  for (const double v : values) {
    unsigned char b[8];
    put_le_double(b, v);
    bytes.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return bytes;
}

std::vector<double> triples(const std::vector<FilePoint>& points) {
  std::vector<double> values;
  for (size_t i = 0; i < points.size(); i++) {
    values.insert(values.end(), {points[i][0], points[i][1], height(i)});
  }
  return values;
}

std::string as_double_ply(const std::vector<FilePoint>& points) {
  return "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(points.size()) +
         "\nproperty double x\nproperty double y\nproperty double z\nend_header\n" +
         double_bytes(triples(points));
}

std::string as_spa(const std::vector<FilePoint>& points, const std::string& header) {
  std::string text = header;
  for (size_t i = 0; i < points.size(); i++) {
    char line[96];
    snprintf(line, sizeof line, "v %.2f %.2f %.2f\n", points[i][0], points[i][1], height(i));
    text += line;
  }
  return text;
}

std::vector<FilePoint> with(std::vector<FilePoint> points, const FilePoint& extra) {
  points.push_back(extra);
  return points;
}

struct Case {
  const char* name;
  std::string file;                // its name in the scratch directory
  std::string bytes;
  std::vector<std::string> args;   // besides -i FILE and the SMB output
  std::vector<FilePoint> points;   // what the mesh must hold
  std::vector<std::string> err_has = {};
  std::vector<std::string> err_lacks = {};
  std::optional<FilePoint> offset = std::nullopt;  // the mesh's offset, when it is known
  std::optional<std::array<double, 4>> holds_box = std::nullopt;  // xmin ymin xmax ymax the mesh's box holds
  bool piped = false;               // read from a pipe, not from the file
  int status = 0;
};

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  testutil::TempDir dir;
  const std::string input = dir.file(c.file), output = dir.file("mesh.smb");
  testutil::write_file(input, c.bytes);
  testutil::RunResult result;
  if (c.piped) {
    std::string script = "cat '" + input + "' | \"$1\"";
    for (const std::string& arg : c.args) script += " '" + arg + "'";
    result = testutil::run_trilace_in_shell(script + " -osmb -o '" + output + "'");
  } else {
    std::vector<std::string> args = {"-i", input};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-osmb", "-o", output});
    result = testutil::run_trilace(args);
  }
  ASSERT_EQ(result.status, c.status) << result.err;
  for (const std::string& text : c.err_has) {
    EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
  }
  for (const std::string& text : c.err_lacks) {
    EXPECT_EQ(result.err.find(text), std::string::npos) << result.err;
  }
  if (c.status != 0) return;

  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::read_mesh_file(output, meshreader::MeshFormat::SMB, &mesh, &error))
      << error;
  if (mesh.has_offset) {
    for (const double o : mesh.offset) EXPECT_TRUE(std::isfinite(o));
  }
  if (c.offset) {
    ASSERT_TRUE(mesh.has_offset);
    EXPECT_EQ(mesh.offset[0], (*c.offset)[0]);
    EXPECT_EQ(mesh.offset[1], (*c.offset)[1]);
  }
  if (c.holds_box) {
    ASSERT_TRUE(mesh.has_bb);
    const double x0 = mesh.has_offset ? mesh.offset[0] : 0.0;
    const double y0 = mesh.has_offset ? mesh.offset[1] : 0.0;
    EXPECT_LE(mesh.bb_min[0] + x0, (*c.holds_box)[0]);
    EXPECT_LE(mesh.bb_min[1] + y0, (*c.holds_box)[1]);
    EXPECT_GE(mesh.bb_max[0] + x0, (*c.holds_box)[2]);
    EXPECT_GE(mesh.bb_max[1] + y0, (*c.holds_box)[3]);
  }
  // Distinct points must stay distinct vertices: none lost or merged.
  EXPECT_EQ(mesh.vertices.size(), c.points.size());
  EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(c.points, mesh), mesh), "");
}

// The offset comes from finite values and suits all the points: a first
// line that is not finite, or far from the rest, takes nothing from them;
// readers of double coordinates choose their offset alike; double streams
// are read with -finalize; a height that is not finite drops its point.
TEST(InputFrames, EveryPointKeepsItsPrecision) {
  const std::vector<FilePoint> survey = survey_points();
  const std::string text = as_text(survey);
  const Case cases[] = {
      {"first line not finite", "nan.txt", "nan nan 5\n" + text, {}, survey,
       {"WARNING: point (nan, nan) is not a finite position and is not inserted\n"}},
      {"first height not finite", "nanz.txt", "500003.25 5000004.5 nan\n" + text, {}, survey,
       {"WARNING: point (500003.25, 5000004.5) has a height that is not finite and is not "
        "inserted\n",
        "WARNING: 1 points had heights that were not finite and were not inserted\n"}},
      {"a stray origin first", "stray.txt", "0 0 0\n" + text, {}, with(survey, {0, 0})},
      {"a stray origin first, -finalize", "stray.txt", "0 0 0\n" + text, {"-finalize"},
       with(survey, {0, 0})},
      {"a first point not finite under a header box", "box.txt",
       "# bb_min 499990 4999990 0\n# bb_max 500020 5000020 200\nnan 1 1\n500001.25 5000002.5 "
       "1\n" + text,
       {}, with(survey, {500001.25, 5000002.5}), {"is not a finite position"}, {},
       FilePoint{500001.25, 5000002.5}},
      {"PLY with double coordinates", "points.ply", as_double_ply(survey), {}, survey},
      {"NODE", "points.node", as_node(survey), {}, survey},
      {"raw doubles, -finalize", "points.raw_d", double_bytes(triples(survey)), {"-finalize"},
       survey},
      {"SPA of doubles without a box, -finalize", "points.spa",
       as_spa(survey, "# datatype SP_DOUBLE\n"), {"-finalize"}, survey},
  };
  for (const Case& c : cases) run_case(c);
}

// Points on a 0.5 grid up to (99.5, 99.5).
std::vector<FilePoint> grid_points() {
  std::vector<FilePoint> points;
  for (int i = 0; i < 200; i += 9) {
    for (int j = 0; j < 200; j += 7) points.push_back({i / 2.0, j / 2.0});
  }
  return points;
}

std::string as_shapefile(const std::vector<FilePoint>& points, double box_max) {
  std::vector<shapefile_encoder::Shape> shapes;
  for (const FilePoint& p : points) shapes.push_back({1, {{p[0], p[1], 0, 0}}});
  std::vector<std::string> records;
  for (size_t i = 0; i < shapes.size(); i++) {
    records.push_back(shapefile_encoder::record(static_cast<int>(i + 1),
                                                shapefile_encoder::content(shapes[i])));
  }
  const shapefile_encoder::Box box = {{0, 0, 0, 0}, {box_max, box_max, 0, 0}};
  return shapefile_encoder::file(1, box, records);
}

// With -finalize every point is read before the first triangle, so the box
// is that of the points: a header box may add room, never leave points out.
// A point that does fall outside a finalized stream's box is reported as
// the input gives it, the offset added back.
TEST(HeaderBoxes, ABoxThePointsContradictLosesNoPoint) {
  const std::vector<FilePoint> grid = grid_points();
  const char* const outside = "outside the bounding box";
  const Case cases[] = {
      {"text header box too small", "small.txt",
       "# bb_min 0 0 0\n# bb_max 50 50 100\n" + as_text(grid), {"-finalize"}, grid, {}, {outside}},
      {"text header box larger than the points", "large.txt",
       "# bb_min -20 -30 0\n# bb_max 120 130 200\n" + as_text(grid), {"-finalize"}, grid, {},
       {outside}, std::nullopt, std::array<double, 4>{-20, -30, 120, 130}},
      {"SPA header box too small", "small.spa",
       as_spa(grid, "# bb_min 0 0 0\n# bb_max 50 50 100\n"), {"-finalize"}, grid, {}, {outside}},
      {"shapefile from a pipe, header box too small", "small.shp", as_shapefile(grid, 50),
       {"-ishp", "-finalize"}, grid, {}, {outside}, std::nullopt, std::nullopt, true},
      {"finalized stream with an offset, a point outside", "outside.spa",
       "# finalizemethod SP_QUAD_TREE\n# offset_d 1000 2000 0\n# bb_min 0 0 0\n# bb_max 8 8 1\n"
       "v 1 1 0\nv 3 1 0\nv 1 3 0\nx cell 2\nv 9.5 1 0\nv 6 6 1\nx cell 0\n",
       {}, {{1001, 2001}, {1003, 2001}, {1001, 2003}, {1006, 2006}},
       {"WARNING: point (1009.5, 2001) lies outside the bounding box and is not inserted\n"}},
  };
  for (const Case& c : cases) run_case(c);
}

// Text as spreadsheets, editors and instruments write it: a byte-order
// mark, carriage returns, tabs and UTF-8 are text, and the usual names of
// point text files are read as text.
TEST(TextInput, TextFromSpreadsheetsAndEditorsIsText) {
  const std::vector<FilePoint> survey = survey_points();
  const char* const binary = "seems to be binary";
  const Case cases[] = {
      {"CSV UTF-8 with a byte-order mark and CRLF", "points.csv",
       "\xEF\xBB\xBF" + as_text(survey, ",", "\r\n"), {}, survey, {}, {binary, "skipping"}},
      {"TSV with a header line", "points.xyz", "x\ty\tz\n" + as_text(survey, "\t"), {}, survey,
       {"WARNING: skipping line 'x\ty\tz...'.\n"}, {binary}},
      {"a comment in UTF-8", "points.pts", "# H\xC3\xB6he in m\n" + as_text(survey), {}, survey,
       {}, {binary}},
      {"upper-case extension", "POINTS.TXT", as_text(survey), {}, survey, {}, {binary}},
      {"bytes no text holds", "points.txt", "\x01\x02 junk\n" + as_text(survey), {}, survey,
       {"FATAL ERROR: input file seems to be binary\n"}},
      {"a name that tells no format", "points.dat", as_text(survey), {}, {},
       {"ERROR: could not guess file format from file name", "-itxt"}, {}, std::nullopt,
       std::nullopt, false, 1},
  };
  for (const Case& c : cases) run_case(c);
}

}  // namespace
