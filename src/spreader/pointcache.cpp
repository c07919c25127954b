/*
 * Implements PointCache's buffered transfers: the buffer is written out when it fills and at the
 * first rewind, and reads refill it from a running file offset.
 */
#include "pointcache.h"

namespace {

// The 768 KiB buffer holds 65536 float points or 32768 double points, always a whole number of
// triples, so a point is never split across two transfers.
constexpr size_t kBufferBytes = 3 * 65536 * sizeof(float);  // 768 KiB a transfer

}  // namespace

template <typename T>
PointCache<T>::PointCache(const std::string& directory)
    : file_(directory), buffer_(kBufferBytes / sizeof(T)) {}

template <typename T>
void PointCache<T>::flush() {
  file_.write(buffer_.data(), buffer_used_ * sizeof(T));
  buffer_used_ = 0;
}

template <typename T>
void PointCache<T>::rewind() {
  // Only the first rewind writes anything: on later rewinds the buffer holds read data, not new
  // points.
  if (writing_) flush();
  writing_ = false;
  read_left_ = count_;
  read_offset_ = 0;
  buffer_pos_ = buffer_used_ = 0;
}

template <typename T>
void PointCache<T>::fill() {
  const uint64_t wanted = 3 * read_left_;
  const size_t values = wanted < buffer_.size() ? static_cast<size_t>(wanted) : buffer_.size();
  file_.read_at(buffer_.data(), values * sizeof(T), read_offset_);
  read_offset_ += values * sizeof(T);
  buffer_pos_ = 0;
  buffer_used_ = values;
}

template class PointCache<float>;
template class PointCache<double>;
