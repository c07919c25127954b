// A file mapped read-write into memory, for rasters that must not live in
// the heap: the kernel pages them to and from the file. Space is reserved
// with posix_fallocate before the mapping, so a full disk shows as an error
// here and never as a fault on a later store into the map.
//
// Every failing call returns false and leaves the reason in `error` (for
// example "cannot reserve 4096 bytes: No space left on device"); the caller
// reports it and removes what it created.
#ifndef TRILACE_MAPPED_FILE_H
#define TRILACE_MAPPED_FILE_H

#include <cstdint>
#include <string>

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Creates (or truncates) `path`.
  bool create(const std::string& path, std::string& error);
  // Creates a temporary file (temporary_file.h) in
  // temporary_directory(directory): unlinked at once, so it disappears with
  // the process whatever happens.
  bool create_temporary(const std::string& directory, std::string& error);
  // Reserves `size` bytes (> 0) in the file and maps them.
  bool reserve_and_map(uint64_t size, std::string& error);
  unsigned char* data() const { return data_; }
  uint64_t size() const { return size_; }
  // Unmaps and closes; the data stays in the file.
  bool close(std::string& error);

 private:
  int fd_ = -1;
  unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
};

#endif
