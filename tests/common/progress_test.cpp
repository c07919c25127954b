#include "progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "testutil.h"

namespace {

// The resident memory changes as the test runs: compared as "N".
std::string without_memory(const std::string& text) {
  return std::regex_replace(text, std::regex("-?[0-9]+ MB resident"), "N MB resident");
}

// The bytes a Progress wrote to a scratch file, after `calls` ran on it.
template <typename Calls>
std::string written_by(int64_t announced, Calls calls) {
  testutil::TempDir dir;
  const std::string path = dir.file("stderr");
  FILE* out = fopen(path.c_str(), "w");
  Progress progress(out, announced);
  calls(progress);
  fclose(out);
  return without_memory(testutil::read_file(path));
}

std::string line(int64_t points, int64_t announced, double seconds, int64_t triangles) {
  char text[160];
  Progress::format(text, sizeof text, points, announced, seconds, triangles,
                   resident_memory_bytes());
  return without_memory(text) + "\033[K\r";
}

TEST(Progress, FormatsTheFigures) {
  char text[160];
  Progress::format(text, sizeof text, 3000000000, 4000000000, 1500.0, 5999999000, 13 << 20);
  EXPECT_STREQ(text,
               "3000000000 points read (75%), 2.00 million/s, 5999999000 triangles written, "
               "13 MB resident");
  Progress::format(text, sizeof text, 500000, -1, 2.0, 999000, -1);
  EXPECT_STREQ(text, "500000 points read, 0.25 million/s, 999000 triangles written, -1 MB resident");
}

// Nothing in the first seconds, then at most one line per interval, each
// returning to the start of the line; finish erases the line.
TEST(Progress, ShowsALineOnlyAfterTheFirstSecondsAndThenAtIntervals) {
  const std::string out = written_by(1000000, [](Progress& p) {
    p.update_at(100000, 190000, 1.9);
    p.update_at(200000, 390000, 2.1);
    p.update_at(300000, 590000, 2.4);  // too soon after the last line
    p.update_at(400000, 790000, 2.7);
    p.finish();
  });
  EXPECT_EQ(out, line(200000, 1000000, 2.1, 390000) + line(400000, 1000000, 2.7, 790000) +
                     "\033[K");
}

TEST(Progress, ShortRunLeavesNoTrace) {
  EXPECT_EQ(written_by(-1, [](Progress& p) {
              p.update_at(65536, 130000, 0.5);
              p.finish();
            }),
            "");
}

}  // namespace
