/*
 * Creates a file with a unique name through mkstemp and unlinks it at once, so only the descriptor
 * keeps it alive. Writes go at the tracked end offset and reads at a given offset, both retrying
 * after EINTR and short transfers. Any failure prints the path and reason, then exits with status
 * 1.
 */
#include "tempfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string temporary_directory(const std::string& directory) {
  if (!directory.empty()) return directory;
  const char* tmpdir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return (tmpdir && *tmpdir) ? tmpdir : "/tmp";
}

}  // namespace

TempFile::TempFile(const std::string& directory) {
  path_ = temporary_directory(directory) + "/trilace-XXXXXX";
  // mkstemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(path_.begin(), path_.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) fail("cannot create temporary file", errno);
  path_ = name.data();
  // From here the path names no file; it is kept only for error messages.
  unlink(path_.c_str());
}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
}

void TempFile::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  for (size_t left = size; left > 0;) {
    // The offset comes from size_, so the descriptor's own position never matters.
    const ssize_t written = pwrite(fd_, bytes, left, static_cast<off_t>(size_));
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop for ever, so it is reported as ENOSPC.
    if (written <= 0) fail("cannot write temporary file", written < 0 ? errno : ENOSPC);
    bytes += written;
    left -= static_cast<size_t>(written);
    size_ += static_cast<uint64_t>(written);
  }
}

void TempFile::read_at(void* data, size_t size, uint64_t offset) const {
  char* bytes = static_cast<char*>(data);
  for (size_t got = 0; got < size;) {
    const ssize_t n = pread(fd_, bytes + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `size` bytes, reported as EIO.
    if (n <= 0) fail("cannot read temporary file", n < 0 ? errno : EIO);
    got += static_cast<size_t>(n);
  }
}

void TempFile::fail(const char* what, int error) const {
  fprintf(stderr, "ERROR: %s '%s': %s\n", what, path_.c_str(), strerror(error));
  exit(1);
}
