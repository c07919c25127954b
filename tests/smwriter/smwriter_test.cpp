/*
 * Tests the SMwriter base class through a recording subclass, and tests the SMwriter_nil writer.
 * In the base class, double-precision vertices and bounding boxes become float values relative to
 * an offset. When no offset was set, the base class derives one from the first vertex or from the
 * box centre and warns once. The tests also expect add_comment to copy its text, and
 * close_epilogue to compare announced counts with the counts written and then reset them.
 * RecordingWriter's open zeroes the counters and its finish calls close_epilogue. Standard error
 * is captured around calls so that warnings are compared byte for byte.
 */
#include "smwriter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The comparison is exact, so the spelling here must match what the writer prints character for
// character.
const char kImplicit[] = "WARNING: offset_d set implicitely\n";
const char kCloseWarning[] =
    "WARNING: classes derived from SMwriter should implement their own close() function\n";

// Keeps what reaches the format layer and counts calls of the virtual
// set_offset; `open` and `finish` stand for a concrete open and close.
class RecordingWriter : public SMwriter {
 public:
  // Holds the float values that reach the format layer, after the base double overload has
  // subtracted the offset.
  std::vector<std::array<float, 3>> vertices;
  // Lets the tests prove that the base class reaches set_offset through the virtual call, exactly
  // once per implicit offset.
  int set_offset_calls = 0;
  // Stays null; it is only handed to close_epilogue by finish.
  FILE* file = nullptr;

  void open() { v_count = f_count = 0; }
  void set_offset(const double* offset) override {
    set_offset_calls++;
    SMwriter::set_offset(offset);
  }
  void write_vertex(const float* v) override {
    vertices.push_back({v[0], v[1], v[2]});
    v_count++;
  }
  using SMwriter::write_vertex;
  void write_triangle(const int64_t*, const bool*) override { f_count++; }
  void write_triangle(const int64_t*) override { f_count++; }
  void write_finalized(int64_t) override {}
  // The tests expect close_epilogue to warn about announced counts that differ, reset nverts and
  // nfaces to 0, and set v_count and f_count to -1.
  void finish() { close_epilogue(file, true); }
};

// The first vertex becomes the offset, so a maps to (0, 0, 0) and b to (1001.5-1000.5,
// -1999.25+2000.25, 9-7) = (1, 1, 2), with a single warning.
TEST(SMwriterTest, DoubleVerticesWithoutOffsetTakeTheFirstAsOffsetAndWarnOnce) {
  RecordingWriter w;
  w.open();
  const double a[3] = {1000.5, -2000.25, 7};
  const double b[3] = {1001.5, -1999.25, 9};
  testing::internal::CaptureStderr();
  w.write_vertex(a);
  w.write_vertex(b);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kImplicit);
  EXPECT_EQ(w.set_offset_calls, 1);
  ASSERT_TRUE(w.offset_d);
  EXPECT_EQ(w.offset_d[0], 1000.5);
  EXPECT_EQ(w.offset_d[1], -2000.25);
  EXPECT_EQ(w.offset_d[2], 7);
  ASSERT_EQ(w.vertices.size(), 2u);
  EXPECT_EQ(w.vertices[0], (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(w.vertices[1], (std::array<float, 3>{1, 1, 2}));
  EXPECT_EQ(w.v_count, 2);
  w.finish();
}

TEST(SMwriterTest, DoubleVertexDifferenceIsComputedInDoubleThenRounded) {
  RecordingWriter w;
  w.open();
  const double offset[3] = {1e9, 0, 0};
  w.set_offset(offset);
  // 1e9 + 0.1 minus 1e9 in double is ~0.1 (not representable after a
  // float conversion of the operands, which would give 0).
  const double v[3] = {1e9 + 0.1, 0, 0};
  w.write_vertex(v);
  // The expected value is built the same way, subtracting in double and rounding the result once,
  // so it equals the stored float exactly.
  EXPECT_EQ(w.vertices[0][0], static_cast<float>((1e9 + 0.1) - 1e9));
  EXPECT_NE(w.vertices[0][0], 0.0f);
  w.finish();
}

// With no offset, the offset is the box centre: ((100+300)/2, (200+600)/2, (-10+30)/2) = (200,
// 400, 10). The stored float box is then symmetric, for example x from -100 to 100.
TEST(SMwriterTest, DoubleBoxWithoutOffsetCentresTheOffset) {
  RecordingWriter w;
  const double lo[3] = {100, 200, -10};
  const double hi[3] = {300, 600, 30};
  testing::internal::CaptureStderr();
  w.set_boundingbox(lo, hi);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kImplicit);
  EXPECT_EQ(w.set_offset_calls, 1);
  EXPECT_EQ(w.offset_d[0], 200);
  EXPECT_EQ(w.offset_d[1], 400);
  EXPECT_EQ(w.offset_d[2], 10);
  for (int i = 0; i < 3; i++) EXPECT_EQ(w.bb_min_f[i], -w.bb_max_f[i]);
  EXPECT_EQ(w.bb_max_f[0], 100.0f);
}

