// Several inputs as one stream, end to end: a point set cut into files of
// mixed formats gives the Delaunay mesh and the raster of the whole set;
// and -max-edge, which leaves out the long triangles a hole or a concave
// outline gets, keeping the streams valid and the rasters' other cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "point_sets.h"
#include "edge_limit.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using meshreader::Mesh;
using meshreader::MeshFormat;
using streamgen::Point;

// ---- inputs ----------------------------------------------------------------

std::string as_text(const std::vector<Point>& points) {
  std::string text;
  char line[100];
  for (const Point& p : points) {
    snprintf(line, sizeof line, "%.17g %.17g %.17g\n", double{p.x}, double{p.y}, double{p.z});
    text += line;
  }
  return text;
}

std::string as_raw(const std::vector<Point>& points) {
  streamgen::ByteEncoder bytes(false);
  for (const Point& p : points) {
    for (const float value : {p.x, p.y, p.z}) bytes.put_float(value);
  }
  return bytes.bytes();
}

std::string as_ply(const std::vector<Point>& points) {
  return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(points.size()) +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n" + as_text(points);
}

// SPA with its header box; finalized or not.
std::string as_spa(const std::vector<Point>& points, bool finalized) {
  streamgen::Options options;
  options.finalize = finalized;
  return streamgen::encode_stream(points, options);
}
std::string as_spa_none(const std::vector<Point>& points) { return as_spa(points, false); }
std::string as_spa_finalized(const std::vector<Point>& points) { return as_spa(points, true); }

using Encode = std::string (*)(const std::vector<Point>&);

// Random lattice points in [0, 1000]^2, in general position.
std::vector<Point> scattered(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Point> points;
  for (int i = 0; i < count; i++) {
    points.push_back({point_sets::lattice(random, 1000), point_sets::lattice(random, 1000),
                      point_sets::lattice(random, 50)});
  }
  return points;
}

// The quadrants around (500, 500); a point on a cut line in exactly one.
std::vector<std::vector<Point>> quadrants(const std::vector<Point>& points) {
  std::vector<std::vector<Point>> parts(4);
  for (const Point& p : points) parts[(p.x >= 500 ? 1 : 0) + (p.y >= 500 ? 2 : 0)].push_back(p);
  return parts;
}

// ---- meshes ----------------------------------------------------------------

// A triangle by its corners in file coordinates, whatever frame and
// numbering the mesh has.
using TruePoint = std::array<double, 2>;
using TrueTriangle = std::array<TruePoint, 3>;

TruePoint true_point(const Mesh& mesh, int vertex) {
  const auto& v = mesh.vertices[static_cast<size_t>(vertex)];
  return {v[0] + mesh.offset[0], v[1] + mesh.offset[1]};
}

std::set<TrueTriangle> true_triangles(const Mesh& mesh) {
  std::set<TrueTriangle> triangles;
  for (const auto& key : mesh_check::triangle_keys(mesh)) {
    TrueTriangle t;
    for (int k = 0; k < 3; k++) {
      t[k] = {key[k].first + mesh.offset[0], key[k].second + mesh.offset[1]};
    }
    std::sort(t.begin(), t.end());
    triangles.insert(t);
  }
  return triangles;
}

// How often the mesh finalizes each vertex, by a triangle's corner flag or
// by a finalization record, the vertex named by its file coordinates.
std::map<TruePoint, int> finalizations(const Mesh& mesh) {
  std::map<TruePoint, int> count;
  for (size_t t = 0; t < mesh.triangles.size(); t++) {
    for (int k = 0; k < 3; k++) {
      if (mesh.corner_final[t][k]) count[true_point(mesh, mesh.triangles[t][k])]++;
    }
  }
  for (const meshreader::StreamRecord& record : mesh.records) {
    if (record.kind == meshreader::StreamRecord::FINALIZED) {
      count[true_point(mesh, record.number)]++;
    }
  }
  return count;
}

// Every vertex of `cut` that `full` finalizes is finalized in `cut` too,
// exactly once. (A hull vertex may stay unfinalized in both.)
void expect_finalized_as_in(const Mesh& cut, const Mesh& full) {
  const auto in_full = finalizations(full);
  const auto in_cut = finalizations(cut);
  size_t checked = 0;
  for (size_t v = 0; v < cut.vertices.size(); v++) {
    const TruePoint p = true_point(cut, static_cast<int>(v));
    if (in_full.count(p) == 0) continue;
    const auto found = in_cut.find(p);
    EXPECT_EQ(found == in_cut.end() ? 0 : found->second, 1) << p[0] << " " << p[1];
    checked++;
  }
  EXPECT_GT(checked, cut.vertices.size() / 2);
}

