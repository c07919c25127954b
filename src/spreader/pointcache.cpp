#include "pointcache.h"

namespace {

constexpr size_t kBufferFloats = 3 * 65536;  // 768 KiB a transfer

}  // namespace

PointCache::PointCache(const std::string& directory)
    : file_(directory), buffer_(kBufferFloats) {}

void PointCache::flush() {
  file_.write(buffer_.data(), buffer_used_ * sizeof(float));
  buffer_used_ = 0;
}

void PointCache::rewind() {
  if (writing_) flush();
  writing_ = false;
  read_left_ = count_;
  read_offset_ = 0;
  buffer_pos_ = buffer_used_ = 0;
}

void PointCache::fill() {
  const uint64_t wanted = 3 * read_left_;
  const size_t floats = wanted < buffer_.size() ? static_cast<size_t>(wanted) : buffer_.size();
  file_.read_at(buffer_.data(), floats * sizeof(float), read_offset_);
  read_offset_ += floats * sizeof(float);
  buffer_pos_ = 0;
  buffer_used_ = floats;
}
