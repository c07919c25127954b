#include "run_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "progress.h"
#include "testutil.h"

namespace {

// Whichever signal ends the run, a registered file goes, unless it was
// released, and a progress line that shows is erased; the signal still ends
// the process as it would have. (A failing run leaves both to their owners,
// who undo them as it unwinds: see failure.h.)
TEST(RunCleanup, FilesGoAndTheProgressLineIsErasedHoweverTheRunEnds) {
  const struct {
    const char* name;
    int signal_number;
    bool release;
  } cases[] = {
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGTERM after release", SIGTERM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::string terminal = dir.file("terminal");
    const auto run = [&] {
      std::string path = dir.file("output-XXXXXX");
      const int fd = run_cleanup::create_file(path);
      if (fd < 0 || write(fd, "partial", 7) != 7) _exit(3);
      if (c.release) run_cleanup::release(path);
      FILE* out = fopen(terminal.c_str(), "w");
      Progress progress(out, -1);
      progress.update_at(65536, 130000, 2.5);
      raise(c.signal_number);
      _exit(4);
    };
    EXPECT_EXIT(run(), testing::KilledBySignal(c.signal_number), "");
    const std::string shown = testutil::read_file(terminal);
    const std::string erased = "\r\033[K";
    const bool ends_erased = shown.size() > erased.size() &&
                             shown.compare(shown.size() - erased.size(), erased.size(), erased) == 0;
    EXPECT_TRUE(ends_erased) << shown;
    std::vector<std::string> names;
    for (const std::string& name : testutil::directory_names(dir.path())) {
      names.push_back(name.substr(0, 7));  // without the temporary name's random part
    }
    const std::vector<std::string> expected =
        c.release ? std::vector<std::string>{"output-", "termina"}
                  : std::vector<std::string>{"termina"};
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