std::vector<mesh_check::FilePoint> file_points(const std::vector<Point>& points) {
  std::vector<mesh_check::FilePoint> result;
  for (const Point& p : points) result.push_back({p.x, p.y});
  return result;
}

// Runs to SMB and checks the mesh: a valid stream and the Delaunay mesh of
// `points`.
mesh_check::Run checked_run(const std::vector<std::string>& args, const std::vector<Point>& points,
                            const std::string& dir) {
  mesh_check::Run run = mesh_check::triangulate_to_smb(args, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.read_ok) << run.read_error;
  EXPECT_EQ(mesh_check::check_triangulation(
                mesh_check::in_mesh_frame(file_points(points), run.mesh), run.mesh),
            "");
  return run;
}

// A box as its lower and upper corner, x, y, z each.
using Box = std::array<float, 6>;

Box header_box(const Mesh& mesh) {
  EXPECT_TRUE(mesh.has_bb);
  return {mesh.bb_min[0], mesh.bb_min[1], mesh.bb_min[2],
          mesh.bb_max[0], mesh.bb_max[1], mesh.bb_max[2]};
}

// The box of `points` in the mesh's frame; lattice coordinates keep their
// differences to any offset exact, so no rounding widens it.
Box box_in_frame(const std::vector<Point>& points, const Mesh& mesh) {
  Box box = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
  for (const Point& p : points) {
    const double xyz[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; i++) {
      const float v = static_cast<float>(xyz[i] - (mesh.has_offset ? mesh.offset[i] : 0.0));
      box[i] = std::min(box[i], v);
      box[i + 3] = std::max(box[i + 3], v);
    }
  }
  return box;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// ---- several inputs --------------------------------------------------------

struct File {
  std::string name;
  Encode encode;
  int part;  // which part of the split it holds; -1: none (empty)
};

struct MergeCase {
  const char* name;
  int parts;                              // the points split into this many
  std::vector<File> files;
  std::vector<std::vector<int>> groups;   // file indices after each -i
  std::vector<std::string> extra;
  const char* warning;                    // a warning said exactly once, or null
};

std::string none(const std::vector<Point>&) { return ""; }

const MergeCase kMergeCases[] = {
    {"TwoTexts", 2, {{"a.txt", as_text, 0}, {"b.txt", as_text, 1}}, {{0, 1}}, {}, nullptr},
    {"RepeatedI", 2, {{"a.txt", as_text, 0}, {"b.txt", as_text, 1}}, {{0}, {1}}, {}, nullptr},
    {"MixedFourNoBox", 4,
     {{"a.txt", as_text, 0}, {"b.raw", as_raw, 1}, {"c.ply", as_ply, 2}, {"d.spa", as_spa_none, 3}},
     {{0, 1}, {2, 3}}, {}, nullptr},
    {"MixedFourFinalize", 4,
     {{"a.txt", as_text, 0}, {"b.raw", as_raw, 1}, {"c.ply", as_ply, 2}, {"d.spa", as_spa_none, 3}},
     {{0, 1, 2, 3}}, {"-finalize"}, nullptr},
    {"HeaderBoxes", 2, {{"a.spa", as_spa_none, 0}, {"b.spa", as_spa_none, 1}}, {{0, 1}}, {},
     nullptr},
    {"FinalizedAmongThem", 2, {{"a.spa", as_spa_finalized, 0}, {"b.txt", as_text, 1}}, {{0, 1}},
     {}, "finalization cannot hold"},
    {"EmptyAmongThem", 2,
     {{"a.raw", as_raw, 0}, {"empty.txt", none, -1}, {"b.txt", as_text, 1}}, {{0, 1, 2}}, {},
     "WARNING: input '"},
    {"EmptyAmongThemFinalize", 2,
     {{"a.txt", as_text, 0}, {"empty.raw", none, -1}, {"b.raw", as_raw, 1}}, {{0, 1, 2}},
     {"-finalize"}, "WARNING: input '"},
};

class MergedInputs : public testing::TestWithParam<MergeCase> {};

TEST_P(MergedInputs, GiveTheDelaunayMeshOfAllTheirPoints) {
  const MergeCase& c = GetParam();
  testutil::TempDir dir;
  std::vector<Point> all = scattered(3000, 7);
  std::vector<std::vector<Point>> parts(static_cast<size_t>(c.parts));
  // Strips across x: the files' boxes differ.
  for (const Point& p : all) {
    parts[static_cast<size_t>(p.x / 1000.0f * c.parts) % parts.size()].push_back(p);
  }
  // A duplicate across files, a point of the first strip in the last too:
  // kept once, as within one file.
  const Point twice = parts.front()[parts.front().size() / 2];
  parts.back().push_back(twice);
  all.push_back(twice);
  for (const File& file : c.files) {
    testutil::write_file(dir.file(file.name), file.part < 0 ? "" : file.encode(parts[file.part]));
  }
  std::vector<std::string> args;
  for (const auto& group : c.groups) {
    args.push_back("-i");
    for (const int f : group) args.push_back(dir.file(c.files[f].name));
  }
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  const mesh_check::Run merged = checked_run(args, all, dir.path());
  // The stream's box, taken from the headers or computed, is that of all files.
  EXPECT_EQ(header_box(merged.mesh), box_in_frame(all, merged.mesh));

  testutil::write_file(dir.file("all.txt"), as_text(all));
  const mesh_check::Run single = checked_run({"-i", dir.file("all.txt")}, all, dir.path());
  EXPECT_EQ(true_triangles(merged.mesh), true_triangles(single.mesh));
  if (c.warning) {
    EXPECT_EQ(count_of(merged.err, c.warning), 1u) << merged.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MergedInputs, testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four quadrant files give the very GeoTIFF and triangles of the one file,
// through the shell's expansion of a name pattern.
TEST(MergedInputs, QuadrantFilesGiveTheSameGeoTiffAndTriangles) {
  const std::vector<Point> all = scattered(4000, 11);
  const auto parts = quadrants(all);
  for (const Encode encode : {as_raw, as_text}) {
    for (const std::string finalize : {"", "-finalize"}) {
      SCOPED_TRACE(finalize + (encode == as_raw ? " raw" : " text"));
      testutil::TempDir dir;
      const std::string ext = encode == as_raw ? ".raw" : ".txt";
      testutil::write_file(dir.file("all" + ext), encode(all));
      for (int q = 0; q < 4; q++) {
        testutil::write_file(dir.file("tile" + std::to_string(q) + ext), encode(parts[q]));
      }
      const std::string tail = " " + finalize + " -step 7 -o ";
      const auto single = testutil::run_trilace_in_shell(
          "\"$1\" -i '" + dir.file("all" + ext) + "'" + tail + "'" + dir.file("one.tif") + "'");
      const auto merged = testutil::run_trilace_in_shell(
          "\"$1\" -i '" + dir.path() + "'/tile*" + ext + tail + "'" + dir.file("four.tif") + "'");
      ASSERT_EQ(single.status, 0) << single.err;
      ASSERT_EQ(merged.status, 0) << merged.err;
      EXPECT_EQ(testutil::read_file(dir.file("four.tif")),
                testutil::read_file(dir.file("one.tif")));

      std::vector<std::string> tiles = {"-i"};
      for (int q = 0; q < 4; q++) tiles.push_back(dir.file("tile" + std::to_string(q) + ext));
      if (!finalize.empty()) tiles.push_back(finalize);
      const mesh_check::Run four = checked_run(tiles, all, dir.path());
      std::vector<std::string> one_file = {"-i", dir.file("all" + ext)};
      if (!finalize.empty()) one_file.push_back(finalize);
      const mesh_check::Run one = checked_run(one_file, all, dir.path());
      EXPECT_EQ(true_triangles(four.mesh), true_triangles(one.mesh));
    }
  }
}

// Tiles read in scan order, each in random order, with -finalize: every
// tile's leaves complete at its end, after more points than a band of a
// coherent input holds. They go out then, so about one tile waits at a time
// and not the whole input; and the mesh is the Delaunay mesh of them all.
// An integer grid puts points on the cut lines and on the tree's split
// lines, and some points come twice.
TEST(MergedInputs, TilesInScanOrderWaitAboutOneTileAtATime) {
  std::vector<Point> all = scattered(360000, 5);
  for (int x = 0; x <= 1000; x += 10) {
    for (int y = 0; y <= 1000; y += 10) all.push_back({float(x), float(y), float((x + y) % 7)});
  }
  for (size_t i = 0; i < all.size(); i += 97) all.push_back(all[i]);
  std::shuffle(all.begin(), all.end(), std::mt19937(9));
  const auto parts = quadrants(all);
  testutil::TempDir dir;
  std::vector<std::string> args = {"-v", "-finalize", "-i"};
  for (int q = 0; q < 4; q++) {
    args.push_back(dir.file("tile" + std::to_string(q) + ".raw"));
    testutil::write_file(args.back(), as_raw(parts[q]));
  }
  const mesh_check::Run run = checked_run(args, all, dir.path());
  const auto at = run.err.find("at most ");
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_LT(std::stoul(run.err.substr(at + 8)), 3 * parts[0].size() / 2) << run.err;
}

// One line per file up to 20 files, past them the fewest and the most;
// the total always. File k holds a different count from every other.
TEST(MergedInputs, VerboseCountsThePointsOfEachFile) {
  for (const size_t files : {4, 20, 25}) {
    SCOPED_TRACE(files);
    testutil::TempDir dir;
    std::vector<size_t> sizes;
    for (size_t k = 0; k < files; k++) sizes.push_back(3 + (7 * k + 3) % files);
    size_t total = 0;
    for (const size_t size : sizes) total += size;
    const std::vector<Point> all = scattered(static_cast<int>(total), 3);
    std::vector<std::string> args = {"-v", "-i"};
    for (size_t k = 0, first = 0; k < files; first += sizes[k++]) {
      args.push_back(dir.file("f" + std::to_string(k) + ".txt"));
      testutil::write_file(args.back(), as_text({all.begin() + first,
                                                 all.begin() + first + sizes[k]}));
    }
    const auto run = testutil::run_trilace(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto line_of = [&](size_t k) {
      return "input '" + args[2 + k] + "': " + std::to_string(sizes[k]) + " points\n";
    };
    if (files <= 20) {
      for (size_t k = 0; k < files; k++) {
        EXPECT_NE(run.err.find(line_of(k)), std::string::npos) << run.err;
      }
    } else {
      EXPECT_EQ(run.err.find("input '"), std::string::npos) << run.err;
      const auto fewest = std::min_element(sizes.begin(), sizes.end()) - sizes.begin();
      const auto most = std::max_element(sizes.begin(), sizes.end()) - sizes.begin();
      EXPECT_NE(run.err.find("inputs: fewest 3 points in '" + args[2 + fewest] + "', most " +
                             std::to_string(files + 2) + " in '" + args[2 + most] + "'\n"),
                std::string::npos)
          << run.err;
    }
    EXPECT_NE(run.err.find("inputs: " + std::to_string(files) + " files, " +
                           std::to_string(total) + " points in all\n"),
              std::string::npos)
        << run.err;
  }
}

// Every input is checked before the output is created; one that cannot be
// opened, or that its reader refuses, is named in the run's one line.
TEST(MergedInputs, AnInputThatFailsEndsTheRunWithoutOutput) {
  testutil::TempDir dir;
  const std::string a = dir.file("a.txt"), c = dir.file("c.txt"), out = dir.file("out.sma");
  const std::string header_only = dir.file("header.spa"), words = dir.file("words.txt");
  testutil::write_file(a, as_text(scattered(50, 1)));
  testutil::write_file(c, as_text(scattered(50, 2)));
  testutil::write_file(dir.file("noformat"), "1 2 3\n");
  testutil::write_file(header_only, "# npoints 3\n# datatype SP_FLOAT\n");
  testutil::write_file(words, "no point here\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
    bool only_line;  // the error is all of standard error
  } cases[] = {
      {{"-i", a, dir.file("missing.txt"), "-o", out},
       "ERROR: cannot open spreader file [" + dir.file("missing.txt") + "]\n", true},
      {{"-i", a, dir.file("noformat"), "-o", out},
       "ERROR: could not guess file format from file name '" + dir.file("noformat") + "'", true},
      {{"-i", a, header_only, c, "-o", out},
       "ERROR: could not open input '" + header_only + "' as spa\n", true},
      {{"-i", a, c, words, "-finalize", "-o", out},
       "ERROR: could not open input '" + words + "' as txt\n", false},
      {{"-i", c, "-i", a, "-osma", "-o", a}, "ERROR: output file '" + a + "' is the input file\n",
       false},
  };
  for (const auto& t : cases) {
    const auto run = testutil::run_trilace(t.args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(t.error), std::string::npos) << t.error << "\n" << run.err;
    EXPECT_EQ(count_of(run.err, "ERROR:"), 1u) << run.err;
    if (t.only_line) {
      EXPECT_EQ(run.err.rfind(t.error, 0), 0u) << run.err;
      EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
    }
    EXPECT_FALSE(testutil::file_exists(out));
  }
  EXPECT_EQ(testutil::read_file(a), as_text(scattered(50, 1)));
}

// ---- -max-edge -------------------------------------------------------------

// Points with holes that a Delaunay mesh bridges with long triangles: a
// ring of radius 100 around an empty disc, centred at (200, 200), beside a
// C shape whose gap and inside are empty, all sampled densely (about 5
// apart).
std::vector<Point> ring_and_c() {
  std::vector<Point> points;
  std::mt19937 random(5);
  const auto jitter = [&] { return static_cast<float>(random() % 1024) / 1024.0f; };
  for (int i = 0; i < 400; i++) {
    const double angle = 2 * M_PI * i / 400;
    for (const double radius : {100.0, 106.0, 112.0}) {
      points.push_back({static_cast<float>(std::round(200 + radius * std::cos(angle))) + jitter(),
                        static_cast<float>(std::round(200 + radius * std::sin(angle))) + jitter(),
                        static_cast<float>(radius)});
    }
  }
  // The C: a 150 x 150 square band 15 wide at x 400..550, y 100..250, open
  // to the right between y 150 and 200.
  for (int x = 400; x <= 550; x += 5) {
    for (int y = 100; y <= 250; y += 5) {
      const bool band = x < 415 || y < 115 || y > 235 || (x > 535 && (y < 150 || y > 200));
      if (band) points.push_back({x + jitter(), y + jitter(), static_cast<float>(x - y)});
    }
  }
  return points;
}

constexpr double kMaxEdge = 12.0;

bool longer(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const double dx = double{a[0]} - b[0], dy = double{a[1]} - b[1];
  return dx * dx + dy * dy > kMaxEdge * kMaxEdge;
}

bool has_long_edge(const Mesh& mesh, const std::array<int, 3>& t) {
  const auto& v = mesh.vertices;
  return longer(v[t[0]], v[t[1]]) || longer(v[t[1]], v[t[2]]) || longer(v[t[2]], v[t[0]]);
}

// Every vertex of the mesh is a corner of some triangle.
bool every_vertex_used(const Mesh& mesh) {
  std::vector<bool> used(mesh.vertices.size(), false);
  for (const auto& t : mesh.triangles) {
    for (const int corner : t) used[corner] = true;
  }
  return std::find(used.begin(), used.end(), false) == used.end();
}

TEST(MaxEdge, LeavesOutExactlyTheLongTrianglesAndKeepsStreamsValid) {
  testutil::TempDir dir;
  const std::vector<Point> points = ring_and_c();
  testutil::write_file(dir.file("holes.txt"), as_text(points));
  for (const std::string finalize : {"", "-finalize"}) {
    SCOPED_TRACE(finalize);
    std::vector<std::string> input = {"-i", dir.file("holes.txt")};
    if (!finalize.empty()) input.push_back(finalize);
    const mesh_check::Run full = checked_run(input, points, dir.path());
    Mesh full_short = full.mesh;
    full_short.triangles.clear();
    for (const auto& t : full.mesh.triangles) {
      if (!has_long_edge(full.mesh, t)) full_short.triangles.push_back(t);
    }
    ASSERT_GT(full_short.triangles.size(), 1000u);
    ASSERT_LT(full_short.triangles.size() + 50, full.mesh.triangles.size());

    std::vector<std::string> args = input;
    args.insert(args.end(), {"-max-edge", "12", "-v"});
    for (const MeshFormat format : {MeshFormat::SMA, MeshFormat::OFF}) {
      const mesh_check::Run cut = mesh_check::triangulate_to(format, args, dir.path());
      ASSERT_EQ(cut.status, 0) << cut.err;
      ASSERT_TRUE(cut.read_ok) << cut.read_error;
      if (format == MeshFormat::SMA) {
        meshreader::StreamCheck check;
        check.require_header_counts = true;
        EXPECT_EQ(meshreader::check_stream(cut.mesh, check), "");
        expect_finalized_as_in(cut.mesh, full.mesh);
      }
      EXPECT_EQ(true_triangles(cut.mesh), true_triangles(full_short));
      EXPECT_TRUE(every_vertex_used(cut.mesh));
      const size_t left_out = full.mesh.triangles.size() - full_short.triangles.size();
      EXPECT_NE(cut.err.find("max-edge: " + std::to_string(left_out) + " triangles"),
                std::string::npos)
          << cut.err;
    }
  }
}

// The cells of an ESRI ASCII grid, row by row, after its six header lines.
std::vector<std::string> grid_cells(const std::string& text) {
  std::istringstream in(text);
  std::string line, word;
  for (int i = 0; i < 6; i++) std::getline(in, line);
  std::vector<std::string> cells;
  while (in >> word) cells.push_back(word);
  return cells;
}

TEST(MaxEdge, RasterCellsInTheHolesAreNodataAndTheOthersUnchanged) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("holes.txt"), as_text(ring_and_c()));
  const std::vector<std::string> common = {"-i", dir.file("holes.txt"), "-step", "2",
                                           "-extent", "80", "80", "570", "320", "-oasc"};
  std::vector<std::string> full_args = common, cut_args = common;
  full_args.insert(full_args.end(), {"-o", dir.file("full.asc")});
  cut_args.insert(cut_args.end(), {"-o", dir.file("cut.asc"), "-max-edge", "12"});
  ASSERT_EQ(testutil::run_trilace(full_args).status, 0);
  ASSERT_EQ(testutil::run_trilace(cut_args).status, 0);
  const auto full = grid_cells(testutil::read_file(dir.file("full.asc")));
  const auto cut = grid_cells(testutil::read_file(dir.file("cut.asc")));
  ASSERT_EQ(full.size(), cut.size());
  const int columns = 245;  // (570 - 80) / 2
  ASSERT_EQ(full.size() % columns, 0u);
  size_t nodata_in_holes = 0;
  for (size_t i = 0; i < cut.size(); i++) {
    const double x = 80 + 2 * (i % columns) + 1, y = 320 - 2 * (i / columns) - 1;
    const bool in_disc = std::hypot(x - 200, y - 200) < 90;
    const bool in_c = (x > 420 && x < 530 && y > 120 && y < 230) ||
                      (x >= 530 && x < 550 && y > 155 && y < 195);
    if (in_disc || in_c) {
      EXPECT_EQ(cut[i], "-9999") << x << " " << y;
      nodata_in_holes++;
    } else if (cut[i] != "-9999") {
      EXPECT_EQ(cut[i], full[i]) << x << " " << y;
    }
  }
  EXPECT_GT(nodata_in_holes, 3000u);
  EXPECT_NE(cut, full);
}

TEST(MaxEdge, MisuseIsOneErrorLine) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("p.txt"), as_text(scattered(50, 2)));
  const struct {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"-max-edge", "0"}, "ERROR: -max-edge needs a positive length\n"},
      {{"-max-edge", "-3"}, "ERROR: -max-edge needs a positive length\n"},
      {{"-max-edge", "ten"}, "ERROR: -max-edge needs a positive length\n"},
      {{"-max-edge", "inf"}, "ERROR: -max-edge needs a positive length\n"},
      {{"-max-edge", "5", "-osmb"}, "ERROR: -max-edge cannot keep an SMB stream valid"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-i", dir.file("p.txt"), "-o", dir.file("out")};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const auto run = testutil::run_trilace(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
    EXPECT_FALSE(testutil::file_exists(dir.file("out")));
  }
}

