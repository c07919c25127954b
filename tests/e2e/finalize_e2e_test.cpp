// -finalize end to end: unfinalized inputs of every format and point sets of
// every awkward shape are finalized on the fly, triangulated by the built
// binary, read back and checked for the stream invariants and for being the
// Delaunay triangulation of the distinct points; where no four points are
// cocircular the triangles equal those of the run without -finalize.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "point_files.h"
#include "point_sets.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::Point;

// ---- point sets ----------------------------------------------------------

using point_sets::lattice;

std::vector<Point> random_order() {
  std::mt19937 random(21);
  std::vector<Point> points;
  for (int i = 0; i < 4000; i++) points.push_back({lattice(random, 1000), lattice(random, 1000), lattice(random, 50)});
  return points;
}

std::vector<Point> scan_order() {
  std::vector<Point> points = random_order();
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return points;
}

std::vector<Point> shuffled(std::vector<Point> points, uint32_t seed) {
  std::shuffle(points.begin(), points.end(), std::mt19937(seed));
  return points;
}

// Dense clusters far apart in a large box, every seventh point repeated.
std::vector<Point> clusters_with_duplicates() {
  return shuffled(point_sets::clusters_with_duplicates({6, 3, 100000, 70000, 8, 700, 7}), 5);
}

std::vector<Point> quantized_grid() { return shuffled(point_sets::quantized_grid(50), 11); }

// The box is [0, 256]^2: every multiple of 256 / 2^k is a split line of
// level k, and many points lie on them.
std::vector<Point> on_split_lines() {
  std::mt19937 random(9);
  std::vector<Point> points = {{0, 0, 0}, {256, 256, 0}};
  for (int i = 0; i < 3000; i++) {
    const float along = lattice(random, 256);
    const float line = 256.0f / 64.0f * static_cast<float>(random() % 65);
    points.push_back(i % 2 ? Point{line, along, 0} : Point{along, line, 0});
  }
  return points;
}

std::vector<Point> one_point() { return {{3, 4, 5}}; }
std::vector<Point> two_points() { return {{3, 4, 5}, {7, 1, 2}}; }
std::vector<Point> all_equal() { return std::vector<Point>(500, Point{2.5f, 7.25f, 1}); }
std::vector<Point> all_collinear() {
  std::vector<Point> points;
  for (int i = 0; i < 700; i++) points.push_back({static_cast<float>(i % 233) * 3, static_cast<float>(i % 233) * 2, 0});
  return points;
}

struct PointSet {
  const char* name;
  std::vector<Point> (*make)();
  bool general_position;  // no four points cocircular: the triangles are unique
  bool has_triangles;     // not all collinear (the engine then writes nothing)
};

const PointSet kPointSets[] = {
    {"RandomOrder", random_order, true, true},
    {"ScanOrder", scan_order, true, true},
    {"ClustersWithDuplicates", clusters_with_duplicates, false, true},
    {"QuantizedGrid", quantized_grid, false, true},
    {"OnSplitLines", on_split_lines, false, true},
    {"OnePoint", one_point, true, false},
    {"TwoPoints", two_points, true, false},
    {"AllEqual", all_equal, true, false},
    {"AllCollinear", all_collinear, true, false},
};

// ---- formats -------------------------------------------------------------

using point_files::as_node;
using point_files::as_ply;
using point_files::as_raw;
using point_files::as_shp;
using point_files::as_text;

std::string unfinalized(const std::vector<Point>& points, streamgen::Format format) {
  streamgen::Options options;
  options.format = format;
  options.finalize = false;
  options.order = streamgen::Order::RANDOM;
  options.seed = 3;
  return streamgen::encode_stream(points, options);
}
std::string as_spa(const std::vector<Point>& points) { return unfinalized(points, streamgen::Format::SPA); }
std::string as_spb(const std::vector<Point>& points) { return unfinalized(points, streamgen::Format::SPB_LE); }

struct Format {
  const char* name;
  const char* extension;
  std::string (*encode)(const std::vector<Point>&);
};

const Format kFormats[] = {
    {"Text", ".txt", as_text},  {"Node", ".node", as_node}, {"RawFloat", ".raw", as_raw},
    {"Ply", ".ply", as_ply},    {"Shapefile", ".shp", as_shp}, {"SpaNone", ".spa", as_spa},
    {"SpbNone", ".spb", as_spb},
};
const Format& kRaw = kFormats[2];