// With an offset already set, the box is stored as lo-offset and hi-offset, so x becomes 100.5-100
// = 0.5 and 150-100 = 50. There is no warning and the offset is left unchanged.
TEST(SMwriterTest, DoubleBoxAfterOffsetIsRelativeAndSilent) {
  RecordingWriter w;
  const double offset[3] = {100, 0, 0};
  w.set_offset(offset);
  const double lo[3] = {100.5, 1, 2};
  const double hi[3] = {150, 3, 4};
  testing::internal::CaptureStderr();
  w.set_boundingbox(lo, hi);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(w.bb_min_f[0], 0.5f);
  EXPECT_EQ(w.bb_max_f[0], 50.0f);
  EXPECT_EQ(w.offset_d[0], 100);
}

// The float overload bypasses any offset: the box is stored as given, and no offset is created
// when none was set.
TEST(SMwriterTest, FloatBoxIsStoredUnchangedWithOrWithoutOffset) {
  const float lo[3] = {1.25f, -2, 3};
  const float hi[3] = {4, 5, 6.5f};
  for (const bool with_offset : {false, true}) {
    RecordingWriter w;
    const double offset[3] = {10, 20, 30};
    if (with_offset) w.set_offset(offset);
    w.set_boundingbox(lo, hi);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(w.bb_min_f[i], lo[i]);
      EXPECT_EQ(w.bb_max_f[i], hi[i]);
    }
    EXPECT_EQ(static_cast<bool>(w.offset_d), with_offset);
  }
}

// The caller's string is changed after the first call but the stored comment stays "first", so
// add_comment keeps its own copy; an empty comment still counts.
TEST(SMwriterTest, CommentsAreCopiedInOrder) {
  RecordingWriter w;
  std::string text = "first";
  w.add_comment(text.c_str());
  text = "changed";
  w.add_comment("");
  w.add_comment("third");
  EXPECT_EQ(w.ncomments, 3);
  EXPECT_EQ(w.comments, (std::vector<std::string>{"first", "", "third"}));
}

// A count of -1 means nothing was announced and gives no warning. Announcing 0 matches the zero
// counts set by open. Each mismatch prints its own line, and the state resets after every case.
TEST(SMwriterTest, CloseEpilogueWarnsOnlyAboutAnnouncedCountsThatDiffer) {
  struct Case {
    int nverts, nfaces;
    const char* expected;
  };
  const Case cases[] = {
      {-1, -1, ""},
      {0, 0, ""},
      {5, -1, "WARNING: set nverts 5 but v_count 0\n"},
      {-1, 2, "WARNING: set nfaces 2 but f_count 0\n"},
      {3, 4, "WARNING: set nverts 3 but v_count 0\nWARNING: set nfaces 4 but f_count 0\n"},
  };
  for (const Case& c : cases) {
    RecordingWriter w;
    w.open();
    w.set_nverts(c.nverts);
    w.set_nfaces(c.nfaces);
    testing::internal::CaptureStderr();
    w.finish();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.nverts << " " << c.nfaces;
    EXPECT_EQ(w.nverts, 0);
    EXPECT_EQ(w.nfaces, 0);
    EXPECT_EQ(w.v_count, -1);
    EXPECT_EQ(w.f_count, -1);
  }
}

// The base close only warns and leaves v_count at 1. Destroying that still-open writer warns
// again, which gives two warnings; a writer that was never opened stays silent.
TEST(SMwriterTest, BaseCloseOnlyWarnsAndDestroyingAnOpenWriterWarnsOnce) {
  testing::internal::CaptureStderr();
  {
    RecordingWriter w;
    w.open();
    w.write_vertex(std::array<float, 3>{1, 2, 3}.data());
    w.close();
    EXPECT_EQ(w.v_count, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kCloseWarning) + kCloseWarning);

  testing::internal::CaptureStderr();
  { RecordingWriter never_opened; }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// SMwriter_nil counts 3 float and 2 double vertices (5 in all) and 3 triangles across both
// write_triangle variants; write_finalized is not counted. It keeps no comments, offset or box.
// Its close sets the counts to -1 but keeps nverts and nfaces, and it does not warn even though 10
// vertices were announced and 5 written.
TEST(SMwriterNilTest, CountsEveryVariantAndStoresNothing) {
  const float vf[3] = {1, 2, 3};
  const double vd[3] = {1, 2, 3};
  const int64_t t[3] = {0, 1, 2};
  const bool fin[3] = {true, false, true};
  testing::internal::CaptureStderr();
  {
    SMwriter_nil w;
    EXPECT_EQ(w.v_count, 0);
    w.set_nverts(10);
    w.set_nfaces(-1);
    w.add_comment("ignored");
    w.set_offset(vd);
    w.set_boundingbox(vd, vd);
    w.set_boundingbox(vf, vf);
    for (int i = 0; i < 3; i++) w.write_vertex(vf);
    for (int i = 0; i < 2; i++) w.write_vertex(vd);
    w.write_triangle(t);
    w.write_triangle(t, fin);
    w.write_triangle(t);
    w.write_finalized(-1);
    EXPECT_EQ(w.v_count, 5);
    EXPECT_EQ(w.f_count, 3);
    EXPECT_EQ(w.ncomments, 0);
    EXPECT_FALSE(w.offset_d);
    EXPECT_FALSE(w.bb_min_f);
    w.close();
    EXPECT_EQ(w.v_count, -1);
    EXPECT_EQ(w.f_count, -1);
    EXPECT_EQ(w.nverts, 10);
    EXPECT_EQ(w.nfaces, -1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
