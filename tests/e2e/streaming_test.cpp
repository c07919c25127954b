// The correctness proof of the whole pipeline: point sets are written as
// finalized streams of every shape, triangulated by the built binary into
// SMB, read back, and checked for the streaming-mesh invariants and for being
// the Delaunay triangulation of the distinct input points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mesh_check.h"
#include "point_sets.h"
#include "spreader_spb.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::Point;

// ---- point sets -----------------------------------------------------------

std::vector<Point> uniform_points() {
  return streamgen::generate_points(streamgen::Distribution::UNIFORM, 3000, 7);
}

std::vector<Point> quantized_grid() { return point_sets::quantized_grid(45); }

// Tight clusters on a coarse lattice, with every tenth point repeated exactly.
std::vector<Point> clusters_with_duplicates() {
  return point_sets::clusters_with_duplicates({30, 6, 100, 150, 0.4f, 60, 10});
}

// The stream starts with repeats of one point and then points on one line;
// the generator keeps the input order within a leaf, and with one leaf
// (level 0) the whole stream keeps it.
std::vector<Point> degenerate_start() {
  std::vector<Point> points(12, Point{5.0f, 5.0f, 1.0f});
  for (int i = 0; i < 15; i++) points.push_back({static_cast<float>(i), static_cast<float>(i), 2});
  std::mt19937 random(3);
  std::uniform_real_distribution<float> coordinate(0.0f, 20.0f);
  for (int i = 0; i < 400; i++) points.push_back({coordinate(random), coordinate(random), 0});
  return points;
}

// Points exactly on the split lines of the quadtree over [0, 64]^2 (every
// multiple of 8 is a split coordinate down to level 3), and random ones.
std::vector<Point> points_on_cell_boundaries() {
  std::vector<Point> points;
  for (int i = 0; i <= 64; i += 4) {
    for (int j = 0; j <= 64; j += 8) {
      points.push_back({static_cast<float>(i), static_cast<float>(j), 0});
      points.push_back({static_cast<float>(j), static_cast<float>(i) + 0.5f, 0});
    }
  }
  std::mt19937 random(9);
  std::uniform_real_distribution<float> coordinate(0.0f, 64.0f);
  for (int i = 0; i < 500; i++) points.push_back({coordinate(random), coordinate(random), 0});
  return points;
}

// Every vertex of the 1:50m land polygons (longitude, latitude): real data
// with many exact duplicates where coastline arcs meet and long runs of
// nearly collinear points.
std::vector<Point> coastline() {
  std::vector<Point> points;
  FILE* file = fopen(TRILACE_TEST_DATA "/land-50m.txt", "r");
  EXPECT_NE(file, nullptr);
  if (!file) return points;
  for (float x, y, z; fscanf(file, "%f %f %f", &x, &y, &z) == 3;) points.push_back({x, y, z});
  fclose(file);
  return points;
}

struct PointSet {
  const char* name;
  std::vector<Point> (*make)();
  int level;
};

const PointSet kPointSets[] = {
    {"Uniform", uniform_points, 4},
    {"QuantizedGrid", quantized_grid, 3},
    {"ClustersWithDuplicates", clusters_with_duplicates, 4},
    {"DegenerateStart", degenerate_start, 0},
    {"DegenerateStartDeep", degenerate_start, 3},
    {"CellBoundaries", points_on_cell_boundaries, 3},
    {"Coastline", coastline, 5},
};

// ---- stream shapes --------------------------------------------------------

struct StreamShape {
  const char* name;
  streamgen::Format format;
  streamgen::Order order;
  bool finalize;
  const char* extension;
};

const StreamShape kShapes[] = {
    {"SpaZ", streamgen::Format::SPA, streamgen::Order::Z, true, ".spa"},
    {"SpbLittleRow", streamgen::Format::SPB_LE, streamgen::Order::ROW, true, ".spb"},
    {"SpbBigRandom", streamgen::Format::SPB_BE, streamgen::Order::RANDOM, true, ".spb"},
    {"SpaNone", streamgen::Format::SPA, streamgen::Order::Z, false, ".spa"},
};

// ---- running and checking -------------------------------------------------

struct Output {
  meshreader::Mesh mesh;
  std::string err;
};

std::vector<mesh_check::Position> positions(const std::vector<Point>& points) {
  std::vector<mesh_check::Position> result;
  for (const Point& p : points) result.push_back({p.x, p.y});
  return result;
}

Output triangulate(const std::vector<Point>& points, const StreamShape& shape, int level) {
  streamgen::Options options;
  options.format = shape.format;
  options.order = shape.order;
  options.finalize = shape.finalize;
  options.level = level;
  options.seed = 17;
  testutil::TempDir dir;
  const std::string input = dir.file(std::string("points") + shape.extension);
  testutil::write_file(input, streamgen::encode_stream(points, options));
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", input}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.read_ok) << run.read_error;
  return {run.mesh, run.err};
}

class Streaming : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Streaming, OutputIsTheDelaunayTriangulationOfTheDistinctPoints) {
  const PointSet& set = kPointSets[std::get<0>(GetParam())];
  const StreamShape& shape = kShapes[std::get<1>(GetParam())];
  const std::vector<Point> points = set.make();
  const Output output = triangulate(points, shape, set.level);
  EXPECT_EQ(output.err.find("ERROR"), std::string::npos) << output.err;
  EXPECT_EQ(output.err.find("in finalized space"), std::string::npos) << output.err;
  EXPECT_EQ(mesh_check::check_triangulation(positions(points), output.mesh), "");
}

