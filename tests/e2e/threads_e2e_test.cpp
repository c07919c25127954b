// -threads end to end: every kind of input, into every output format, gives
// the same bytes, the same messages and the same status with one thread,
// with two, and with four (more than the cores); the mesh of the threaded
// run is checked to be the Delaunay triangulation of the points. A failure
// in any thread (the writer's, the reader's, the engine's) ends a threaded
// run exactly as it ends a single-threaded one, leaving nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "point_files.h"
#include "point_sets.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::Point;

std::vector<Point> random_points(int count) {
  std::mt19937 random(27);
  std::vector<Point> points;
  for (int i = 0; i < count; i++) {
    points.push_back({point_sets::lattice(random, 1000), point_sets::lattice(random, 1000),
                      point_sets::lattice(random, 50)});
  }
  return points;
}

// Enough points for many blocks between the threads.
const std::vector<Point>& many_points() {
  static const std::vector<Point> points = random_points(12000);
  return points;
}

// More points than a block of parsed text holds.
const std::vector<Point>& more_points() {
  static const std::vector<Point> points = random_points(16000);
  return points;
}

using point_files::as_node;
using point_files::as_ply;
using point_files::as_raw;
using point_files::as_shp;
using point_files::as_text;

using point_files::as_stream;

// A finalized SPA stream that breaks its promise: copies of early points
// arrive again after their cells were finalized, in the middle and at the
// end. The engine drops and reports them.
std::string broken_finalization() {
  const std::string good = as_stream(random_points(5000), streamgen::Format::SPA, true);
  std::string early;
  size_t at = 0;
  for (int copies = 0; copies < 20; copies++) {
    at = good.find("\nv ", at) + 1;
    early += good.substr(at, good.find('\n', at) + 1 - at);
  }
  const size_t middle = good.find('\n', good.size() * 3 / 5) + 1;
  std::string broken = good.substr(0, middle) + early + good.substr(middle) + early;
  const std::string count = "# npoints 5000\n";
  return broken.replace(broken.find(count), count.size(), "# npoints 5040\n");
}

// Text across several parsing blocks with CRLF line ends, and comments and
// lines that are no points here and there, the warnings of the first and
// the count of all compared.
std::string untidy_text() {
  const std::string lines = as_text(more_points());
  std::string text;
  int count = 0;
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find('\n', at);
    text += lines.substr(at, end - at) + "\r\n";
    if (++count % 1500 == 0) text += "# comment\r\nnot a point\r\n";
    at = end + 1;
  }
  return text;
}

std::string data_file(const char* name) { return testutil::read_file(std::string(TRILACE_TEST_DATA "/") + name); }

struct Input {
  const char* name;
  const char* file_name;                   // in the scratch directory
  std::string (*bytes)();
  std::vector<std::string> args;           // after -i FILE, or alone for standard input
  bool standard_input;
  const std::vector<Point>* points;        // when the mesh's points are known: the Delaunay check
};

