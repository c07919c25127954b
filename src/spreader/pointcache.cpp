#include "pointcache.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBufferFloats = 3 * 65536;  // 768 KiB a transfer

std::string temporary_directory(const std::string& directory) {
  if (!directory.empty()) return directory;
  const char* tmpdir = getenv("TMPDIR");
  return (tmpdir && *tmpdir) ? tmpdir : "/tmp";
}

}  // namespace

PointCache::PointCache(const std::string& directory) : buffer_(kBufferFloats) {
  path_ = temporary_directory(directory) + "/trilace-XXXXXX";
  std::vector<char> name(path_.begin(), path_.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) fail("cannot create temporary file");
  path_ = name.data();
  unlink(path_.c_str());
}

PointCache::~PointCache() {
  if (fd_ >= 0) close(fd_);
}

void PointCache::flush() {
  const char* bytes = reinterpret_cast<const char*>(buffer_.data());
  size_t left = buffer_used_ * sizeof(float);
  while (left > 0) {
    const ssize_t written = write(fd_, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("cannot write temporary file");
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  buffer_used_ = 0;
}

void PointCache::rewind() {
  flush();
  if (lseek(fd_, 0, SEEK_SET) != 0) fail("cannot read temporary file");
  read_left_ = count_;
  buffer_pos_ = buffer_used_ = 0;
}

void PointCache::fill() {
  const uint64_t wanted_floats = 3 * read_left_;
  const size_t floats = wanted_floats < buffer_.size() ? wanted_floats : buffer_.size();
  char* bytes = reinterpret_cast<char*>(buffer_.data());
  size_t got = 0;
  const size_t want = floats * sizeof(float);
  while (got < want) {
    const ssize_t n = ::read(fd_, bytes + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot read temporary file");
    got += static_cast<size_t>(n);
  }
  buffer_pos_ = 0;
  buffer_used_ = floats;
}

void PointCache::fail(const char* what) const {
  const int error = errno ? errno : EIO;
  fprintf(stderr, "ERROR: %s '%s': %s\n", what, path_.c_str(), strerror(error));
  exit(1);
}
