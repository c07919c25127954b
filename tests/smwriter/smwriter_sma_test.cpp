/*
 * Checks the text that SMwriter_sma writes: header comment lines, "v" vertex lines, "f" triangle
 * lines and "x" finalize lines. The two count lines are padded to a fixed width so close can
 * overwrite them in place once the real counts are known. Cases cover a seekable file, standard
 * output, a pipe that cannot seek, and a refused null stream.
 */
#include "smwriter_sma.h"

#include <gtest/gtest.h>

#include <string>

#include "writer_fixture.h"

namespace {

using writertest::Pipe;
using writertest::ScratchFile;

const float kV0[3] = {0, 0, 0};
const float kV1[3] = {1.5f, 0, 0};
const float kV2[3] = {0, 2, -3.25f};

void write_three_vertices(SMwriter_sma& w) {
  w.write_vertex(kV0);
  w.write_vertex(kV1);
  w.write_vertex(kV2);
}

// The flagged triangle becomes "f 1 -2 -1": a finalized corner is written relative to the latest
// vertex (-1 is vertex 2, -2 is vertex 1) and a non-final corner 1-based. Without flags all
// corners are 1-based. write_finalized(0) gives "x 1", while -1 is written unchanged. A comment
// added after the first vertex does not appear.
TEST(SMwriterSmaTest, FullHeaderAndBodyAreWrittenAndCountsRewrittenInPlace) {
  ScratchFile out;
  SMwriter_sma w;
  ASSERT_TRUE(w.open(out.open()));
  const float lo[3] = {-1, -2.5f, 0.1f};
  const float hi[3] = {1, 2.5f, 3};
  w.set_boundingbox(lo, hi);
  const double offset[3] = {123.45678, 0, -0.1};
  w.set_offset(offset);
  w.add_comment("made by a test");
  w.add_comment("");
  write_three_vertices(w);
  const int64_t t[3] = {0, 1, 2};
  const bool corners_1_2[3] = {false, true, true};
  w.write_triangle(t, corners_1_2);
  w.write_triangle(t);
  w.write_finalized(0);
  w.write_finalized(-1);
  w.add_comment("too late for the header");

  const std::string body =
      "# bb_min -1 -2.5 0.1\n"
      "# bb_max 1 2.5 3\n"
      "# offset 123.45678 0 -0.1\n"
      "# made by a test\n"
      "# \n"
      "v 0 0 0\n"
      "v 1.5 0 0\n"
      "v 0 2 -3.25\n"
      "f 1 -2 -1\n"
      "f 1 2 3\n"
      "x 1\n"
      "x -1\n";
  // Flushes buffered lines so the file shows the body while both counts are still the -1
  // placeholders.
  fflush(w.file);
  EXPECT_EQ(out.bytes(), "# nverts -1          \n# nfaces -1          \n" + body);

  testing::internal::CaptureStderr();
  w.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The counts overwrite the placeholders in the same 12-character field, so the body keeps its
  // position and is unchanged.
  EXPECT_EQ(out.bytes(), "# nverts 3           \n# nfaces 2           \n" + body);
  EXPECT_EQ(w.nverts, 3);
  EXPECT_EQ(w.nfaces, 2);
  EXPECT_EQ(w.file, nullptr);
}

// With every corner final, all three are relative: vertices 0, 1 and 2 of three become -3, -2 and
// -1.
TEST(SMwriterSmaTest, TriangleFinalizingAllCornersIsWrittenRelative) {
  ScratchFile out;
  SMwriter_sma w;
  ASSERT_TRUE(w.open(out.open()));
  w.set_nverts(3);
  w.set_nfaces(1);
  write_three_vertices(w);
  const int64_t t[3] = {0, 1, 2};
  const bool all[3] = {true, true, true};
  w.write_triangle(t, all);
  w.close();
  EXPECT_EQ(out.bytes(),
            "# nverts 3           \n# nfaces 1           \n"
            "v 0 0 0\nv 1.5 0 0\nv 0 2 -3.25\nf -3 -2 -1\n");
}

// Only the announced nverts gets a header line; nfaces, never set, gets none. Close cannot rewrite
// standard output, so the mismatch with one vertex is only warned about.
TEST(SMwriterSmaTest, StandardOutputCarriesOnlyAnnouncedCountsAndIsNotRewritten) {
  SMwriter_sma w;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(w.open(stdout));
  w.set_nverts(7);
  w.write_vertex(kV1);
  testing::internal::CaptureStderr();
  w.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: set nverts 7 but v_count 1\n");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "# nverts 7           \nv 1.5 0 0\n");
}

// Unknown (-1) or partly announced counts leave two zero count lines after close. When both are
// announced as 0 and nothing is written, the file stays empty.
TEST(SMwriterSmaTest, NothingWrittenLeavesTheTwoCountLinesUnlessBothWereAnnouncedZero) {
  struct Case {
    int nverts, nfaces;
    const char* expected;
  };
  const Case cases[] = {
      {-1, -1, "# nverts 0           \n# nfaces 0           \n"},
      {0, -1, "# nverts 0           \n# nfaces 0           \n"},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    ScratchFile out;
    SMwriter_sma w;
    ASSERT_TRUE(w.open(out.open()));
    w.set_nverts(c.nverts);
    w.set_nfaces(c.nfaces);
    w.close();
    EXPECT_EQ(out.bytes(), c.expected) << c.nverts << " " << c.nfaces;
    EXPECT_EQ(w.nverts, 0);
    EXPECT_EQ(w.nfaces, 0);
  }
}

// A pipe cannot seek: counts that need a rewrite produce the warning and the
// stream keeps its first header; matching counts never try to seek.
TEST(SMwriterSmaTest, RewriteOnlyWhenCountsDifferAndSeekFailureIsReported) {
  // With nverts 1 the announced counts match what was written, so close never seeks and stays
  // silent. With nverts 5 the seek on the pipe fails, both warnings appear, and the pipe keeps the
  // announced header.
  struct Case {
    int announced_nverts;
    const char* expected_err;
  };
  const Case cases[] = {
      {1, ""},
      {5, "WARNING: cannot update header because fseek failed\n"
          "WARNING: set nverts 5 but v_count 1\n"},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    SMwriter_sma w;
    ASSERT_TRUE(w.open(pipe.write_end()));
    w.set_nverts(c.announced_nverts);
    w.set_nfaces(0);
    w.write_vertex(kV1);
    testing::internal::CaptureStderr();
    w.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected_err);
    EXPECT_EQ(pipe.drain(), "# nverts " + std::to_string(c.announced_nverts) +
                                "           \n# nfaces 0           \nv 1.5 0 0\n");
  }
}

TEST(SMwriterSmaTest, UpdateCountsFalseKeepsTheAnnouncedCounts) {
  ScratchFile out;
  SMwriter_sma w;
  ASSERT_TRUE(w.open(out.open()));
  w.write_vertex(kV0);
  testing::internal::CaptureStderr();
  // The false second argument keeps the -1 placeholders. The captured stderr is read only to end
  // the capture.
  w.close(true, false);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.bytes(), "# nverts -1          \n# nfaces -1          \nv 0 0 0\n");
}

TEST(SMwriterSmaTest, NullStreamIsRefused) {
  SMwriter_sma w;
  EXPECT_FALSE(w.open(nullptr));
  // A refused open leaves v_count at -1.
  EXPECT_EQ(w.v_count, -1);
}

}  // namespace
