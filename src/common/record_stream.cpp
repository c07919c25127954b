/*
 * Implements the buffered stream. Appends fill the buffer and flush it to the temporary file's
 * end, and reads refill it from a running offset. Refills come from the temporary file, or in
 * place from the adopted descriptor at input_start_.
 */
#include "record_stream.h"

#include <unistd.h>

#include <algorithm>

#include "failure.h"

RecordStream::RecordStream(const std::string& directory, size_t record_bytes,
                           size_t buffer_bytes)
    : file_(create_or_fail(directory)),
      record_bytes_(record_bytes),
      buffer_(std::max<size_t>(buffer_bytes / record_bytes, 1) * record_bytes) {}

RecordStream::RecordStream(int fd, uint64_t first_byte, uint64_t records, size_t record_bytes,
                           const char* failure_line, size_t buffer_bytes)
    : record_bytes_(record_bytes),
      buffer_(std::max<size_t>(buffer_bytes / record_bytes, 1) * record_bytes),
      count_(records),
      writing_(false),
      input_(fd),
      input_start_(first_byte),
      input_failure_(failure_line) {}

RecordStream::~RecordStream() {
  if (input_ >= 0) close(input_);
}

void RecordStream::read_bytes(void* data, size_t size, uint64_t offset) const {
  if (input_ < 0) {
    read_or_fail(file_, data, size, offset);
  } else if (read_exactly_at(input_, data, size, input_start_ + offset) != 0) {
    fail_run(1, "%s", input_failure_);
  }
}

void RecordStream::flush() {
  append_or_fail(file_, buffer_.data(), used_);
  used_ = 0;
}

void RecordStream::rewind() {
  if (writing_) flush();
  writing_ = false;
  read_left_ = count_;
  read_offset_ = 0;
  position_ = used_ = 0;
}

void RecordStream::fill() {
  // The last refill asks only for the records left, so it never reads past the stream's end.
  const uint64_t wanted = read_left_ * record_bytes_;
  const size_t bytes = wanted < buffer_.size() ? static_cast<size_t>(wanted) : buffer_.size();
  read_bytes(buffer_.data(), bytes, read_offset_);
  read_offset_ += bytes;
  position_ = 0;
  used_ = bytes;
}