// Points in every format the tool reads, finalized or with -finalize, from
// files and from standard input; a run with a tiny -buffer that spills
// waiting points to the temporary file; a box pass; degenerate sets and the
// files of past engine faults.
const Input kInputs[] = {
    {"FinalizedSpa", "in.spa", [] { return as_stream(many_points(), streamgen::Format::SPA, true); }, {}, false, &many_points()},
    {"FinalizedSpb", "in.spb", [] { return as_stream(many_points(), streamgen::Format::SPB_LE, true); }, {}, false, &many_points()},
    {"FinalizedSpbStdin", "in.spb", [] { return as_stream(many_points(), streamgen::Format::SPB_LE, true); }, {"-ispb"}, true, nullptr},
    {"TextFinalize", "in.txt", [] { return as_text(many_points()); }, {"-finalize"}, false, &many_points()},
    {"TextFinalizeStdin", "in.txt", [] { return as_text(many_points()); }, {"-itxt", "-finalize"}, true, nullptr},
    {"TextBoxPass", "in.txt", [] { return as_text(many_points()); }, {}, false, &many_points()},
    {"UntidyTextFinalize", "in.txt", untidy_text, {"-finalize"}, false, &more_points()},
    {"UntidyTextBoxPass", "in.txt", untidy_text, {}, false, &more_points()},
    {"UntidyTextStdin", "in.txt", untidy_text, {"-itxt", "-finalize"}, true, nullptr},
    {"NodeFinalize", "in.node", [] { return as_node(many_points()); }, {"-finalize"}, false, &many_points()},
    {"RawFinalize", "in.raw", [] { return as_raw(many_points()); }, {"-finalize"}, false, &many_points()},
    {"RawSpilled", "in.raw", [] { return as_raw(many_points()); }, {"-finalize", "-buffer", "0.001"}, false, &many_points()},
    {"PlyFinalize", "in.ply", [] { return as_ply(many_points()); }, {"-finalize"}, false, &many_points()},
    {"ShpFinalize", "in.shp", [] { return as_shp(many_points()); }, {"-finalize"}, false, &many_points()},
    {"SpaUnfinalized", "in.spa", [] { return as_stream(many_points(), streamgen::Format::SPA, false); }, {"-finalize"}, false, &many_points()},
    {"SpbUnfinalized", "in.spb", [] { return as_stream(many_points(), streamgen::Format::SPB_BE, false); }, {}, false, &many_points()},
    {"BrokenFinalization", "in.spa", broken_finalization, {}, false, nullptr},
    {"SeveralInputs", "in.txt", [] { return as_text(many_points()); }, {TRILACE_TEST_DATA "/land-50m.txt", "-finalize"}, false, nullptr},
    {"QuantizedGrid", "in.raw", [] { return as_raw(point_sets::quantized_grid(60)); }, {"-finalize"}, false, nullptr},
    {"AllCollinear", "in.txt", [] { return std::string("0 0 0\n1 1 1\n2 2 2\n3 3 3\n"); }, {"-finalize"}, false, nullptr},
    {"OnePoint", "in.txt", [] { return std::string("3 4 5\n"); }, {"-finalize"}, false, nullptr},
    {"LandOutlines", "in.txt", [] { return data_file("land-50m.txt"); }, {"-finalize"}, false, nullptr},
    {"Bunny", "in.ply", [] { return data_file("bunny.ply"); }, {"-finalize"}, false, nullptr},
    {"EngineHangRaw", "in.raw", [] { return data_file("degenerate/engine-hang-7.raw"); }, {"-finalize"}, false, nullptr},
    {"EngineHangSpb", "in.spb", [] { return data_file("degenerate/engine-hang-min.spb"); }, {}, false, nullptr},
    {"BorderGrid", "in.spb", [] { return data_file("degenerate/border-grid-48.spb"); }, {}, false, nullptr},
};

const char* const kOutputs[] = {"smb", "sma", "off", "vtk", "ply", "tif", "asc"};

struct Outcome {
  int status;
  std::string err;
  std::string bytes;
};

Outcome run_threads(const Input& input, const std::string& path, const std::string& bytes,
                    const char* output, const char* threads) {
  testutil::TempDir out_dir;
  const std::string out = out_dir.file(std::string("mesh.") + output);
  std::vector<std::string> args;
  if (!input.standard_input) args = {"-i", path};
  args.insert(args.end(), input.args.begin(), input.args.end());
  args.insert(args.end(), {"-o", out, "-threads", threads});
  const testutil::RunResult run = testutil::run_trilace(args, input.standard_input ? bytes : "",
                                                        input.standard_input);
  return {run.status, run.err, testutil::file_exists(out) ? testutil::read_file(out) : ""};
}

class ThreadsIdentity : public testing::TestWithParam<int> {};

TEST_P(ThreadsIdentity, EveryOutputIsTheSameWithOneTwoAndFourThreads) {
  const Input& input = kInputs[GetParam()];
  testutil::TempDir dir;
  const std::string path = dir.file(input.file_name);
  const std::string bytes = input.bytes();
  testutil::write_file(path, bytes);
  for (const char* output : kOutputs) {
    SCOPED_TRACE(output);
    const Outcome one = run_threads(input, path, bytes, output, "1");
    for (const char* threads : {"2", "4"}) {
      SCOPED_TRACE(std::string("-threads ") + threads);
      const Outcome many = run_threads(input, path, bytes, output, threads);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.err, one.err);
      EXPECT_TRUE(many.bytes == one.bytes) << "the output differs from that of one thread";
    }
  }
  if (input.standard_input) return;
  std::vector<std::string> args = {"-i", path};
  args.insert(args.end(), input.args.begin(), input.args.end());
  args.insert(args.end(), {"-threads", "2"});
  const mesh_check::Run run = mesh_check::triangulate_to_smb(args, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.read_ok) << run.read_error;
  if (input.points == nullptr) {
    EXPECT_EQ(meshreader::check_stream(run.mesh), "");
    return;
  }
  std::vector<mesh_check::FilePoint> file_points;
  for (const Point& p : *input.points) file_points.push_back({p.x, p.y});
  EXPECT_EQ(mesh_check::check_triangulation(mesh_check::in_mesh_frame(file_points, run.mesh), run.mesh),
            "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, ThreadsIdentity, testing::Range(0, static_cast<int>(std::size(kInputs))),
                         [](const testing::TestParamInfo<int>& info) { return kInputs[info.param].name; });

