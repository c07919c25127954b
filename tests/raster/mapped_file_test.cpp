#include "mapped_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Under a 64 KiB file-size limit, its signal ignored: prints why 1 MiB
// cannot be reserved and exits with status 1 (2 or 3 for other outcomes).
[[noreturn]] void reserve_beyond_the_file_size_limit(const std::string& directory) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {1 << 16, 1 << 16};
  setrlimit(RLIMIT_FSIZE, &limit);
  MappedFile file;
  std::string reason;
  if (!file.create_temporary(directory, reason)) exit(2);
  if (file.reserve_and_map(1 << 20, reason)) exit(3);
  fputs(reason.c_str(), stderr);
  exit(1);
}

// A named file keeps what was stored through the map; a temporary one never
// shows in its directory.
TEST(MappedFile, NamedFileKeepsTheMappedBytesTemporaryOneLeavesNothing) {
  testutil::TempDir dir;
  std::string error;
  {
    MappedFile file;
    ASSERT_TRUE(file.create(dir.file("raster"), error)) << error;
    ASSERT_TRUE(file.reserve_and_map(6, error)) << error;
    EXPECT_EQ(file.size(), 6u);
    memcpy(file.data(), "mapped", 6);
    ASSERT_TRUE(file.close(error)) << error;
  }
  EXPECT_EQ(testutil::read_file(dir.file("raster")), "mapped");

  const std::string temp = dir.file("temp");
  ASSERT_EQ(system(("mkdir '" + temp + "'").c_str()), 0);
  MappedFile file;
  ASSERT_TRUE(file.create_temporary(temp, error)) << error;
  ASSERT_TRUE(file.reserve_and_map(1 << 20, error)) << error;
  file.data()[(1 << 20) - 1] = 7;
  EXPECT_EQ(testutil::directory_names(temp), std::vector<std::string>{});
  EXPECT_TRUE(file.close(error)) << error;
}

TEST(MappedFile, FailuresAreReturnedWithTheirReason) {
  testutil::TempDir dir;
  std::string error;
  MappedFile missing;
  EXPECT_FALSE(missing.create_temporary(dir.file("none"), error));
  EXPECT_EQ(error, "cannot create a temporary raster in '" + dir.file("none") +
                       "': No such file or directory");
  // Space that cannot be reserved (here a file-size limit, its signal
  // ignored) is an error at once, never a fault on a later store.
  EXPECT_EXIT(reserve_beyond_the_file_size_limit(dir.path()), testing::ExitedWithCode(1),
              "^cannot reserve 1048576 bytes: File too large$");
}

}  // namespace
