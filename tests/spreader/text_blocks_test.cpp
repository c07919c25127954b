// Text parsed in blocks by worker threads must read exactly as the text
// reader reads it line by line: the same points bit for bit, the same
// warnings in the same places, the same count of skipped lines. The cases
// put lines across the blocks' boundaries (256 KiB chunks), a last line
// without a line break, lines around the reader's 512-byte buffer and one
// longer than a whole block, and many bad lines in one block and across
// blocks.
#include "text_blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "spreader_txt.h"

namespace {

struct Reading {
  std::vector<double> points;  // x y z each, compared bit for bit
  std::string messages;        // standard error, open to close
  int64_t count = 0;
};

// Reads `text` through a text reader with `threads` (1: line by line),
// opened as the opener opens it.
Reading read_text(const std::string& text, unsigned threads, const char* parse_string = "xyz") {
  FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(file, nullptr);
  Reading reading;
  testing::internal::CaptureStderr();
  SPreader_txt reader;
  if (reader.open(file)) {
    reader.settle_offset();
    reader.set_parse_string(parse_string);
    reader.parse_in_threads(threads);
    EXPECT_EQ(reader.wants_a_thread(), threads == 1 || strchr(parse_string, ':') != nullptr);
    for (int event; (event = reader.read_event()) != 0;) {
      reading.points.insert(reading.points.end(), reader.point_d, reader.point_d + 3);
    }
    reading.count = reader.p_count;
    reader.close(true);
  } else {
    fclose(file);
  }
  reading.messages = testing::internal::GetCapturedStderr();
  return reading;
}

std::string numbered_lines(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; i++) {
    text += std::to_string(i) + ".25 " + std::to_string(2 * i) + ",-" + std::to_string(i % 97) +
            ".5\n";
  }
  return text;
}

// About 300 KiB of points: more than a block.
const std::string& many_lines() {
  static const std::string text = numbered_lines(0, 12000);
  return text;
}

std::string long_line(size_t length, char filler) {
  return "1 2 " + std::string(length - 4, filler);
}

struct Case {
  const char* name;
  std::string text;
  const char* parse_string;
};

std::vector<Case> cases() {
  const std::string& lines = many_lines();
  const size_t block = 256 << 10;
  // Cuts at the first line break after `at`.
  const auto split = [&](size_t at) {
    const size_t line_break = lines.find('\n', at);
    return line_break == std::string::npos ? lines.size() : line_break + 1;
  };
  std::string bad_everywhere;
  for (size_t at = 0; at < lines.size(); at = split(at + 997)) {
    bad_everywhere += lines.substr(at, split(at + 997) - at) + "# comment\r\nx y z\n\n;\n";
  }
  std::string crlf = lines;
  for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
  return {
      {"AcrossBlocks", lines, "xyz"},
      {"LastLineWithoutBreak", lines + "7.5 8.5 9.5", "xyz"},
      {"OnlyALastLineWithoutBreakAfterABlock", std::string(block - 1, ' ') + "\n1 2 3", "xyz"},
      {"BadLinesEverywhere", bad_everywhere, "xyz"},
      {"BadLinesAtTheBoundary",
       lines.substr(0, split(block - 40)) + "bad\nworse\n" + lines.substr(split(block - 40)), "xyz"},
      {"CarriageReturns", crlf, "xyz"},
      {"LinesAroundTheBuffer",
       long_line(509, ' ') + "\n" + long_line(510, '5') + "\n" + long_line(511, '5') + "\n" +
           long_line(512, '5') + "\n" + long_line(513, ' ') + "\n" + std::string(600, '7') + " 1 2\n" +
           "1 2 " + std::string(506, ' ') + "3\n" + lines,
       "xyz"},
      {"ALineLongerThanABlock",
       lines.substr(0, split(1000)) + long_line(block + 5000, '9') + "\n" + "1 2 " +
           std::string(2 * block, ' ') + "\n" + lines.substr(split(1000)),
       "xyz"},
      {"ALongLastLine", lines + long_line(block + 10, '3'), "xyz"},
      {"BinaryBytes", lines.substr(0, 5000) + std::string("1 2 \x01\x02\n\x00 1 2 3\n", 15) + lines,
       "xyz"},
      {"TwoCoordinates", lines + "4 5\n", "xy"},
      // Points that are not finite come first, held back while the first
      // finite line sets the offset: the z the parse string leaves alone is
      // then the held point's, which the reader delivers before the blocks.
      {"TwoCoordinatesAfterPointsHeldBack", "nan 1 2\n3 inf 4\n" + lines + "\xab", "xy"},
      {"NoCoordinateAfterPointsHeldBack", "nan 1 2\n5 6 7\n8 9 10\n\xab", ""},
      {"OtherFields", bad_everywhere, "xat"},
      {"ASkippedField", bad_everywhere, "sxy"},
      {"FiltersStayInOneThread", lines, "xyz:ne3"},
  };
}

TEST(TextBlocks, ReadsAsTheReaderReadsLineByLine) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Reading single = read_text(c.text, 1, c.parse_string);
    ASSERT_GT(single.count, 0);
    for (const unsigned threads : {2u, 3u}) {
      SCOPED_TRACE(threads);
      const Reading blocks = read_text(c.text, threads, c.parse_string);
      EXPECT_EQ(blocks.count, single.count);
      EXPECT_EQ(blocks.messages, single.messages);
      ASSERT_EQ(blocks.points.size(), single.points.size());
      EXPECT_EQ(memcmp(blocks.points.data(), single.points.data(),
                       single.points.size() * sizeof(double)),
                0)
          << "the points differ from those read line by line";
    }
  }
}

// The reader's fgets sees a line's first 511 bytes; a field cut there is
// not read. Stated on its own, apart from the reader.
TEST(TextBlocks, ALineIsSeenAsTheBufferHoldsIt) {
  const std::string text = "1 2 3\n" + long_line(600, '4') + "\n" + "5 6 7";
  TextBlocks::Parsed parsed;
  const double start[3] = {0, 0, 0};
  TextBlocks::parse(std::vector<char>(text.begin(), text.end()), "xyz", start, parsed);
  EXPECT_EQ(parsed.points, (std::vector<double>{1, 2, 3, 5, 6, 7}));
  ASSERT_EQ(parsed.skips, std::vector<size_t>{1});
  ASSERT_EQ(parsed.kept_texts.size(), 1u);
  EXPECT_EQ(strlen(parsed.kept_texts[0].data()), SPreader_txt::kLineSize - 1);
}

}  // namespace