// Edges within a rounding of the limit: a length equal to it is kept, one
// longer by less than a double's rounding of the squares is not.
TEST(MaxEdge, TheLengthIsComparedExactly) {
  const float origin[3] = {0, 0, 0};
  const float far[3] = {1.0f + 0x1p-23f, 0, 0};
  const float near[3] = {0, 1, 0};
  const float beside[3] = {1.0f + 0x1p-23f, 0x1p-30f, 0};
  const double limit = 1.0 + 0x1p-23;
  EXPECT_FALSE(EdgeLimit::has_longer_edge(origin, far, near, 1.5));
  EXPECT_FALSE(EdgeLimit::has_longer_edge(origin, far, near, std::sqrt(2.0) + 0.01));
  EXPECT_FALSE(EdgeLimit::has_longer_edge(origin, far, near, 1.42));
  // (1 + 2^-23)² + 2^-60 rounds to (1 + 2^-23)² in double.
  const float corner[3] = {0, 0x1p-30f, 0};
  EXPECT_TRUE(EdgeLimit::has_longer_edge(corner, far, corner, limit));
  EXPECT_FALSE(EdgeLimit::has_longer_edge(origin, far, origin, limit));
  EXPECT_TRUE(EdgeLimit::has_longer_edge(origin, beside, origin, limit));
}

}  // namespace
