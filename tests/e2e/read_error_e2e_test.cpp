// A read error in the middle of the input (a failing disk, a reset
// connection) is no end of the input: the points after it are lost, so the
// run fails with one line and status 1 and leaves no mesh, for every reader
// and with one thread or two. Standard input is a socket reset after half of
// the input's bytes, which makes the next read fail where a pipe would end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "las_writer.h"
#include "point_files.h"
#include "point_sets.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::Point;

const std::vector<Point>& points() {
  static const std::vector<Point> points = [] {
    std::mt19937 random(41);
    std::vector<Point> made;
    for (int i = 0; i < 12000; i++) {
      made.push_back({point_sets::lattice(random, 1000), point_sets::lattice(random, 1000),
                      point_sets::lattice(random, 50)});
    }
    return made;
  }();
  return points;
}

std::string stream(streamgen::Format format, bool finalize) {
  return point_files::as_stream(points(), format, finalize);
}

std::string las() {
  las_writer::File file;
  for (const Point& p : points()) {
    las_writer::Point point;
    point.x = static_cast<int32_t>(p.x * 100);
    point.y = static_cast<int32_t>(p.y * 100);
    point.z = static_cast<int32_t>(p.z * 100);
    file.points.push_back(point);
  }
  return las_writer::bytes(file);
}

struct Input {
  const char* name;
  std::string (*bytes)();
  std::vector<std::string> args;
};

const Input kInputs[] = {
    {"FinalizedSpa", [] { return stream(streamgen::Format::SPA, true); }, {"-ispa"}},
    {"FinalizedSpb", [] { return stream(streamgen::Format::SPB_LE, true); }, {"-ispb"}},
    {"UnfinalizedSpa", [] { return stream(streamgen::Format::SPA, false); }, {"-ispa", "-finalize"}},
    {"Text", [] { return point_files::as_text(points()); }, {"-itxt", "-finalize"}},
    {"Node", [] { return point_files::as_node(points()); }, {"-inode", "-finalize"}},
    {"RawFloats", [] { return point_files::as_raw(points()); }, {"-iraw_f", "-finalize"}},
    {"Shapefile", [] { return point_files::as_shp(points()); }, {"-ishp", "-finalize"}},
    {"Las", las, {"-ilas", "-finalize"}},
};

class ReadError : public testing::TestWithParam<int> {};

TEST_P(ReadError, InTheMiddleOfTheInputFailsTheRunAndLeavesNoMesh) {
  const Input& input = kInputs[GetParam()];
  const std::string bytes = input.bytes();
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    testutil::TempDir dir;
    std::vector<std::string> args = input.args;
    args.insert(args.end(), {"-threads", threads, "-o", dir.file("out.smb")});
    const testutil::RunResult run =
        testutil::run_trilace_reading_a_reset_socket(args, bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ERROR: cannot read the input to its end\n");
    EXPECT_TRUE(testutil::directory_names(dir.path()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadError, testing::Range(0, static_cast<int>(std::size(kInputs))),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kInputs[info.param].name);
                         });

}  // namespace
