/*
 * Tests the SPA text reader by mapping a string into a read-only stream, opening SPreader_spa on
 * it and comparing header fields, the event sequence and all stderr output against expected
 * values. Helpers turn each event into a short string so whole runs compare as vectors, and
 * read_all bundles open, drain and close under one stderr capture. After a successful open the
 * reader's close(true) closes the stream; after a failed open the test closes it itself. Separate
 * cases cover header parsing, body lines, skip warnings, count checks and the default bounding-box
 * pass.
 */
#include "spreader_spa.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Renders events as short strings: "v x y z" for points, "x N" for cells.
struct Events {
  // Stays false when open refuses the stream; events then stay empty and p_count keeps -1.
  bool opened = false;
  std::vector<std::string> events;
  std::string err;
  // Copied from the reader after draining and before close, because close(true) resets the
  // reader's p_count to -1.
  int p_count = -1;
};

// Takes a float or a double triple, so one renderer covers point_f, point_d and the bounding-box
// arrays.
template <typename T>
std::string point_text(const T* p) {
  return "v " + testutil::triple_text(p);
}

// Pulls events until read_event returns 0. A 1 is a point, printed from point_d or point_f
// according to datatype, and any other nonzero value is a finalized cell, printed with final_idx.
std::vector<std::string> drain(SPreader_spa& reader) {
  std::vector<std::string> events;
  for (int event; (event = reader.read_event()) != 0;) {
    if (event == 1) {
      events.push_back(reader.datatype == SP_DOUBLE ? point_text(reader.point_d)
                                                    : point_text(reader.point_f));
    } else {
      events.push_back("x " + std::to_string(reader.final_idx));
    }
  }
  return events;
}

class SpaFile {
 public:
  // text_ holds the bytes the stream reads, so it must outlive file_. For an empty string no
  // buffer is passed and the size is one, so the library allocates the buffer itself.
  explicit SpaFile(const std::string& text) : text_(text) {
    file_ = fmemopen(text_.empty() ? nullptr : &text_[0], text_.size() + (text_.empty() ? 1 : 0), "r");
  }
  // SpaFile never closes the stream; the reader's close(true) or an explicit fclose in the test
  // must.
  FILE* get() const { return file_; }

 private:
  std::string text_;
  FILE* file_;
};