// A write that fails in the writer's thread (a full device, a file-size
// limit) ends the run with two threads as with one: the same lines, the
// same status, no file left in the output's directory, and no hang (ctest's
// time limit would show one).
TEST(ThreadsFailure, AFailedWriteEndsTheRunAsWithOneThread) {
  testutil::TempDir dir;
  const std::string raw = dir.file("points.raw");
  testutil::write_file(raw, as_raw(many_points()));
  const struct {
    const char* name;
    std::string script;  // "$1" is trilace, THREADS the thread count, OUT the output directory
    int status;
  } cases[] = {
      {"full device", "\"$1\" -i '" + raw + "' -finalize -osmb -o /dev/full -threads THREADS", 1},
      {"file-size limit", "ulimit -f 64; trap '' XFSZ; exec \"$1\" -i '" + raw +
                              "' -o OUT/mesh.sma -threads THREADS", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string single_err;
    testutil::TempDir out_dir;  // the same for both runs: messages name the output
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(std::string("-threads ") + threads);
      std::string script = c.script;
      script.replace(script.find("THREADS"), 7, threads);
      if (script.find("OUT") != std::string::npos) script.replace(script.find("OUT"), 3, out_dir.path());
      const testutil::RunResult run = testutil::run_trilace_in_shell(script);
      EXPECT_EQ(run.status, c.status) << run.err;
      EXPECT_EQ(testutil::directory_names(out_dir.path()), std::vector<std::string>{});
      if (single_err.empty()) {
        single_err = run.err;
        EXPECT_NE(single_err, "");
      } else {
        EXPECT_EQ(run.err, single_err);
      }
    }
  }
}

// Points whose Z-ordered stream (level 2) finalizes a sparse corner leaf
// first and then fills the next leaf densely: a prefix of it has the
// triangulation write a few thousand calls, less than a block of the
// writer thread's, and then read on for long without writing.
std::string sparse_then_dense() {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> quarter(0, 249);
  std::vector<Point> points;
  for (int i = 0; i < 2000; i++) points.push_back({1.0f * quarter(random), 1.0f * quarter(random), 0});
  for (int i = 0; i < 40000; i++) {
    points.push_back({250.0f + quarter(random), 1.0f * quarter(random), 0});
  }
  for (const Point corner : {Point{1000, 0, 0}, Point{0, 1000, 0}, Point{1000, 1000, 0}}) {
    points.push_back(corner);
  }
  streamgen::Options options;
  options.format = streamgen::Format::SPA;
  options.level = 2;
  options.finalize = true;
  options.order = streamgen::Order::Z;
  return streamgen::encode_stream(points, options);
}

// The first `events` lines of the SPA stream after its header.
std::string first_events(const std::string& spa, int events) {
  size_t at = spa.find("\nv ") + 1;
  for (int i = 0; i < events; i++) at = spa.find('\n', at) + 1;
  return spa.substr(0, at);
}

// A run whose output fails while its piped input pauses ends at once, as
// with one thread, and says only what one thread says: the run must not
// wait for bytes that may never come (the shell keeps the pipe open until
// the run has ended; `timeout` turns such a wait into status 124). The
// reader thread has read everything the pipe gave and waits for more,
// while the triangulation, a few blocks behind, writes:
//   - SMB, written by the triangulation's thread, fails its first write;
//   - SMA goes through the writer thread, which the triangulation has
//     given fewer calls than a block before it waits for its reader: they
//     must reach the writer (and its failure the run) all the same.
// Each stream holds more events than half the reader's queue, so that
// blocks reach the triangulation while the reader waits; its header
// promises more points than come before the pause, and the early end the
// woken reader meets is not the input's, so it must go unreported.
TEST(ThreadsFailure, AFailureWhileAPipedInputPausesEndsTheRunAtOnce) {
  std::string spa = as_stream(random_points(17000), streamgen::Format::SPA, true);
  const std::string count = "# npoints 17000\n";
  const struct {
    const char* name;
    std::string input;
    const char* format;
  } cases[] = {
      {"SMB", spa.replace(spa.find(count), count.size(), "# npoints 20000\n"), "-osmb"},
      {"SMA", first_events(sparse_then_dense(), 17000), "-osma"},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir.file(std::string(c.name) + ".spa");
    testutil::write_file(input, c.input);
    std::string single_err;
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(std::string("-threads ") + threads);
      const std::string feed = dir.file(std::string("feed-") + c.name + threads);
      const testutil::RunResult run = testutil::run_trilace_in_shell(
          "mkfifo '" + feed + "'; timeout 30 \"$1\" -ispa " + c.format + " -o /dev/full -threads " +
          threads + " < '" + feed + "' & pid=$!; exec 3> '" + feed + "'; cat '" + input +
          "' >&3 2>/dev/null; wait $pid; echo \"status $?\"");
      EXPECT_EQ(run.out, "status 1\n") << run.err;
      if (single_err.empty()) {
        single_err = run.err;
        EXPECT_NE(single_err, "");
      } else {
        EXPECT_EQ(run.err, single_err);
      }
    }
  }
}

}  // namespace
