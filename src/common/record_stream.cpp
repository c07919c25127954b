#include "record_stream.h"

#include <algorithm>

RecordStream::RecordStream(const std::string& directory, size_t record_bytes,
                           size_t buffer_bytes)
    : file_(create_or_fail(directory)),
      record_bytes_(record_bytes),
      buffer_(std::max<size_t>(buffer_bytes / record_bytes, 1) * record_bytes) {}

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
  const uint64_t wanted = read_left_ * record_bytes_;
  const size_t bytes = wanted < buffer_.size() ? static_cast<size_t>(wanted) : buffer_.size();
  read_or_fail(file_, buffer_.data(), bytes, read_offset_);
  read_offset_ += bytes;
  position_ = 0;
  used_ = bytes;
}