INSTANTIATE_TEST_SUITE_P(
    PointSetsAndShapes, Streaming,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(kPointSets))),
                     testing::Range(0, static_cast<int>(std::size(kShapes)))),
    [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
      return std::string(kPointSets[std::get<0>(info.param)].name) +
             kShapes[std::get<1>(info.param)].name;
    });


TEST(Streaming, FinalizedAndUnfinalizedRunsAgreeInGeneralPosition) {
  const std::vector<Point> points = uniform_points();
  const Output finalized = triangulate(points, kShapes[1], 5);
  const Output unfinalized = triangulate(points, kShapes[3], 5);
  EXPECT_EQ(mesh_check::triangle_keys(finalized.mesh), mesh_check::triangle_keys(unfinalized.mesh));
  // The finalized run releases triangles while it streams: the first
  // triangle comes long before the last vertex.
  const auto& records = finalized.mesh.records;
  const auto first_triangle = std::find_if(records.begin(), records.end(), [](const auto& r) {
    return r.kind == meshreader::StreamRecord::TRIANGLE;
  });
  ASSERT_NE(first_triangle, records.end());
  EXPECT_LT(first_triangle - records.begin(), static_cast<long>(points.size()) / 2);
}

// A stream that sends points into a cell it has already finalized: those
// points are dropped with a warning and the output stays a valid mesh of the
// points that were inserted.
TEST(Streaming, PointsInFinalizedSpaceAreDroppedAndReported) {
  std::string spa =
      "# finalizemethod SP_QUAD_TREE\n# bb_min 0 0 0\n# bb_max 8 8 0\n"
      "v 0 0 0\nv 3 0 0\nv 0 3 0\nv 3 3 0\nv 1 2 0\n"
      "x cell 2\n";  // the lower-left quarter [0, 4) x [0, 4)
  for (int i = 0; i < 7; i++) spa += "v 1." + std::to_string(i + 1) + " 1 0\n";  // all late
  spa += "v 8 8 0\nv 8 0 0\nv 0 8 0\nx cell 0\n";
  testutil::TempDir dir;
  testutil::write_file(dir.file("late.spa"), spa);
  const testutil::RunResult run =
      testutil::run_trilace({"-i", dir.file("late.spa"), "-osmb", "-o", dir.file("out.smb")});
  EXPECT_EQ(run.status, 0);
  size_t warnings = 0;
  for (size_t at = run.err.find("is not inserted"); at != std::string::npos;
       at = run.err.find("is not inserted", at + 1)) {
    warnings++;
  }
  EXPECT_EQ(warnings, 5u) << run.err;
  EXPECT_NE(run.err.find("WARNING: point (1.10000002, 1) arrived in finalized space and is not "
                         "inserted\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("WARNING: 7 points arrived in finalized space and were not inserted\n"),
            std::string::npos)
      << run.err;
  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::read_mesh_file(dir.file("out.smb"), meshreader::MeshFormat::SMB, &mesh,
                                         &error))
      << error;
  const std::vector<Point> kept = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0},
                                   {1, 2, 0}, {8, 8, 0}, {8, 0, 0}, {0, 8, 0}};
  EXPECT_EQ(mesh_check::check_triangulation(positions(kept), mesh), "");
}

}  // namespace

namespace {

// The bundled example of the README: a finalized terrain stream.
TEST(Streaming, BundledExampleTriangulates) {
  const std::string example = TRILACE_EXAMPLES "/terrain.spa";
  std::vector<mesh_check::Position> points;
  FILE* file = fopen(example.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char line[512];
  while (fgets(line, sizeof(line), file)) {
    float x, y;
    if (sscanf(line, "v %f %f", &x, &y) == 2) points.push_back({x, y});
  }
  fclose(file);
  testutil::TempDir dir;
  const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", example}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(mesh_check::check_triangulation(points, run.mesh), "");
}

// A leaf-by-leaf stream, as the scale run feeds it: through standard input
// into SMB, with the verbose counts, and the Delaunay triangulation of its
// points.
TEST(Streaming, LeafStreamThroughStandardInput) {
  streamgen::LeafStream stream;
  stream.options.level = 4;
  stream.options.order = streamgen::Order::ROW;
  stream.options.format = streamgen::Format::SPB_LE;
  stream.per_leaf = 7;
  testutil::TempDir dir;
  const std::string input = dir.file("leaves.spb");
  FILE* file = fopen(input.c_str(), "wb");
  ASSERT_TRUE(streamgen::write_leaf_stream(file, stream));
  fclose(file);

  std::vector<mesh_check::Position> points;
  SPreader_spb reader;
  ASSERT_TRUE(reader.open(fopen(input.c_str(), "rb")));
  for (int event; (event = reader.read_event()) != 0;) {
    if (event == 1) points.emplace_back(reader.point_f[0], reader.point_f[1]);
  }
  reader.close();
  ASSERT_EQ(points.size(), 256u * 7);

  const std::string output = dir.file("out.smb");
  const testutil::RunResult run = testutil::run_trilace({"-ispb", "-osmb", "-o", output, "-v"},
                                                        testutil::read_file(input), true);
  ASSERT_EQ(run.status, 0) << run.err;
  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::read_mesh_file(output, meshreader::MeshFormat::SMB, &mesh, &error))
      << error;
  EXPECT_EQ(mesh_check::check_triangulation(points, mesh), "");
  EXPECT_NE(run.err.find("read 1792 points. produced TIN with 1792 vertices and " +
                         std::to_string(mesh.triangles.size()) + " triangles\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
