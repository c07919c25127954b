/*
 * Wraps an unlinked, close-on-exec temporary file in a move-only owner of its descriptor. create
 * builds the name from temporary_directory and leaves making and unlinking the file to
 * run_cleanup. append writes at the running size with pwrite, so the file offset is never used,
 * and read_at reads back any range with pread. Errors come back as errno values, and the *_or_fail
 * helpers turn them into fail_run with the file's name, which is still the XXXXXX pattern when
 * creation failed.
 */
#include "temporary_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "failure.h"
#include "run_cleanup.h"

std::string temporary_directory(const std::string& directory) {
  if (!directory.empty()) return directory;
  const char* tmpdir = getenv("TMPDIR");
  // An empty $TMPDIR counts as unset; otherwise the pattern would become "/trilace-XXXXXX" at the
  // root.
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) close(fd_);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      size_(std::exchange(other.size_, 0)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

int TemporaryFile::create(const std::string& directory) {
  // Closing first lets create be called again on the same object without losing the old
  // descriptor.
  if (fd_ >= 0) close(fd_);
  size_ = 0;
  name_ = temporary_directory(directory) + "/trilace-XXXXXX";
  fd_ = run_cleanup::create_unlinked_file(name_);
  // errno is read straight after the failing call, before anything else can change it.
  return fd_ < 0 ? errno : 0;
}

int TemporaryFile::append(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  for (size_t left = size; left > 0;) {
    const ssize_t written = pwrite(fd_, bytes, left, static_cast<off_t>(size_));
    if (written < 0 && errno == EINTR) continue;
    // A write that returns zero makes no progress, so it is reported as ENOSPC rather than looping
    // forever.
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    bytes += written;
    left -= static_cast<size_t>(written);
    size_ += static_cast<uint64_t>(written);
  }
  return 0;
}

int TemporaryFile::read_at(void* data, size_t size, uint64_t offset) const {
  return read_exactly_at(fd_, data, size, offset);
}

int read_exactly_at(int fd, void* data, size_t size, uint64_t offset) {
  char* bytes = static_cast<char*>(data);
  for (size_t got = 0; got < size;) {
    const ssize_t n = pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // pread returning 0 means the file ended before `size` bytes came, which is reported as EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    got += static_cast<size_t>(n);
  }
  return 0;
}

int TemporaryFile::release() {
  // Only the descriptor and size are cleared; name_ keeps the file's last name.
  size_ = 0;
  return std::exchange(fd_, -1);
}

namespace {

[[noreturn]] void fail(const char* what, const TemporaryFile& file, int error) {
  fail_run(1, "ERROR: cannot %s temporary file '%s': %s", what, file.name().c_str(),
           strerror(error));
}

}  // namespace

TemporaryFile create_or_fail(const std::string& directory) {
  TemporaryFile file;
  if (const int error = file.create(directory)) fail("create", file, error);
  return file;
}

void append_or_fail(TemporaryFile& file, const void* data, size_t size) {
  if (const int error = file.append(data, size)) fail("write", file, error);
}

void read_or_fail(const TemporaryFile& file, void* data, size_t size, uint64_t offset) {
  if (const int error = file.read_at(data, size, offset)) fail("read", file, error);
}
