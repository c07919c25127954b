// Every temporary file the tool makes goes through here: it lies in the
// run's temporary directory (-temp DIR, else $TMPDIR, else /tmp), is
// unlinked the moment it is created (so it disappears with the process
// however the run ends, a signal included) and is close-on-exec.
//
// TemporaryFile returns its errors as errno values; the *_or_fail helpers
// turn them into the run's end, a Failure with one line
// "ERROR: cannot <create|write|read> temporary file '<name>': <reason>" and
// status 1, where <name> is the name the file had (the pattern when it
// could not be created).
#ifndef TRILACE_TEMPORARY_FILE_H
#define TRILACE_TEMPORARY_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// The directory temporaries go into: `directory` unless empty, else $TMPDIR
// unless unset or empty, else /tmp.
std::string temporary_directory(const std::string& directory);

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file in temporary_directory(directory). Returns 0, or the
  // errno value of the failure (the object then holds no file).
  int create(const std::string& directory);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // Bytes appended so far.
  uint64_t size() const { return size_; }

  // Appends `size` bytes at the end. Returns 0, or the errno value of the
  // failure (ENOSPC for a write that makes no progress).
  int append(const void* data, size_t size);
  // Reads exactly `size` bytes at `offset`. Returns 0, or the errno value of
  // the failure (EIO when the file ends first).
  int read_at(void* data, size_t size, uint64_t offset) const;
  // Hands the descriptor to the caller, who closes it; the object holds no
  // file afterwards.
  int release();

 private:
  int fd_ = -1;
  std::string name_;
  uint64_t size_ = 0;
};

// Reads exactly `size` bytes of the file `fd` at `offset`, as
// TemporaryFile::read_at does for its own.
int read_exactly_at(int fd, void* data, size_t size, uint64_t offset);

// The same operations, ending the run on failure (see above).
TemporaryFile create_or_fail(const std::string& directory);
void append_or_fail(TemporaryFile& file, const void* data, size_t size);
void read_or_fail(const TemporaryFile& file, void* data, size_t size, uint64_t offset);

#endif
