/*
 * Creates a raster file, either under a given path or as a nameless temporary, reserves its full
 * size and maps it shared for reading and writing. close undoes the mapping, then the descriptor.
 * Errors come back as a message with the system's reason.
 */
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string failure(const std::string& what, int code) { return what + ": " + strerror(code); }

}  // namespace

MappedFile::~MappedFile() {
  std::string ignored;
  close(ignored);
}

bool MappedFile::create(const std::string& path, std::string& error) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = failure("cannot create", errno);
    return false;
  }
  return true;
}

bool MappedFile::create_temporary(const std::string& directory, std::string& error) {
  const std::string pattern = directory + "/.trilace-raster-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The name is unlinked right after creation, so the file lasts only as long as its descriptor.
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = failure("cannot create a temporary raster in '" + directory + "'", errno);
    return false;
  }
  unlink(name.data());
  return true;
}

bool MappedFile::reserve_and_map(uint64_t size, std::string& error) {
  // posix_fallocate returns its error code instead of setting errno, so that code is what gets
  // reported.
  const int code = posix_fallocate(fd_, 0, static_cast<off_t>(size));
  if (code != 0) {
    error = failure("cannot reserve " + std::to_string(size) + " bytes", code);
    return false;
  }
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) {
    error = failure("cannot map the raster", errno);
    return false;
  }
  data_ = static_cast<unsigned char*>(map);
  size_ = size;
  return true;
}

bool MappedFile::close(std::string& error) {
  bool ok = true;
  if (data_ != nullptr && munmap(data_, size_) != 0) {
    error = failure("cannot unmap the raster", errno);
    ok = false;
  }
  data_ = nullptr;
  // The first failure wins: a close error is reported only when unmapping succeeded. Both members
  // are reset either way, so a second close, as from the destructor, does nothing.
  if (fd_ >= 0 && ::close(fd_) != 0 && ok) {
    error = failure("cannot close", errno);
    ok = false;
  }
  fd_ = -1;
  return ok;
}

// Examples: "" gives $TMPDIR or /tmp, "a.tif" gives ".", "/a.tif" gives "/", and "out/a.tif" gives
// "out".
std::string directory_for_temporary(const std::string& path) {
  if (path.empty()) {
    const char* tmpdir = getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
