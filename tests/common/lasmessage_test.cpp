/*
 * Exercises the logging layer and small utility wrappers: LASMessage level filtering, per-type
 * counting, trailing line feeds, continuation-line indentation and cropping of long messages, plus
 * format_message, LASfopen, realloc_las and sscanf_las on normal and failing input. Tests that
 * print capture stderr through gtest, and the fixture keeps any change of the process-wide level
 * from leaking into later tests.
 */
#include "lasmessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lasutility.h"

namespace {

// Restores the process-wide level after each test.
class LASMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = get_message_log_level(); }
  void TearDown() override { set_message_log_level(saved_); }
  LAS_MESSAGE_TYPE saved_ = INFO;
};

// format_message rewrites its buffer in place, so the literal is first copied to writable heap
// memory, which is freed once the result is taken.
std::string formatted(const char* text, unsigned indent, bool newline) {
  char* copy = strdup(text);
  format_message(copy, indent, newline);
  std::string result(copy);
  free(copy);
  return result;
}

TEST_F(LASMessageTest, DropsBelowLevelButCounts) {
  set_message_log_level(INFO);
  // The counter rises even though nothing is printed, so suppressed messages are still tallied.
  const uint64_t before = lasmessage_cnt[VERBOSE];
  testing::internal::CaptureStderr();
  LASMessage(VERBOSE, "hidden %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lasmessage_cnt[VERBOSE], before + 1);
}

TEST_F(LASMessageTest, WarningLosesAllTrailingLineFeedsAndGetsOne) {
  set_message_log_level(INFO);
  testing::internal::CaptureStderr();
  LASMessage(WARNING, "two feeds\n\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: two feeds\n");
}

TEST_F(LASMessageTest, ErrorContinuationLinesAlignUnderPrefix) {
  testing::internal::CaptureStderr();
  LASMessage(ERROR, "a\n\tb");
  // The tab after the line feed becomes seven spaces, the width of the prefix.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: a\n       b\n");
}

TEST_F(LASMessageTest, LevelNoticeOnlyWhenChangedAndVisible) {
  set_message_log_level(INFO);
  testing::internal::CaptureStderr();
  set_message_log_level(DEBUG);
  set_message_log_level(DEBUG);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Log level [DEBUG]\n");

  testing::internal::CaptureStderr();
  set_message_log_level(VERBOSE);  // the notice is VERY_VERBOSE: dropped
  // A level above every message type silences even FATAL_ERROR.
  set_message_log_level(static_cast<LAS_MESSAGE_TYPE>(9));
  LASMessage(FATAL_ERROR, "dropped too");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LASMessageTest, LongMessageIsCropped) {
  const std::string text(10000, 'x');
  testing::internal::CaptureStderr();
  LASMessage(WARNING, "%s", text.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string notice = "INTERNAL: message cropped from 10000 to 8192 chars";
  ASSERT_EQ(err.compare(0, notice.size(), notice), 0);
  // After the notice come the prefix, 8191 of the 10000 characters and one line feed.
  EXPECT_EQ(err.size(), notice.size() + strlen("WARNING: ") + 8191 + 1);
}

TEST(FormatMessage, ReplacesOnlyLineFeedTabPairs) {
  // An indent of 9 puts nine spaces where the tab was; a tab that does not follow a line feed
  // stays, and an empty text gets just the line feed.
  EXPECT_EQ(formatted("first\n\tsecond", 9, true), "first\n         second\n");
  EXPECT_EQ(formatted("a\tb\nc", 3, false), "a\tb\nc");
  EXPECT_EQ(formatted("", 3, true), "\n");
}

TEST(LASfopen, RefusesMissingArgumentsWithoutTouchingFiles) {
  EXPECT_EQ(LASfopen(nullptr, "r"), nullptr);
  EXPECT_EQ(LASfopen("/nonexistent/never-created", ""), nullptr);
  EXPECT_EQ(LASfopen("/nonexistent/never-created", nullptr), nullptr);
}

TEST(ReallocLas, GrowsAndKeepsContents) {
  int* block = static_cast<int*>(malloc(2 * sizeof(int)));
  block[0] = 7;
  block[1] = 8;
  block = static_cast<int*>(realloc_las(block, 1000 * sizeof(int)));
  EXPECT_EQ(block[0], 7);
  EXPECT_EQ(block[1], 8);
  free(block);
}

TEST(ReallocLas, FailureWarnsAndHandsBackOldBlock) {
  void* block = malloc(16);
  testing::internal::CaptureStderr();
  // Half of SIZE_MAX cannot be allocated; on failure the old block is handed back and stays the
  // caller's to free.
  void* same = realloc_las(block, SIZE_MAX / 2);
  // A sanitizer runtime may add its own line before ours.
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string warning = "WARNING: realloc_las: memory allocation failed\n";
  ASSERT_GE(err.size(), warning.size());
  EXPECT_EQ(err.substr(err.size() - warning.size()), warning);
  EXPECT_EQ(same, block);
  free(block);
}

TEST(SscanfLas, ReturnsConversionCount) {
  int a = 0;
  double b = 0;
  EXPECT_EQ(sscanf_las("12 3.5", "%d %lf", &a, &b), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 3.5);
  // Empty input yields EOF rather than zero, as with sscanf.
  EXPECT_EQ(sscanf_las("", "%d", &a), EOF);
}

}  // namespace
