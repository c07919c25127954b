// Shared by the writer tests: a scratch output file and hand-written bytes.
#ifndef TRILACE_TESTS_WRITER_FIXTURE_H
#define TRILACE_TESTS_WRITER_FIXTURE_H

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "testutil.h"

namespace writertest {

// An output file in a fresh scratch directory.
class ScratchFile {
 public:
  explicit ScratchFile(const char* name = "mesh.out") : path_(dir_.file(name)) {}
  FILE* open() const { return fopen(path_.c_str(), "wb"); }
  std::string bytes() const { return testutil::read_file(path_); }
  const std::string& path() const { return path_; }

 private:
  testutil::TempDir dir_;
  std::string path_;
};

// Bytes from hexadecimal pairs; blanks and line breaks between pairs are
// ignored, so expected binary output can be laid out field by field.
inline std::string hex(const char* text) {
  std::string bytes;
  int pending = -1;
  for (const char* p = text; *p != '\0'; p++) {
    if (isspace(static_cast<unsigned char>(*p))) continue;
    if (!isxdigit(static_cast<unsigned char>(*p))) throw std::invalid_argument("not hex");
    const int digit = isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (tolower(*p) - 'a' + 10);
    if (pending < 0) {
      pending = digit;
    } else {
      bytes.push_back(static_cast<char>(pending * 16 + digit));
      pending = -1;
    }
  }
  if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

// The read end of a pipe, given as a stream that cannot seek.
class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
    write_end_ = fdopen(fds_[1], "w");
  }
  ~Pipe() { ::close(fds_[0]); }
  FILE* write_end() const { return write_end_; }
  // Everything written so far; call after the write end was closed.
  std::string drain() const {
    std::string bytes;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds_[0], chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    return bytes;
  }

 private:
  int fds_[2];
  FILE* write_end_;
};

}  // namespace writertest

#endif
