// End-to-end: a run that runs out of memory. Under an address-space limit
// the engine's own allocations (without -finalize) and the finalizer's
// containers (with it) fail; either way the run ends with one ERROR line and
// status 1, never an abort, and leaves neither the output nor its temporary
// name behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streamgen.h"
#include "testutil.h"

namespace {

// An unfinalized stream of 400000 points: the engine holds them all, about
// 110 MB, far beyond the limit; the start of a run takes less than a third
// of it.
constexpr const char* kLimitKilobytes = "40000";

std::string write_unfinalized_stream(const testutil::TempDir& dir) {
  streamgen::Options options;
  options.format = streamgen::Format::SPB_LE;
  options.finalize = false;
  const std::string path = dir.file("points.spb");
  testutil::write_file(
      path, streamgen::encode_stream(
                streamgen::generate_points(streamgen::Distribution::UNIFORM, 400000, 7), options));
  return path;
}

// The last line of `text`, without its line feed.
std::string last_line(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);  // npos + 1: the whole text
}

TEST(OutOfMemory, EndsTheRunWithOneLineAndNoOutput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not mix with the address and thread sanitizers";
#endif
  testutil::TempDir dir;
  const std::string input = write_unfinalized_stream(dir);
  const struct {
    const char* name;
    const char* options;
    const char* line;  // the start of the last line of standard error
  } cases[] = {
      // An engine buffer that cannot grow: the engine's own line.
      {"engine", "", "ERROR: "},
      // A container of the finalizer that cannot be reserved.
      {"finalizer", " -finalize", "ERROR: out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("mesh.smb");
    const testutil::RunResult run = testutil::run_trilace_in_shell(
        std::string("ulimit -v ") + kLimitKilobytes + "; exec \"$1\" -i '" + input + "' -o '" + out +
        "'" + c.options);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string line = last_line(run.err);
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << run.err;
    EXPECT_TRUE(line.find("failed") != std::string::npos ||
                line.find("out of memory") != std::string::npos)
        << run.err;
    EXPECT_EQ(testutil::directory_names(dir.path()), std::vector<std::string>{"points.spb"});
  }
}

}  // namespace
