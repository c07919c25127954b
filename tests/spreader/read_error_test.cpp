// A read that fails is no end of the input: the passes of the readers that
// read to the end (the box passes, the end of a stream) fail the run with
// one line, unless the run has stopped the reader early, in which case the
// failed read is the interruption and goes unreported.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "point_files.h"
#include "spreader_raw_f.h"
#include "spreader_spa.h"

namespace {

using streamgen::Point;

// A stream that gives `bytes` and then fails with EIO, as a failing disk
// does.
class FailingStream {
 public:
  explicit FailingStream(std::string bytes) : bytes_(std::move(bytes)) {
    const cookie_io_functions_t functions = {read, nullptr, nullptr, nullptr};
    file_ = fopencookie(this, "r", functions);
  }
  ~FailingStream() {
    if (file_ != nullptr) fclose(file_);
  }
  FailingStream(const FailingStream&) = delete;
  FailingStream& operator=(const FailingStream&) = delete;
  FILE* file() const { return file_; }

 private:
  static ssize_t read(void* cookie, char* buffer, size_t size) {
    FailingStream& self = *static_cast<FailingStream*>(cookie);
    const size_t left = self.bytes_.size() - self.at_;
    if (left == 0) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min(size, left);
    std::memcpy(buffer, self.bytes_.data() + self.at_, n);
    self.at_ += n;
    return static_cast<ssize_t>(n);
  }

  std::string bytes_;
  size_t at_ = 0;
  FILE* file_ = nullptr;
};

const std::vector<Point>& points() {
  static const std::vector<Point> points = {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}, {5, 5, 5}};
  return points;
}

std::string read_error_of(const std::function<void()>& pass) {
  try {
    pass();
  } catch (const Failure& failure) {
    return std::to_string(failure.status()) + " " + failure.what();
  }
  return "no failure";
}

const char* const kFailure = "1 ERROR: cannot read the input to its end";

TEST(ReadFailure, EndsTheBoxPassOfRawTriples) {
  FailingStream stream(point_files::as_raw(points()));
  SPreader_raw_f reader;
  ASSERT_TRUE(reader.open(stream.file(), false));
  EXPECT_EQ(read_error_of([&] { reader.compute_bounding_box(); }), kFailure);
  reader.close(false);
}

TEST(ReadFailure, EndsAStreamUnlessTheRunStoppedItsReaderEarly) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    FailingStream stream(point_files::as_stream(points(), streamgen::Format::SPA, true));
    SPreader_spa reader;
    ASSERT_TRUE(reader.open(stream.file()));
    if (stopped) reader.stop_early();
    testing::internal::CaptureStderr();
    const std::string outcome = read_error_of([&] {
      while (reader.read_event() != 0) {
      }
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(outcome, stopped ? "no failure" : kFailure);
    EXPECT_EQ(reader.p_count, 5);
    reader.close(false);
  }
}

}  // namespace
