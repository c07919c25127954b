#include "temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failure.h"
#include "record_stream.h"
#include "testutil.h"

namespace {

// Sets or unsets $TMPDIR for the scope, as it was afterwards.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(const char* value) {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ~TmpdirSetting() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_;
  std::string old_;
};

TEST(TemporaryDirectory, TheOptionThenTmpdirThenSlashTmp) {
  const struct {
    const char* option;
    const char* tmpdir;  // null: unset
    const char* expected;
  } cases[] = {
      {"/given", "/env", "/given"},
      {"", "/env", "/env"},
      {"", "", "/tmp"},
      {"", nullptr, "/tmp"},
  };
  for (const auto& c : cases) {
    const TmpdirSetting setting(c.tmpdir);
    EXPECT_EQ(temporary_directory(c.option), c.expected) << c.option << " " << (c.tmpdir ? c.tmpdir : "unset");
  }
}

// The file never shows in its directory (it has no link left), a program
// the run starts does not inherit it, and its name says where it was.
TEST(TemporaryFile, IsUnlinkedAndCloseOnExecFromTheStart) {
  testutil::TempDir dir;
  TemporaryFile file;
  ASSERT_EQ(file.create(dir.path()), 0);
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(testutil::directory_names(dir.path()), std::vector<std::string>{});
  struct stat status;
  ASSERT_EQ(fstat(file.fd(), &status), 0);
  EXPECT_EQ(status.st_nlink, 0u);
  EXPECT_NE(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(file.name().rfind(dir.path() + "/trilace-", 0), 0u) << file.name();
  EXPECT_EQ(file.name().find("XXXXXX"), std::string::npos) << file.name();
}

TEST(TemporaryFile, AppendsAndReadsBackAnywhereAndReturnsItsErrors) {
  testutil::TempDir dir;
  TemporaryFile file;
  ASSERT_EQ(file.create(dir.path()), 0);
  ASSERT_EQ(file.append("abc", 3), 0);
  ASSERT_EQ(file.append("defg", 4), 0);
  EXPECT_EQ(file.size(), 7u);
  char bytes[4] = {};
  ASSERT_EQ(file.read_at(bytes, 3, 2), 0);
  EXPECT_EQ(std::string(bytes, 3), "cde");
  EXPECT_EQ(file.read_at(bytes, 2, 6), EIO);  // the file ends first

  // Moved, the file keeps its content; the moved-from object holds none.
  TemporaryFile moved = std::move(file);
  EXPECT_FALSE(file.is_open());
  ASSERT_EQ(moved.read_at(bytes, 4, 3), 0);
  EXPECT_EQ(std::string(bytes, 4), "defg");
  // Handed over, the descriptor is the caller's; the object can no longer write.
  close(moved.release());
  EXPECT_EQ(moved.append("x", 1), EBADF);

  TemporaryFile missing;
  EXPECT_EQ(missing.create(dir.file("no-such-dir")), ENOENT);
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.name(), dir.file("no-such-dir") + "/trilace-XXXXXX");
}

// The *_or_fail forms end the run with the line and status the driver prints.
TEST(TemporaryFile, OrFailFormsThrowTheRunsOneLine) {
  testutil::TempDir dir;
  const auto failure_of = [](const std::function<void()>& action) -> std::string {
    try {
      action();
    } catch (const Failure& failure) {
      return std::to_string(failure.status()) + " " + failure.what();
    }
    return "no failure";
  };
  EXPECT_EQ(failure_of([&] { create_or_fail(dir.file("none")); }),
            "1 ERROR: cannot create temporary file '" + dir.file("none") +
                "/trilace-XXXXXX': No such file or directory");
  TemporaryFile file = create_or_fail(dir.path());
  append_or_fail(file, "ab", 2);
  char byte;
  EXPECT_EQ(failure_of([&] { read_or_fail(file, &byte, 1, 2); }),
            "1 ERROR: cannot read temporary file '" + file.name() + "': " + strerror(EIO));
  close(file.release());
  EXPECT_EQ(failure_of([&] { append_or_fail(file, "c", 1); }),
            "1 ERROR: cannot write temporary file '" + file.name() + "': " + strerror(EBADF));
}

// The 100 records "rec1000" to "rec1099", read back twice, each time after
// a rewind.
void expect_records_twice(RecordStream& stream) {
  EXPECT_EQ(stream.size(), 100u);
  for (int pass = 0; pass < 2; pass++) {
    stream.rewind();
    char record[7];
    for (int i = 0; i < 100; i++) {
      ASSERT_TRUE(stream.read(record)) << pass << " " << i;
      EXPECT_EQ(std::string(record, 7), "rec" + std::to_string(1000 + i)) << pass;
    }
    EXPECT_FALSE(stream.read(record));
  }
}

// Records of an odd size through a buffer of a few records: they come back
// in order, across every refill, as often as the stream is rewound; a
// buffer smaller than a record still holds one.
TEST(RecordStream, RecordsComeBackInOrderAfterEveryRewind) {
  testutil::TempDir dir;
  for (const size_t buffer_bytes : {size_t{1}, size_t{7 * 3 + 2}, RecordStream::kDefaultBufferBytes}) {
    SCOPED_TRACE(buffer_bytes);
    RecordStream stream(dir.path(), 7, buffer_bytes);
    EXPECT_EQ(testutil::directory_names(dir.path()), std::vector<std::string>{});
    for (int i = 0; i < 100; i++) {
      const std::string record = "rec" + std::to_string(1000 + i);
      stream.append(record.data());
    }
    expect_records_twice(stream);
  }
  RecordStream empty(dir.path(), 12);
  empty.rewind();
  char record[12];
  EXPECT_FALSE(empty.read(record));
}

// A file that holds records already is read in place from the byte where
// they start, through the same buffer, by read and read_at alike; the
// stream closes the descriptor it was given. A file cut short under it ends
// the run with the line it was given.
TEST(RecordStream, ReadsTheRecordsOfAFileInPlace) {
  testutil::TempDir dir;
  std::string bytes = "head:";
  for (int i = 0; i < 100; i++) bytes += "rec" + std::to_string(1000 + i);
  bytes += "tail";
  const std::string path = dir.file("records");
  testutil::write_file(path, bytes);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    RecordStream stream(fd, 5, 100, 7, "ERROR: gone", 7 * 3 + 2);
    expect_records_twice(stream);
    char two[14];
    stream.read_at(98, 2, two);
    EXPECT_EQ(std::string(two, 14), "rec1098rec1099");

    ASSERT_EQ(truncate(path.c_str(), 5 + 7 * 50), 0);
    try {
      stream.read_at(60, 1, two);
      ADD_FAILURE() << "a record past the end was read";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), 1);
      EXPECT_STREQ(failure.what(), "ERROR: gone");
    }
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