// ---- running and checking ------------------------------------------------

// The points as the engine receives them: relative to the mesh's offset,
// rounded to float.
std::vector<mesh_check::Position> in_mesh_frame(const std::vector<Point>& points,
                                                const meshreader::Mesh& mesh) {
  std::vector<mesh_check::Position> result;
  for (const Point& p : points) {
    result.push_back({static_cast<float>(p.x - mesh.offset[0]), static_cast<float>(p.y - mesh.offset[1])});
  }
  return result;
}


mesh_check::Run run_on(const std::string& input, std::vector<std::string> extra, const std::string& dir) {
  std::vector<std::string> args = {"-i", input};
  args.insert(args.end(), extra.begin(), extra.end());
  return mesh_check::triangulate_to_smb(args, dir);
}

// What a finalized stream must never make the engine say: a point in space
// already finalized, a contradictory event, a leaf that never completed.
void expect_no_broken_promise(const std::string& err) {
  for (const char* text : {"finalized space", "ignoring finalization", "did not receive", "outside"}) {
    EXPECT_EQ(err.find(text), std::string::npos) << err;
  }
}

struct Expectation {
  bool general_position = true;  // compare the triangles with the run without -finalize
  bool has_triangles = true;     // not degenerate: check the Delaunay property
};

// Runs with and without -finalize and checks the finalized mesh and, in
// general position, that both meshes hold the same triangles.
void expect_finalized_run_is_delaunay(const std::vector<Point>& points, const Format& format,
                                      Expectation expect = {}) {
  testutil::TempDir dir;
  const std::string input = dir.file(std::string("points") + format.extension);
  testutil::write_file(input, format.encode(points));
  const mesh_check::Run finalized = run_on(input, {"-finalize"}, dir.path());
  ASSERT_EQ(finalized.status, 0) << finalized.err;
  ASSERT_TRUE(finalized.read_ok) << finalized.read_error;
  expect_no_broken_promise(finalized.err);
  if (expect.has_triangles) {
    EXPECT_EQ(mesh_check::check_triangulation(in_mesh_frame(points, finalized.mesh), finalized.mesh),
              "");
  } else {
    EXPECT_EQ(meshreader::check_stream(finalized.mesh), "");
  }
  if (!expect.general_position) return;
  testutil::TempDir plain_dir;
  const mesh_check::Run plain = run_on(input, {}, plain_dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(mesh_check::triangle_keys(finalized.mesh), mesh_check::triangle_keys(plain.mesh));
  EXPECT_EQ(finalized.mesh.vertices.size(), plain.mesh.vertices.size());
}

class FinalizeFormats : public testing::TestWithParam<int> {};

TEST_P(FinalizeFormats, EveryUnfinalizedFormatStreamsToTheSameDelaunayMesh) {
  expect_finalized_run_is_delaunay(random_order(), kFormats[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Formats, FinalizeFormats, testing::Range(0, static_cast<int>(std::size(kFormats))),
                         [](const testing::TestParamInfo<int>& info) { return kFormats[info.param].name; });

class FinalizePointSets : public testing::TestWithParam<int> {};

TEST_P(FinalizePointSets, AwkwardPointSetsStreamToTheDelaunayMesh) {
  const PointSet& set = kPointSets[GetParam()];
  expect_finalized_run_is_delaunay(set.make(), kRaw, {set.general_position, set.has_triangles});
}

INSTANTIATE_TEST_SUITE_P(PointSets, FinalizePointSets, testing::Range(0, static_cast<int>(std::size(kPointSets))),
                         [](const testing::TestParamInfo<int>& info) { return kPointSets[info.param].name; });

}  // namespace

namespace {

// Standard input is read once: a text stream without a box, which cannot be
// triangulated without -finalize, now streams, and with a box header too.
TEST(FinalizeStdin, TextWithAndWithoutBoxIsReadOnceAndChecks) {
  const std::vector<Point> points = random_order();
  const std::string bare = as_text(points);
  const struct {
    const char* name;
    std::string text;
  } inputs[] = {
      {"without box", bare},
      {"with box", "# bb_min 0 0 0\n# bb_max 1000 1000 50\n" + bare},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    testutil::TempDir dir;
    const std::string out = dir.file("mesh.smb");
    const testutil::RunResult run =
        testutil::run_trilace({"-itxt", "-finalize", "-osmb", "-o", out, "-v"}, input.text, true);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("finalize: "), std::string::npos) << run.err;
    expect_no_broken_promise(run.err);
    meshreader::Mesh mesh;
    std::string error;
    ASSERT_TRUE(meshreader::read_mesh_file(out, meshreader::MeshFormat::SMB, &mesh, &error)) << error;
    EXPECT_EQ(mesh_check::check_triangulation(in_mesh_frame(points, mesh), mesh), "");
  }
  const testutil::RunResult refused = testutil::run_trilace({"-itxt", "-osmb"}, bare, true);
  EXPECT_EQ(refused.status, 1);
}

// A pipe named as the input file is read once too, where without -finalize
// it is refused for want of a box.
TEST(FinalizeStdin, APipeNamedAsTheInputIsReadOnce) {
  const std::vector<Point> points = random_order();
  testutil::TempDir dir;
  const std::string text = dir.file("points.txt");
  testutil::write_file(text, as_text(points));
  const std::string out = dir.file("mesh.smb");
  const auto through_pipe = [&](const std::string& options) {
    return testutil::run_trilace_in_shell("cat '" + text + "' | \"$1\" -i /dev/stdin -itxt -osmb -o '" +
                                          out + "' " + options);
  };
  const testutil::RunResult run = through_pipe("-finalize");
  ASSERT_EQ(run.status, 0) << run.err;
  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::read_mesh_file(out, meshreader::MeshFormat::SMB, &mesh, &error)) << error;
  EXPECT_EQ(mesh_check::check_triangulation(in_mesh_frame(points, mesh), mesh), "");
  EXPECT_EQ(through_pipe("").status, 1);
}

// A stream finalized by its writer is left alone: the same bytes out, and a
// note under -v.
TEST(FinalizeAlreadyFinalized, SameBytesAndOneInfoLine) {
  streamgen::Options options;
  options.format = streamgen::Format::SPB_LE;
  options.level = 4;
  options.order = streamgen::Order::RANDOM;
  testutil::TempDir dir;
  const std::string input = dir.file("final.spb");
  testutil::write_file(input, streamgen::encode_stream(random_order(), options));
  const testutil::RunResult plain = testutil::run_trilace({"-i", input, "-osmb", "-o", dir.file("a.smb")});
  const testutil::RunResult finalized =
      testutil::run_trilace({"-i", input, "-osmb", "-o", dir.file("b.smb"), "-finalize", "-v"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(finalized.status, 0) << finalized.err;
  EXPECT_EQ(testutil::read_file(dir.file("a.smb")), testutil::read_file(dir.file("b.smb")));
  EXPECT_NE(finalized.err.find("INFO: the stream is already finalized in a quadtree; -finalize "
                               "leaves it as it is.\n"),
            std::string::npos)
      << finalized.err;
  EXPECT_EQ(finalized.err.find("finalize: "), std::string::npos);
}

// Without -finalize an unfinalized stream keeps its warning, and one line
// points to the option.
TEST(FinalizeHint, UnfinalizedStreamPointsToTheOption) {
  testutil::TempDir dir;
  const std::string input = dir.file("points.raw");
  testutil::write_file(input, as_raw(random_order()));
  const testutil::RunResult run = testutil::run_trilace({"-i", input, "-osmb", "-o", dir.file("m.smb")});
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("WARNING: it seems points are not spatially finalized.\nINFO: with "
                         "-finalize the stream is finalized on the fly, in bounded memory.\n"),
            std::string::npos)
      << run.err;
  const testutil::RunResult finalized =
      testutil::run_trilace({"-i", input, "-osmb", "-o", dir.file("f.smb"), "-finalize"});
  EXPECT_EQ(finalized.err, "");
}

}  // namespace

namespace {

// The temporary file of decoded points: a directory that does not exist and
// a file that cannot grow (a file-size limit, with SIGXFSZ ignored so the
// write fails instead of killing) each end the run with one ERROR line
// naming the path, status 1, and no output file.
TEST(FinalizeTemporaryFile, UnwritableOrFullEndsTheRunWithoutOutput) {
  testutil::TempDir dir;
  const std::string input = dir.file("points.spb");
  testutil::write_file(input, as_spb(random_order()));
  const std::string out = dir.file("mesh.smb");

  const testutil::RunResult missing = testutil::run_trilace(
      {"-i", input, "-o", out, "-finalize", "-temp", dir.file("no-such-dir")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "ERROR: cannot create temporary file '" + dir.file("no-such-dir") +
                             "/trilace-XXXXXX': No such file or directory\n");
  EXPECT_FALSE(testutil::file_exists(out));

  const testutil::RunResult full = testutil::run_trilace_in_shell(
      "ulimit -f 8; trap '' XFSZ; exec \"$1\" -i '" + input + "' -o '" + out +
      "' -finalize -temp '" + dir.path() + "'");
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_EQ(full.err.rfind("ERROR: cannot write temporary file '" + dir.path() + "/trilace-", 0), 0u)
      << full.err;
  EXPECT_NE(full.err.find("': File too large\n"), std::string::npos) << full.err;
  EXPECT_FALSE(testutil::file_exists(out));
}

}  // namespace

namespace {

// A budget so small that nearly every waiting point goes to the temporary
// file gives exactly the bytes of the run that keeps them all in memory,
// from a file of every kind and from standard input.
TEST(FinalizeBuffer, SpilledRunWritesTheSameBytesAsTheUnlimitedOne) {
  const std::vector<Point> points = random_order();
  for (const Format* format : {&kFormats[0], &kRaw, &kFormats[6]}) {
    SCOPED_TRACE(format->name);
    testutil::TempDir dir;
    const std::string input = dir.file(std::string("points") + format->extension);
    testutil::write_file(input, format->encode(points));
    const auto run = [&](const std::string& out, const std::string& buffer) {
      return testutil::run_trilace({"-i", input, "-osmb", "-o", dir.file(out), "-finalize", "-v",
                                    "-temp", dir.path(), "-buffer", buffer});
    };
    const testutil::RunResult memory = run("memory.smb", "1000");
    const testutil::RunResult spilled = run("spilled.smb", "0.01");
    ASSERT_EQ(memory.status, 0) << memory.err;
    ASSERT_EQ(spilled.status, 0) << spilled.err;
    EXPECT_EQ(memory.err.find("temporary file"), std::string::npos) << memory.err;
    EXPECT_NE(spilled.err.find(" waiting points went to the temporary file; "), std::string::npos)
        << spilled.err;
    EXPECT_EQ(testutil::read_file(dir.file("memory.smb")), testutil::read_file(dir.file("spilled.smb")));
  }
  const std::string text = as_text(points);
  const testutil::RunResult memory = testutil::run_trilace({"-itxt", "-finalize", "-osmb"}, text, true);
  const testutil::RunResult spilled =
      testutil::run_trilace({"-itxt", "-finalize", "-osmb", "-buffer", "0.01"}, text, true);
  ASSERT_EQ(spilled.status, 0) << spilled.err;
  EXPECT_EQ(memory.out, spilled.out);
}

TEST(FinalizeBuffer, ABufferThatIsNotAPositiveNumberIsRefused) {
  for (const char* value : {"0", "-3", "x", "1e999", ""}) {
    const testutil::RunResult run = testutil::run_trilace({"-i", "in.txt", "-finalize", "-buffer", value});
    EXPECT_EQ(run.status, 1) << value;
    EXPECT_EQ(run.err, "ERROR: -buffer needs a positive number of megabytes\n") << value;
  }
}

// Points in the order of their y coordinate: leaves finalize one row after
// the other, so the mesh is written while the points are still read.
std::vector<Point> y_sorted(int count) {
  std::mt19937 random(17);
  std::vector<Point> points;
  for (int i = 0; i < count; i++) points.push_back({lattice(random, 1000), lattice(random, 1000), 0});
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return points;
}

// A temporary file system that fills up: one ERROR line naming the file and
// the reason, status 1, and neither the partial mesh nor a temporary file
// left behind. Waiting points that overflow it before the output exists,
// and a mesh that overflows it on the way (with the decoded points there
// too, 1.2 MB of 2 MB): only that run has a partial mesh to remove. Needs a
// tmpfs of its own, so it runs where mounting is allowed (as root, as in
// CI).
TEST(FinalizeBuffer, AFullTemporaryFileSystemEndsTheRunWithoutOutput) {
  const struct {
    const char* name;
    std::vector<Point> points;
    const char* size;
    const char* buffer;
    bool output_on_it;
    const char* message;  // the start of the line, after the mount point
  } cases[] = {
      {"waiting points", random_order(), "64k", "0.01", false, "cannot write temporary file '"},
      {"mesh", y_sorted(100000), "2m", "1", true, "cannot write '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::string mount_point = dir.file("small");
    ASSERT_EQ(system(("mkdir -p '" + mount_point + "'").c_str()), 0);
    if (system(("mount -t tmpfs -o size=" + std::string(c.size) + " tmpfs '" + mount_point +
                "' 2>/dev/null")
                   .c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const std::string input = dir.file("points.spb");
    testutil::write_file(input, as_spb(c.points));
    const std::string out = (c.output_on_it ? mount_point : dir.path()) + "/mesh.smb";
    const testutil::RunResult run = testutil::run_trilace(
        {"-i", input, "-o", out, "-finalize", "-temp", mount_point, "-buffer", c.buffer});
    const std::string left = testutil::run_program("/bin/ls", {"-A", mount_point}).out;
    EXPECT_EQ(system(("umount '" + mount_point + "'").c_str()), 0);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string line = std::string("ERROR: ") + c.message + mount_point;
    EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("': No space left on device\n"), std::string::npos) << run.err;
    EXPECT_FALSE(testutil::file_exists(out));
    EXPECT_EQ(left, "");
  }
}

}  // namespace

namespace {

// The temporary files are unlinked when they are made: a run stopped by
// SIGTERM or SIGINT, wherever it was, leaves nothing in -temp. The run is
// signalled while it still reads: its input comes through a pipe that the
// shell keeps open, and the signal waits until the run holds its temporary
// file (still unnamed, or the mutant that removes it only at the end would
// pass). `env` gives SIGINT back to the run, which a shell ignores in the
// commands it starts in the background.
TEST(FinalizeBuffer, ASignalLeavesNoTemporaryFile) {
  testutil::TempDir dir;
  const std::string input = dir.file("points.txt");
  testutil::write_file(input, as_text(random_order()));
  const std::string temp = dir.file("temp");
  ASSERT_EQ(system(("mkdir '" + temp + "'").c_str()), 0);
  const struct {
    const char* name;
    int status;  // of a shell command the signal ends
  } signals[] = {{"TERM", 128 + SIGTERM}, {"INT", 128 + SIGINT}};
  for (const auto& signal : signals) {
    const std::string feed = dir.file(std::string("feed-") + signal.name);
    const testutil::RunResult run = testutil::run_trilace_in_shell(
        "mkfifo '" + feed + "'; env --default-signal=INT \"$1\" -itxt -finalize -osmb -o '" +
        dir.file("m.smb") + "' -temp '" + temp + "' < '" + feed + "' & pid=$!; exec 3> '" + feed +
        "'; cat '" + input + "' >&3; i=0; until ls -l /proc/$pid/fd | grep -q '" + temp +
        "/trilace-'; do i=$((i + 1)); [ $i -gt 1000 ] && break; sleep 0.01; done; kill -" +
        signal.name + " $pid; wait $pid; echo \"status $?\"; ls -A '" + temp + "'");
    EXPECT_EQ(run.out, "status " + std::to_string(signal.status) + "\n") << signal.name << run.err;
    EXPECT_FALSE(testutil::file_exists(dir.file("m.smb"))) << signal.name;
  }
}

}  // namespace

namespace {

// A text file's header box, moved into the frame of its points, sizes the
// finalization tree: with -finalize no point falls outside it and every one
// is triangulated.
TEST(FinalizeHeaderBox, TextHeaderBoxTriangulatesEveryPoint) {
  const std::string text =
      "# bb_min 1000 2000 0\n# bb_max 1010 2010 5\n"
      "1000 2000 1\n1010 2000 2\n1000 2010 3\n1010 2010 4\n1005 2005 5\n";
  testutil::TempDir dir;
  testutil::write_file(dir.file("hb.txt"), text);
  const mesh_check::Run run = run_on(dir.file("hb.txt"), {"-finalize"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  expect_no_broken_promise(run.err);
  const std::vector<mesh_check::FilePoint> points = {
      {1000, 2000}, {1010, 2000}, {1000, 2010}, {1010, 2010}, {1005, 2005}};
  EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(points, run.mesh), run.mesh),
            "");
}

}  // namespace
