/*
 * Tests SPreader_node on node-style text written to a temporary file. read_node opens the file,
 * records the count announced at open, collects point_f of each point event as text, checks that
 * the end stays the end, and captures everything printed to stderr. The cases fix how vertex lines
 * with and without z, comments, oversized numbers and over-long lines are read, when open fails,
 * and how a forced double datatype derives its offset from the first vertex.
 */
#include "spreader_node.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// npoints_at_open stays -1 when open fails.
struct NodeRun {
  bool opened = false;
  std::vector<std::string> points;  // point_f of every point event
  std::string err;
  int npoints_at_open = -1;
};

// When open fails, the reader has not taken the file, so read_node closes it itself.
NodeRun read_node(const std::string& text) {
  testutil::TempDir dir;
  const std::string path = dir.file("points.node");
  testutil::write_file(path, text);
  FILE* file = fopen(path.c_str(), "r");
  NodeRun run;
  SPreader_node reader;
  testing::internal::CaptureStderr();
  run.opened = reader.open(file);
  if (run.opened) {
    run.npoints_at_open = reader.npoints;
    for (int event; (event = reader.read_event()) != 0;) {
      EXPECT_EQ(event, 1);
      run.points.push_back(testutil::triple_text(reader.point_f));
    }
    // A second read after the end must return 0 again.
    EXPECT_EQ(reader.read_event(), 0);
    reader.close(true);
  } else {
    fclose(file);
  }
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

using Points = std::vector<std::string>;

// Whenever more points are read than announced, the EOF warning appears twice across the run's two
// end reads and close.
TEST(SPreaderNode, VertexLines) {
  const struct {
    const char* name;
    std::string input;
    Points points;
    std::string err;
  } cases[] = {
      {"more vertices than announced", "4 2 0\n1 0 0 5\n2 1 0 6\n3 0 1 7\n4 1 1 8\n5 2 2 9\n",
       {"0 0 5", "1 0 6", "0 1 7", "1 1 8", "2 2 9"},
       "WARNING: reaching EOF with p_count 5 but npoints 4\nWARNING: reaching EOF with p_count 5 "
       "but npoints 4\n"},
      {"without z the point's z is 0", "2 2 0\n1 4 5 6\n2 7 8\n", {"4 5 6", "7 8 0"}, ""},
      {"a trailing comment repeats the previous point", "1\n1 4 5 6\n# end\n",
       {"4 5 6", "4 5 6"}, "WARNING: reaching EOF with p_count 2 but npoints 1\n"
                           "WARNING: reaching EOF with p_count 2 but npoints 1\n"},
      {"no count on the first line", "# vertices\n1 4 5 6\n", {"4 5 6"}, ""},
      // Counts are 64-bit; numbers beyond that are no count, and a vertex
      // number of any size still precedes its coordinates.
      {"count beyond 32 bits", "99999999999 2 0\n1 4 5\n", {"4 5 0"},
       "WARNING: reaching EOF with p_count 1 but npoints 99999999999\n"
       "WARNING: reaching EOF with p_count 1 but npoints 99999999999\n"},
      {"numbers beyond 64 bits", "99999999999999999999 2 0\n99999999999999999999 4 5\n",
       {"4 5 0"}, ""},
      // A line longer than the buffer is read as several lines, each a point.
      {"long line in pieces", "1\n1 4 5 6" + std::string(300, ' ') + "\n", {"4 5 6", "4 5 6"},
       "WARNING: reaching EOF with p_count 2 but npoints 1\n"
       "WARNING: reaching EOF with p_count 2 but npoints 1\n"},
  };
  for (const auto& c : cases) {
    const NodeRun run = read_node(c.input);
    ASSERT_TRUE(run.opened) << c.name;
    EXPECT_EQ(run.points, c.points) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

// An empty file and a file with only a header line both fail to open without printing anything.
// Only a null file pointer prints an error.
TEST(SPreaderNode, OpenNeedsTwoLines) {
  for (const char* input : {"", "3 2 0\n"}) {
    const NodeRun run = read_node(input);
    EXPECT_FALSE(run.opened) << input;
    EXPECT_EQ(run.err, "") << input;
  }
  SPreader_node reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: zero file pointer not supported by SPreader_node\n");
}

// With SP_DOUBLE forced, the first vertex (1000000.5, 2000000.25, no z) becomes offset_d, with z
// offset 0. The second vertex then appears in point_f as (1.25, 0.25, 4), and the announced count
// of 3 drops to the 2 points read once the reader is closed.
TEST(SPreaderNode, ForcedDoubleTakesTheFirstVertexAsOffset) {
  testutil::TempDir dir;
  const std::string path = dir.file("d.node");
  testutil::write_file(path, "3 2 0\n1 1000000.5 2000000.25\n2 1000001.75 2000000.5 4\n");
  FILE* file = fopen(path.c_str(), "r");
  SPreader_node reader;
  reader.force_datatype(SP_DOUBLE);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(file));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: offset_d set implicitely\n");
  ASSERT_TRUE(reader.offset_d);
  EXPECT_EQ(reader.offset_d[0], 1000000.5);
  EXPECT_EQ(reader.offset_d[2], 0.0);
  ASSERT_EQ(reader.read_event(), 1);
  EXPECT_EQ(testutil::triple_text(reader.point_f), "0 0 0");
  ASSERT_EQ(reader.read_event(), 1);
  EXPECT_EQ(reader.point_d[0], 1000001.75);
  EXPECT_EQ(testutil::triple_text(reader.point_f), "1.25 0.25 4");
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.read_event(), 0);
  reader.close(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: reaching EOF with p_count 2 but npoints 3\n");
  EXPECT_EQ(reader.npoints, 2);
}

}  // namespace
