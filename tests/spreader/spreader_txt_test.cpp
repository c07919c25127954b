#include "spreader_txt.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "spreadopener.h"
#include "testutil.h"

namespace {

// What one pass over a text input produced, opened the way the program
// opens it (through the opener, with its follow-up calls).
struct TxtRun {
  bool opened = false;
  std::vector<std::string> points;  // point_d of every point event
  std::string err;                  // standard error of open, reading and close
  int npoints_before_close = -1;
  int p_count = -1;
};

struct TxtOptions {
  const char* parse_string = nullptr;
  bool file_is_list = false;
};

TxtRun read_txt_file(const std::string& path, const TxtOptions& options = {}) {
  TxtRun run;
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  opener.set_file_format("txt");
  if (options.parse_string) opener.parse_string = options.parse_string;
  opener.file_is_list = options.file_is_list;
  testing::internal::CaptureStderr();
  std::unique_ptr<SPreader> reader = opener.open();
  run.opened = reader != nullptr;
  if (reader) {
    for (int event; (event = reader->read_event()) != 0;) {
      EXPECT_EQ(event, 1);
      run.points.push_back(testutil::triple_text(reader->point_d));
    }
    EXPECT_EQ(reader->read_event(), 0);  // the end stays the end
    run.p_count = reader->p_count;
    run.npoints_before_close = reader->npoints;
    reader->close(true);
  }
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

TxtRun read_txt(const std::string& text, const TxtOptions& options = {}) {
  testutil::TempDir dir;
  const std::string path = dir.file("points.txt");
  testutil::write_file(path, text);
  return read_txt_file(path, options);
}

using Points = std::vector<std::string>;

// `point` and 80 attribute columns: a line of 665 characters.
std::string csv_with_attributes(const std::string& point) {
  std::string line = point;
  for (int i = 0; i < 80; i++) line += ",553.125";
  return line + "\n";
}


// ---- fields and separators -------------------------------------------------

TEST(SPreaderTxt, FieldsAndSeparators) {
  const struct {
    const char* name;
    std::string input;
    Points points;
    std::string err;
  } cases[] = {
      {"spaces, commas, tabs", "1 2 3\n4,5,6\n7\t8\t9\n", {"1 2 3", "4 5 6", "7 8 9"}, ""},
      {"mixed runs of separators", " ,1, \t2 ,, 3\n", {"1 2 3"}, ""},
      {"characters after a number are passed over", "12.5m 3kg 4e1x\n", {"12.5 3 40"}, ""},
      {"more fields than asked for", "1 2 3 4 5\n", {"1 2 3"}, ""},
      {"signs, points, hexadecimal", "+1 -.5 0x10\n", {"1 -0.5 16"}, ""},
      {"out of range and special values", "1e400 -1e-400 -inf\n", {"inf -0 -inf"}, ""},
      {"no digits after the point or exponent", "5. 2.5e 7e+\n", {"5 2.5 7"}, ""},
      {"last line without a line break", "1 2 3\n4 5 6", {"1 2 3", "4 5 6"}, ""},
      {"carriage returns", "1 2 3\r\n4 5 6\r\n", {"1 2 3", "4 5 6"}, ""},
      {"two fields are not a point",
       "1 2 3\n4 5\n6 7 8\n",
       {"1 2 3", "6 7 8"},
       "WARNING: skipping line '4 5...'.\nWARNING: skipped 1 lines.\n"},
      {"a lone line break is no field", "1 2 3\n\n4 5 6\n", {"1 2 3", "4 5 6"}, ""},
      // Of a line longer than the buffer (511 characters) only the first
      // piece is read; the rest of the line is passed over.
      {"long line: the rest is not another point",
       "1 2 3" + std::string(520, ' ') + "4 5 6\n7 8 9\n",
       {"1 2 3", "7 8 9"},
       ""},
      {"attribute columns past the buffer", csv_with_attributes("1,2,3") + csv_with_attributes("4,5,6"),
       {"1 2 3", "4 5 6"},
       ""},
      {"a point field cut by the buffer end makes the line unusable",
       "7 8 9\n" + std::string(506, ' ') + "1 2 33\n",
       {"7 8 9"},
       "WARNING: skipping line '          ...'.\nWARNING: skipped 1 lines.\n"},
      {"a cut right after a field keeps the field",
       std::string(506, ' ') + "1 2 3 4\n",
       {"1 2 3"},
       ""},
  };
  for (const auto& c : cases) {
    const TxtRun run = read_txt(c.input);
    ASSERT_TRUE(run.opened) << c.name;
    EXPECT_EQ(run.points, c.points) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

// ---- the parse-control string ------------------------------------------------

// The opener hands the parse string over after open, so open finds the first
// data line with "xyz" and read_event parses every line, the first one
// included, with the string given.
TEST(SPreaderTxt, ParseStrings) {
  const std::string unknown_q = "ERROR: next symbol 'qyz' unknown in parse control string\n";
  const struct {
    const char* parse_string;
    std::string input;
    Points points;
    std::string err;
  } cases[] = {
      // z keeps what the previous parse left: open's "xyz" parse of line 1.
      {"sxy", "1 2 3\nword 10 20 30\n", {"2 3 3", "10 20 3"}, ""},
      {"xyzr:eq1", "1 1 1 1\n2 2 2 2\n3 3 3 1\n", {"1 1 1", "3 3 3"},
       "WARNING: skipping line '2 2 2 2...'.\nWARNING: skipped 1 lines.\n"},
      {"xyzr:ne1", "1 1 1 1\n2 2 2 2\n3 3 3 1\n", {"2 2 2"},
       "WARNING: skipping line '1 1 1 1...'.\nWARNING: skipping line '3 3 3 1...'.\n"
       "WARNING: skipped 2 lines.\n"},
      // Before r, the filter tests what the previous line left in r_value.
      {"xyz:ne2r", "1 1 1 2\n2 2 2 0\n", {"1 1 1"},
       "WARNING: skipping line '2 2 2 0...'.\nWARNING: skipped 1 lines.\n"},
      {"xqyz", "1 2 3\n4 5 6\n", {"1 2 3", "4 5 6"}, unknown_q + unknown_q},
      {"xyz:eq7", "1 2 3\n", {"1 2 3"},
       "WARNING: symbols following :eq in ':eq7' unknown\n"
       "ERROR: next symbol 'eq7' unknown in parse control string\n"
       "ERROR: next symbol 'q7' unknown in parse control string\n"
       "ERROR: next symbol '7' unknown in parse control string\n"},
      {"xyz:ne", "1 2 3\n", {"1 2 3"},
       "WARNING: symbols following :ne in ':ne' unknown\n"
       "ERROR: next symbol 'ne' unknown in parse control string\n"
       "ERROR: next symbol 'e' unknown in parse control string\n"},
      // ":e" without "q": the 'e' is reported, the 'x' after it is a symbol.
      {"xyz:ex", "1 2 3 9\n", {"9 2 3"},
       "ERROR: next symbol 'ex' unknown in parse control string\n"},
      {"xyz:nq", "1 2 3\n", {"1 2 3"},
       "ERROR: next symbol 'nq' unknown in parse control string\n"
       "ERROR: next symbol 'q' unknown in parse control string\n"},
      {"x:yz:", "1 2 3\n", {"1 2 3"}, ""},
      // s needs a field; a line break behind a separator counts as one, but
      // a field's conversion moves the cursor past its own line break.
      {"xyzs", "1 2 3 \n4 5 6\n", {"1 2 3"},
       "WARNING: skipping line '4 5 6...'.\nWARNING: skipped 1 lines.\n"},
      {"ssz", "1 2 3\n", {"1 2 3"}, ""},
  };
  for (const auto& c : cases) {
    TxtOptions options;
    options.parse_string = c.parse_string;
    const TxtRun run = read_txt(c.input, options);
    ASSERT_TRUE(run.opened) << c.parse_string;
    EXPECT_EQ(run.points, c.points) << c.parse_string;
    EXPECT_EQ(run.err, c.err) << c.parse_string;
  }
}

TEST(SPreaderTxt, FiltersForEveryDigit) {
  std::string input;
  for (int r = 0; r <= 6; r++) input += std::to_string(r) + " 0 0 " + std::to_string(r) + "\n";
  for (int digit = 1; digit <= 5; digit++) {
    for (const char* filter : {":eq", ":ne"}) {
      const std::string parse_string = "xyzr" + std::string(filter) + std::to_string(digit);
      TxtOptions options;
      options.parse_string = parse_string.c_str();
      const TxtRun run = read_txt(input, options);
      Points expected;
      for (int r = 0; r <= 6; r++) {
        if ((r == digit) == (filter[1] == 'e')) expected.push_back(std::to_string(r) + " 0 0");
      }
      EXPECT_EQ(run.points, expected) << parse_string;
    }
  }
}

TEST(SPreaderTxt, AttributeSymbolsKeepTheirValuesAcrossLines) {
  testutil::TempDir dir;
  const std::string path = dir.file("a.txt");
  testutil::write_file(path, "1 2 3 0.5 7 1e300\n4 5 6\n");
  FILE* file = fopen(path.c_str(), "r");
  SPreader_txt reader;
  reader.set_parse_string("xyzart");
  ASSERT_TRUE(reader.open(file));
  ASSERT_EQ(reader.read_event(), 1);
  EXPECT_EQ(reader.a_value, 0.5f);
  EXPECT_EQ(reader.r_value, 7);
  EXPECT_EQ(reader.t_value, 1e300);
  reader.set_parse_string("xyz");
  ASSERT_EQ(reader.read_event(), 1);
  EXPECT_EQ(reader.r_value, 7);
  EXPECT_EQ(reader.t_value, 1e300);
  EXPECT_EQ(reader.read_event(), 0);
  reader.close(true);
}

// ---- header keywords, offsets and datatypes --------------------------------

TEST(SPreaderTxt, HeaderKeywordsAreReadOnlyByOpen) {
  testutil::TempDir dir;
  const std::string path = dir.file("h.txt");
  testutil::write_file(path,
                       "# npoints 3\n"
                       "bb_min_d -1 -2 -3\n"
                       "bb_max_d 1 2 3\n"
                       "#bb_min 4 5 6\n"
                       "#bb_max 7 8 9\n"
                       "offset_d 100 100 100\n"
                       "10 20 30\n"
                       "npoints 9\n"
                       "11 21 31\n"
                       "12 22 32\n"
                       "13 23 33\n");
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  testing::internal::CaptureStderr();
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->npoints, 3);
  // The boxes are moved into the frame of the points, relative to the first.
  EXPECT_EQ(reader->bb_min_d[2], -3.0 - 30);
  EXPECT_EQ(reader->bb_max_d[0], 1.0 - 10);
  EXPECT_EQ(reader->bb_min_f[1], 5.0f - 20);
  EXPECT_EQ(reader->bb_max_f[2], 9.0f - 30);
  // The header's offset gives way to the first point.
  EXPECT_EQ(reader->offset_d[0], 10.0);
  EXPECT_EQ(reader->offset_d[2], 30.0);
  int points = 0;
  while (reader->read_event() == 1) points++;
  EXPECT_EQ(points, 4);
  EXPECT_EQ(reader->npoints, 3);  // the later keyword line was only skipped
  reader->close(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: skipping line 'npoints 9...'.\n"
            "WARNING: reaching EOF with p_count 4 but npoints 3\n"
            "WARNING: skipped 1 lines.\n");
  EXPECT_EQ(reader->npoints, 4);
}

TEST(SPreaderTxt, KeywordWithoutMarkIsReadFromItsSecondLetter) {
  const TxtRun run = read_txt("npoints 7\n1 2 3\n");
  EXPECT_EQ(run.npoints_before_close, 7);
}

TEST(SPreaderTxt, FloatPointsAreRelativeToTheFirstPoint) {
  testutil::TempDir dir;
  const std::string path = dir.file("o.txt");
  testutil::write_file(path, "1000000.5 2000000.25 3\n1000001.75 2000000.5 4\n");
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->read_event(), 1);
  EXPECT_EQ(reader->point_f[0], 0.0f);
  EXPECT_EQ(reader->point_f[1], 0.0f);
  EXPECT_EQ(reader->point_f[2], 0.0f);
  ASSERT_EQ(reader->read_event(), 1);
  EXPECT_EQ(reader->point_f[0], 1.25f);
  EXPECT_EQ(reader->point_f[1], 0.25f);
  EXPECT_EQ(reader->point_f[2], 1.0f);
  reader->close(true);
}

TEST(SPreaderTxt, ForcedDoubleLeavesPointFAlone) {
  testutil::TempDir dir;
  const std::string path = dir.file("d.txt");
  testutil::write_file(path, "1.5 2.5 3.5\n4 5 6\n");
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  opener.forced_datatype = SP_DOUBLE;
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->datatype, SP_DOUBLE);
  ASSERT_EQ(reader->read_event(), 1);
  ASSERT_EQ(reader->read_event(), 1);
  EXPECT_EQ(testutil::triple_text(reader->point_d), "4 5 6");
  EXPECT_EQ(reader->point_f[0], 0.0f);
  reader->close(true);
}

// ---- skipped lines ------------------------------------------------------------

TEST(SPreaderTxt, SkippedLinesAreReportedFiveTimesThenCounted) {
  const std::string seven_bad = "bad one\nbad two\n\nbad three\nb4\nbad five\nbad six\nbad seven\n";
  std::string seven_binary;
  for (int i = 0; i < 7; i++) seven_binary += "\x01\x02\n";
  const struct {
    const char* name;
    std::string input;
    std::string err;
  } cases[] = {
      {"seven bad lines and an empty one, before and after the first point",
       "junk a\n1 2 3\n" + seven_bad,
       "WARNING: skipping line 'junk a...'.\n"  // reported by open
       "WARNING: skipping line 'bad one...'.\n"
       "WARNING: skipping line 'bad two...'.\n"
       "WARNING: skipping line 'bad three...'.\n"
       "WARNING: skipping line 'b4...'.\n"
       "WARNING: skipping more than 5 lines. being quiet.\n"
       "WARNING: skipped 8 lines.\n"},
      {"cut to ten characters", "1 2 3\nabcdefghijklmnop\nx\n",
       "WARNING: skipping line 'abcdefghij...'.\n"
       "WARNING: skipping line 'x...'.\n"
       "WARNING: skipped 2 lines.\n"},
      {"tab, carriage return and UTF-8 are text", "1 2 3\nbad\tline\r\n# H\xC3\xB6he\n4 5 6\n",
       "WARNING: skipping line 'bad\tline\r...'.\n"
       "WARNING: skipping line '# H\xC3\xB6he...'.\n"
       "WARNING: skipped 2 lines.\n"},
      {"binary bytes", "1 2 3\n\x01\x02\xff\xfe\n4 5 6\n",
       "FATAL ERROR: input file seems to be binary\n"
       "WARNING: skipping line '\x01\x02\xff\xfe...'.\n"
       "WARNING: skipped 1 lines.\n"},
      {"a last line of one character passes silently", "1 2 3\nx", ""},
      {"the binary note is one of the five reports",
       "1 2 3\n" + seven_binary,
       "FATAL ERROR: input file seems to be binary\nWARNING: skipping line '\x01\x02...'.\n"
       "FATAL ERROR: input file seems to be binary\nWARNING: skipping line '\x01\x02...'.\n"
       "FATAL ERROR: input file seems to be binary\nWARNING: skipping line '\x01\x02...'.\n"
       "FATAL ERROR: input file seems to be binary\nWARNING: skipping line '\x01\x02...'.\n"
       "FATAL ERROR: input file seems to be binary\nWARNING: skipping line '\x01\x02...'.\n"
       "WARNING: skipping more than 5 lines. being quiet.\n"
       "WARNING: skipped 7 lines.\n"},
  };
  for (const auto& c : cases) {
    const TxtRun run = read_txt(c.input);
    ASSERT_TRUE(run.opened) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

// ---- open -------------------------------------------------------------------

TEST(SPreaderTxt, OpenFailures) {
  const struct {
    const char* name;
    std::string input;
    std::string err;  // the reader's own lines, then the opener's
  } cases[] = {
      {"empty input", "", "ERROR: could not open spreader\n"},
      {"only keyword lines", "# npoints 2\nbb_min 0 0 0\n", "ERROR: could not open spreader\n"},
      {"only unusable lines", "x y z\n\n1 2\n",
       "WARNING: skipping line 'x y z...'.\nWARNING: skipping line '1 2...'.\n"
       "ERROR: could not open spreader\n"},
  };
  for (const auto& c : cases) {
    const TxtRun run = read_txt(c.input);
    EXPECT_FALSE(run.opened) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
  SPreader_txt reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: zero file pointer not supported by SPreader_txt\n");
}

TEST(SPreaderTxt, ReopenReadsTheSameStreamAgain) {
  testutil::TempDir dir;
  const std::string path = dir.file("r.txt");
  testutil::write_file(path, "# npoints 2\n5 5 5\n6 7 8\n");
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->compute_bounding_box());
  ASSERT_TRUE(opener.reopen(reader.get()));
  // The pass chose the offset (the median of the points, the upper one of
  // two) and the reopen kept it.
  EXPECT_EQ(reader->offset_d[0], 6.0);
  EXPECT_EQ(reader->offset_d[2], 8.0);
  EXPECT_EQ(reader->bb_min_f[2], -3.0f);
  EXPECT_EQ(reader->p_count, 0);
  EXPECT_EQ(reader->read_event(), 1);
  EXPECT_EQ(reader->point_f[1], -2.0f);
  EXPECT_EQ(reader->read_event(), 1);
  EXPECT_EQ(reader->point_f[1], 0.0f);
  EXPECT_EQ(reader->read_event(), 0);
  reader->close(true);
}

TEST(SPreaderTxtDeathTest, ClosingDoesNotCloseStandardInput) {
  testutil::TempDir dir;
  const std::string path = dir.file("in.txt");
  testutil::write_file(path, "1 2 3\n");
  EXPECT_EXIT(
      {
        if (!freopen(path.c_str(), "r", stdin)) exit(2);
        SPreader_txt reader;
        if (!reader.open(stdin)) exit(3);
        while (reader.read_event()) {
        }
        reader.close(true);
        exit(fcntl(0, F_GETFD) != -1 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

// ---- list mode ------------------------------------------------------------------

TEST(SPreaderTxt, ListModeReadsEveryListedFile) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("a.txt"), "1 1 1\n2 2 2\n");
  testutil::write_file(dir.file("empty.txt"), "");
  testutil::write_file(dir.file("c.txt"), "junk here\n3 3 3\n");
  testutil::write_file(dir.file("list"), "# comment\n%also a comment\n\n  \n" + dir.file("a.txt") +
                                             " \t\n" + dir.file("empty.txt") + "\n" +
                                             dir.file("c.txt") + "\r\n");
  TxtOptions options;
  options.file_is_list = true;
  const TxtRun run = read_txt_file(dir.file("list"), options);
  ASSERT_TRUE(run.opened);
  EXPECT_EQ(run.points, (Points{"1 1 1", "2 2 2", "3 3 3"}));
  EXPECT_EQ(run.err, "WARNING: cannot read first line of '" + dir.file("empty.txt") +
                         "'\nWARNING: skipping line 'junk here...'.\nWARNING: skipped 1 lines.\n");
}

TEST(SPreaderTxt, ListModeStartsWithTheFirstFileThatHasALine) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("empty.txt"), "");
  testutil::write_file(dir.file("b.txt"), "4 5 6\n");
  testutil::write_file(dir.file("list"), dir.file("empty.txt") + "\n" + dir.file("b.txt") + "\n");
  TxtOptions options;
  options.file_is_list = true;
  const TxtRun run = read_txt_file(dir.file("list"), options);
  ASSERT_TRUE(run.opened);
  EXPECT_EQ(run.points, (Points{"4 5 6"}));
}

TEST(SPreaderTxt, ListModeFailures) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("a.txt"), "1 1 1\n");
  testutil::write_file(dir.file("empty.txt"), "");
  const std::string missing = dir.file("missing.txt");
  const struct {
    const char* name;
    std::string list;
    bool opened;
    Points points;
    std::string err;
  } cases[] = {
      {"a gzipped name", "# c\n\npoints.txt.gz\n", false, {},
       "ERROR: cannot open gzipped files\nWARNING: cannot open 'points.txt.gz' for read\n"
       "ERROR: cannot open any file \nERROR: could not open spreader\n"},
      {"only an empty file", dir.file("empty.txt") + "\n", false, {},
       "WARNING: cannot read first line of '" + dir.file("empty.txt") +
           "'\nERROR: cannot open any file \nERROR: could not open spreader\n"},
      {"an empty list", "", false, {},
       "ERROR: cannot open any file \nERROR: could not open spreader\n"},
      // A name that does not open ends the stream; later names are not tried.
      {"a missing file in the middle", dir.file("a.txt") + "\n" + missing + "\n" + dir.file("a.txt"),
       true, {"1 1 1"}, "WARNING: cannot open '" + missing + "' for read\n"},
  };
  for (const auto& c : cases) {
    testutil::write_file(dir.file("list"), c.list);
    TxtOptions options;
    options.file_is_list = true;
    const TxtRun run = read_txt_file(dir.file("list"), options);
    EXPECT_EQ(run.opened, c.opened) << c.name;
    EXPECT_EQ(run.points, c.points) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

TEST(SPreaderTxt, OpenNextFileGivesTheListedFilesInTurn) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("a.txt"), "first of a\n");
  testutil::write_file(dir.file("b.txt"), "first of b\n");
  testutil::write_file(dir.file("list"), dir.file("a.txt") + "\n" + dir.file("b.txt") + "\n");
  FILE* list = fopen(dir.file("list").c_str(), "r");
  SPreader_txt reader;
  reader.list_file = list;
  for (int i = 0; i < 2; i++) {
    FILE* next = reader.open_next_file();
    ASSERT_NE(next, nullptr);
    fclose(next);
  }
  EXPECT_EQ(reader.open_next_file(), nullptr);
  fclose(list);
}

}  // namespace
