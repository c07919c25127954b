/*
 * Holds one file descriptor and, once reserve_and_map succeeds, a shared read-write mapping of the
 * whole file. A caller creates the file (by path or as a temporary), then reserves and maps it;
 * close unmaps and closes, resets both so a second call does nothing, and runs from the destructor
 * with its error dropped.
 */
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "temporary_file.h"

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
  TemporaryFile file;
  if (const int code = file.create(directory)) {
    error = failure("cannot create a temporary raster in '" + temporary_directory(directory) + "'",
                    code);
    return false;
  }
  fd_ = file.release();
  return true;
}

bool MappedFile::reserve_and_map(uint64_t size, std::string& error) {
  // posix_fallocate returns its error code instead of setting errno.
  const int code = posix_fallocate(fd_, 0, static_cast<off_t>(size));
  if (code != 0) {
    error = failure("cannot reserve " + std::to_string(size) + " bytes", code);
    return false;
  }
  // MAP_SHARED makes stores into the map reach the file.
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
  // A close failure is reported only if unmapping succeeded, so the first error stays in `error`.
  if (fd_ >= 0 && ::close(fd_) != 0 && ok) {
    error = failure("cannot close", errno);
    ok = false;
  }
  fd_ = -1;
  return ok;
}