// Captures stderr from open through close, so the warnings that close emits about skipped lines
// and point counts land in err.
Events read_all(const std::string& text) {
  Events result;
  SpaFile file(text);
  SPreader_spa reader;
  testing::internal::CaptureStderr();
  result.opened = reader.open(file.get());
  if (result.opened) {
    result.events = drain(reader);
    result.p_count = reader.p_count;
    reader.close(true);
  } else {
    // The reader does not take over a stream it refused, so the stream is closed here.
    fclose(file.get());
  }
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

// Three points and two finalized cells behind a header with a bounding box and one comment line;
// the events come out as point, point, cell 1, point, cell 0.
const char* const kExample =
    "# npoints 3\n"
    "# datatype SP_FLOAT\n"
    "# finalizemethod SP_QUAD_TREE\n"
    "# bb_min 0 0 0\n"
    "# bb_max 8 8 1\n"
    "# 0\n"
    "v 1 1 0.5\n"
    "v 7 2 0.25\n"
    "x cell 1\n"
    "v 6 7 1\n"
    "x cell 0\n";

// Counts are 64-bit: an announced count past 2^32 is kept, and a point
// count started just below 2^31 runs past it without wrapping.
TEST(SpreaderSpa, CountsPast32Bits) {
  // strchr cuts the example at its first 'v', so the body keeps all five events while the header
  // shrinks to one npoints line with a value above 2^32; datatype stays at its default SP_FLOAT.
  const std::string text = std::string("# npoints 4294967300\n") + strchr(kExample, 'v');
  SpaFile file(text);
  SPreader_spa reader;
  ASSERT_TRUE(reader.open(file.get()));
  EXPECT_EQ(reader.npoints, 4294967300);
  // Starting at 2147483646, three points take p_count to 2147483649, a value a 32-bit signed
  // counter could not hold.
  reader.p_count = INT32_MAX - 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(drain(reader).size(), 5u);
  EXPECT_EQ(reader.p_count, int64_t{INT32_MAX} + 2);
  // Close warns because the counts differ and then stores p_count in npoints, which the last check
  // reads.
  reader.close(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: reaching EOF with p_count 2147483649 but npoints 4294967300\n");
  EXPECT_EQ(reader.npoints, int64_t{INT32_MAX} + 2);
}

TEST(SpreaderSpa, ReadsHeaderAndEventsOfTheExample) {
  SpaFile file(kExample);
  SPreader_spa reader;
  ASSERT_TRUE(reader.open(file.get()));
  EXPECT_EQ(reader.npoints, 3);
  EXPECT_EQ(reader.datatype, SP_FLOAT);
  EXPECT_EQ(reader.finalizemethod, SP_QUAD_TREE);
  ASSERT_TRUE(reader.bb_min_f && reader.bb_max_f);
  EXPECT_EQ(reader.bb_max_f[0], 8.0f);
  EXPECT_EQ(reader.bb_max_f[2], 1.0f);
  EXPECT_FALSE(reader.bb_min_d || reader.offset_d);
  ASSERT_EQ(reader.ncomments, 1);
  EXPECT_EQ(reader.comments[0], "0");
  // A freshly opened reader counts from zero, whereas an unopened one holds -1.
  EXPECT_EQ(reader.p_count, 0);

  testing::internal::CaptureStderr();
  const std::vector<std::string> expected = {"v 1 1 0.5", "v 7 2 0.25", "x 1", "v 6 7 1", "x 0"};
  EXPECT_EQ(drain(reader), expected);
  EXPECT_EQ(reader.read_event(), 0);  // stays at the end
  EXPECT_EQ(reader.p_count, 3);
  reader.close(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Close leaves a matching npoints as announced but resets p_count to -1.
  EXPECT_EQ(reader.npoints, 3);
  EXPECT_EQ(reader.p_count, -1);
}

// One header scenario: whether open should succeed, and the exact stderr text open must print.
struct HeaderCase {
  const char* name;
  const char* text;
  bool opens;
  const char* expected_err;
};

// Makes gtest print only the case name, never the raw and possibly binary text.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class SpreaderSpaHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(SpreaderSpaHeader, OpensOrRefusesWithItsMessage) {
  const HeaderCase& c = GetParam();
  SpaFile file(c.text);
  SPreader_spa reader;
  testing::internal::CaptureStderr();
  const bool opened = reader.open(file.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(opened, c.opens);
  EXPECT_EQ(err, c.expected_err);
  // Close output is captured and thrown away, because this test judges only what open prints.
  if (opened) {
    testing::internal::CaptureStderr();
    reader.close(true);
    testing::internal::GetCapturedStderr();
  } else {
    fclose(file.get());
  }
}

// Empty input and a header without a body both fail silently. An unrecognised line fails with an
// error that echoes it. An unknown datatype or finalizemethod only warns, and the reader still
// opens.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpreaderSpaHeader,
    testing::Values(
        HeaderCase{"Empty", "", false, ""},
        HeaderCase{"HeaderOnly", "# npoints 3\n# bb_min 0 0 0\n", false, ""},
        HeaderCase{"NoHeader", "v 1 2 3\n", true, ""},
        HeaderCase{"UnknownLine", "hello world\nv 1 2 3\n", false,
                   "ERROR: do not understand this line\nhello world\n"},
        HeaderCase{"UnknownDatatype", "# datatype SP_INT\nv 1 2 3\n", true,
                   "WARNING: unknown datatype specified in input line:\n# datatype SP_INT\n"},
        HeaderCase{"UnknownMethod", "# finalizemethod ROUND\nv 1 2 3\n", true,
                   "WARNING: unknown finalizemethod specified in input line:\n"
                   "# finalizemethod ROUND\n"},
        HeaderCase{"BinaryGarbage", "\x01\x02\xff\xfe garbage\nv 1 2 3\n", false,
                   "ERROR: do not understand this line\n\x01\x02\xff\xfe garbage\n"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(SpreaderSpa, KeywordsWithAndWithoutLeadingCharacter) {
  // Keywords are accepted after "# ", after "#" with no blank, and with no leading character. A
  // two-value triple, a comment with trailing words and a blank line probe the edges.
  SpaFile file(
      "datatype SP_DOUBLE\n"
      "# offset_d 1000.5 2000.25 3\n"
      "#bb_min_d 1 2 3\n"
      "# bb_max_d 4 5\n"
      "# 12 apples\n"
      "\n"
      "finalizemethod SP_QUAD_TREE\n"
      "v 1000.5 2 3\n");
  SPreader_spa reader;
  ASSERT_TRUE(reader.open(file.get()));
  EXPECT_EQ(reader.datatype, SP_DOUBLE);
  // The finalizemethod line begins with f: it ends the header and is ignored.
  EXPECT_EQ(reader.finalizemethod, SP_NONE);
  ASSERT_TRUE(reader.offset_d);
  EXPECT_EQ(reader.offset_d[0], 1000.5);
  EXPECT_EQ(reader.offset_d[1], 2000.25);
  ASSERT_TRUE(reader.bb_min_d && reader.bb_max_d);
  EXPECT_EQ(reader.bb_min_d[2], 3.0);
  // A value that does not scan leaves the freshly allocated triple at zero.
  EXPECT_EQ(reader.bb_max_d[1], 5.0);
  EXPECT_EQ(reader.bb_max_d[2], 0.0);
  ASSERT_EQ(reader.ncomments, 1);
  // Only the first word of a comment line is kept, so "12 apples" becomes "12".
  EXPECT_EQ(reader.comments[0], "12");

  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.read_event(), 1);
  EXPECT_EQ(reader.point_d[0], 1000.5);
  EXPECT_EQ(reader.point_f[0], 0.0f);  // double streams leave point_f alone
  EXPECT_EQ(reader.read_event(), 0);
  reader.close(true);
  // The blank header line counts as skipped.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: skipped 1 lines.\n");
}

TEST(SpreaderSpa, BodyLinesAndTheirEvents) {
  // In the body, lines starting with '#', 'c' or 'f' and blank lines are dropped without a
  // warning, and "p" lines yield points just like "v" lines. Only the three malformed x lines
  // count as skipped.
  const Events result = read_all(
      "v 1 2 3\n"
      "v 5\n"            // only x changes
      "x cell 12\n"      // a finalized cell
      "x 12\n"           // some other x record: silently ignored
      "# comment\n"
      "c something\n"
      "f 1 2 3\n"
      "\n"
      "p 7 8 9\n"
      "x cell\n"         // no index: skipped, never repeats the previous cell
      "x cell 4294967297\n"  // beyond int: skipped, never taken for cell 1
      "x12\n");          // no blank after x: skipped
  ASSERT_TRUE(result.opened);
  // "v 5" replaces only x, so it inherits y and z from the point before it.
  const std::vector<std::string> expected = {"v 1 2 3", "v 5 2 3", "x 12", "v 7 8 9"};
  EXPECT_EQ(result.events, expected);
  // Each warning quotes at most the first ten characters: "x cell 4294967297" shows as "x cell
  // 429", while shorter lines appear in full.
  EXPECT_EQ(result.err,
            "WARNING: skipping line 'x cell...'.\n"
            "WARNING: skipping line 'x cell 429...'.\n"
            "WARNING: skipping line 'x12...'.\n"
            "WARNING: skipped 3 lines.\n");
}

// Only the first five skipped lines are quoted. The sixth prints one notice about going quiet,
// later ones print nothing, and close still reports the full total of seven.
TEST(SpreaderSpa, SkippedLinesGoQuietAfterFive) {
  std::string text = "v 0 0 0\n";
  for (int i = 0; i < 7; i++) text += "hello\n";
  const Events result = read_all(text);
  std::string expected;
  for (int i = 0; i < 5; i++) expected += "WARNING: skipping line 'hello...'.\n";
  expected += "WARNING: skipping more than 5 lines. being quiet.\n";
  expected += "WARNING: skipped 7 lines.\n";
  EXPECT_EQ(result.err, expected);
}

TEST(SpreaderSpa, BinaryBodyAndOverlongLines) {
  // A line of 600 characters arrives as a piece of 511 and one of 89 plus
  // its line feed; neither overruns the buffer.
  const std::string text = "v 1 1 1\nv\x01\x02 binary\n" + std::string(600, 'z') + "\nv 2 2 2\n";
  const Events result = read_all(text);
  const std::vector<std::string> expected = {"v 1 1 1", "v 2 2 2"};
  EXPECT_EQ(result.events, expected);
  // The binary line prints the binary notice, yet reading goes on. The two pieces of the long line
  // count as two skipped lines, making three in all.
  EXPECT_EQ(result.err,
            "FATAL ERROR: input file seems to be binary\n"
            "WARNING: skipping line 'v\x01\x02 binary...'.\n"
            "WARNING: skipping line 'zzzzzzzzzz...'.\n"
            "WARNING: skipping line 'zzzzzzzzzz...'.\n"
            "WARNING: skipped 3 lines.\n");
}

// Three points against an announced ten give one warning at end of input, and p_count reports the
// three actually seen.
TEST(SpreaderSpa, WarnsAtEndWhenCountDiffers) {
  const Events result = read_all("# npoints 10\nv 1 1 1\nv 2 2 2\nv 3 3 3\n");
  EXPECT_EQ(result.p_count, 3);
  EXPECT_EQ(result.err, "WARNING: reaching EOF with p_count 3 but npoints 10\n");
}

// Open refuses a null stream with its own error instead of reading from it.
TEST(SpreaderSpa, RefusesNullStream) {
  SPreader_spa reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: zero file pointer not supported by SPreader_spa\n");
}

// Cells before and between the points do not disturb the pass. With points (1,5,2), (3,0,4) and
// (2,7,-1), the box comes out min (1,0,-1) and max (3,7,4).
TEST(SpreaderSpa, DefaultBoundingBoxPassIgnoresEarlyCells) {
  SpaFile file("x cell 3\nv 1 5 2\nx cell 4\nv 3 0 4\nv 2 7 -1\n");
  SPreader_spa reader;
  ASSERT_TRUE(reader.open(file.get()));
  EXPECT_TRUE(reader.compute_bounding_box());
  ASSERT_TRUE(reader.bb_min_f && reader.bb_max_f);
  EXPECT_EQ(point_text(reader.bb_min_f.get()), "v 1 0 -1");
  EXPECT_EQ(point_text(reader.bb_max_f.get()), "v 3 7 4");
  reader.close(true);
}

// Each coordinate is judged on its own, so a non-finite value drops only that coordinate. x keeps
// 1 and 3, y keeps 5, 0 and 7, z keeps 2 and -1, giving min (1,0,-1) and max (3,7,2).
TEST(SpreaderSpa, DefaultBoundingBoxPassIgnoresValuesThatAreNotFinite) {
  SpaFile file("v nan inf 2\nv 1 5 -inf\nv 3 0 nan\nv -inf 7 -1\n");
  SPreader_spa reader;
  ASSERT_TRUE(reader.open(file.get()));
  EXPECT_TRUE(reader.compute_bounding_box());
  EXPECT_EQ(point_text(reader.bb_min_f.get()), "v 1 0 -1");
  EXPECT_EQ(point_text(reader.bb_max_f.get()), "v 3 7 2");
  reader.close(true);
}

// With no point at all, the box is still allocated and left at zero.
TEST(SpreaderSpa, BoundingBoxOfEmptyStreamIsZero) {
  SpaFile file("# comment only\nx cell 0\n");
  SPreader_spa reader;
  ASSERT_TRUE(reader.open(file.get()));
  EXPECT_TRUE(reader.compute_bounding_box());
  EXPECT_EQ(point_text(reader.bb_min_f.get()), "v 0 0 0");
  EXPECT_EQ(point_text(reader.bb_max_f.get()), "v 0 0 0");
  reader.close(true);
}

// Checks the defaults of an unopened reader, then checks that destroying an opened reader without
// close prints the base-class warning.
TEST(SpreaderBase, FreshReaderAndCloseWarnings) {
  SPreader_spa reader;
  EXPECT_EQ(reader.npoints, -1);
  EXPECT_EQ(reader.p_count, -1);
  EXPECT_EQ(reader.final_idx, -1);
  EXPECT_EQ(reader.datatype, SP_FLOAT);
  EXPECT_EQ(reader.finalizemethod, SP_NONE);
  EXPECT_FALSE(reader.bb_min_f || reader.bb_max_f || reader.bb_min_d || reader.offset_d);

  testing::internal::CaptureStderr();
  {
    SpaFile file("v 1 2 3\n");
    SPreader_spa open_reader;
    ASSERT_TRUE(open_reader.open(file.get()));
    // The stream is closed here because the reader is destroyed without close(true).
    fclose(file.get());
  }  // destroyed while open
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: classes derived from SPreader should implement their own close() function\n");
}

}  // namespace
