// An anonymous temporary file: created in a directory and unlinked at once,
// so it disappears with the process however the run ends (normal exit,
// error, SIGINT or SIGTERM). A file that cannot be created, written or read
// back ends the run with one "ERROR:" line naming the path and the reason,
// and exit status 1: a run that has lost points must not go on to write a
// mesh that looks complete.
#ifndef TRILACE_TEMPFILE_H
#define TRILACE_TEMPFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

class TempFile {
 public:
  // In `directory` (empty: $TMPDIR, else /tmp).
  explicit TempFile(const std::string& directory);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Appends at the end of the file.
  void write(const void* data, size_t size);
  // Reads exactly `size` bytes at `offset`.
  void read_at(void* data, size_t size, uint64_t offset) const;
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t size_ = 0;

  [[noreturn]] void fail(const char* what, int error) const;
};

#endif
