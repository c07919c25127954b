// Records of one fixed size appended to a temporary file and then read back
// in the order they came, from the start, as often as needed. Every
// transfer goes through one buffer, so the file sees only large sequential
// writes and reads. A file that cannot be created, written or read ends the
// run (see temporary_file.h).
//
// Calling order: append any number of records; rewind; read to the end;
// rewind again to read them once more. No append after the first rewind.
//
// A stream can also read in place the records that a file already holds (an
// input of fixed-size records), as it reads those of a temporary file.
#ifndef TRILACE_RECORD_STREAM_H
#define TRILACE_RECORD_STREAM_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "temporary_file.h"

class RecordStream {
 public:
  // The file lies in temporary_directory(directory). The buffer holds
  // whole records, at least one, `buffer_bytes` at most beyond that.
  RecordStream(const std::string& directory, size_t record_bytes,
               size_t buffer_bytes = kDefaultBufferBytes);
  // Reads in place the `records` records that the open file `fd` holds from
  // byte `first_byte` on; the stream takes `fd` over and closes it. Nothing
  // is appended. A read that fails ends the run with status 1 and
  // `failure_line`.
  RecordStream(int fd, uint64_t first_byte, uint64_t records, size_t record_bytes,
               const char* failure_line, size_t buffer_bytes = kDefaultBufferBytes);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  void append(const void* record) {
    if (used_ == buffer_.size()) flush();
    memcpy(buffer_.data() + used_, record, record_bytes_);
    used_ += record_bytes_;
    count_++;
  }
  // Ends the writing and puts the read position at the first record.
  void rewind();
  // Copies the next record to `record`; false at the end.
  bool read(void* record) {
    if (read_left_ == 0) return false;
    if (position_ == used_) fill();
    memcpy(record, buffer_.data() + position_, record_bytes_);
    position_ += record_bytes_;
    read_left_--;
    return true;
  }
  // Copies `count` records from record `first` on to `records`, whatever
  // the read position; once the writing has ended. It touches no state of
  // the stream, so several threads may each read their own range at once.
  void read_at(uint64_t first, size_t count, void* records) const {
    read_bytes(records, count * record_bytes_, first * record_bytes_);
  }
  // Records appended, or held in place.
  uint64_t size() const { return count_; }
  size_t record_bytes() const { return record_bytes_; }

  static constexpr size_t kDefaultBufferBytes = 768 * 1024;

 private:
  void flush();
  void fill();
  void read_bytes(void* data, size_t size, uint64_t offset) const;

  TemporaryFile file_;
  const size_t record_bytes_;
  std::vector<unsigned char> buffer_;
  size_t used_ = 0;         // bytes in the buffer
  size_t position_ = 0;     // next byte to read
  uint64_t count_ = 0;      // records appended, or held in place
  uint64_t read_left_ = 0;  // records still to read
  uint64_t read_offset_ = 0;
  bool writing_ = true;     // until the first rewind
  // Reading in place: the file, where its records start, and the line a
  // failed read ends the run with.
  int input_ = -1;
  uint64_t input_start_ = 0;
  const char* input_failure_ = nullptr;
};

#endif
