#include "run_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "progress.h"
#include "testutil.h"

namespace {

// However the process ends, a registered file goes, unless it was released;
// a signal also erases a progress line that shows, and still ends the
// process as the signal would.
TEST(RunCleanup, FilesGoAndTheProgressLineIsErasedHoweverTheRunEnds) {
  const struct {
    const char* name;
    int signal_number;  // 0: exit(1)
    bool release;
  } cases[] = {
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"exit", 0, false},
      {"exit after release", 0, true},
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
      if (c.signal_number != 0) raise(c.signal_number);
      exit(1);
    };
    if (c.signal_number != 0) {
      EXPECT_EXIT(run(), testing::KilledBySignal(c.signal_number), "");
    } else {
      EXPECT_EXIT(run(), testing::ExitedWithCode(1), "");
    }
    const std::string shown = testutil::read_file(terminal);
    const std::string erased = "\r\033[K";
    const bool ends_erased = shown.size() > erased.size() &&
                             shown.compare(shown.size() - erased.size(), erased.size(), erased) == 0;
    EXPECT_EQ(ends_erased, c.signal_number != 0) << shown;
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
