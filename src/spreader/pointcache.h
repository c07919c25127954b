// A sequential store of coordinate triples (float or double) in an
// anonymous temporary file: points are appended once, then read back from
// the start as often as needed. Reads and writes go through one large
// buffer, so the file sees only big sequential transfers.
#ifndef TRILACE_POINTCACHE_H
#define TRILACE_POINTCACHE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tempfile.h"

template <typename T>
class PointCache {
 public:
  // Creates the file in `directory` (empty: $TMPDIR, else /tmp).
  explicit PointCache(const std::string& directory = "");
  PointCache(const PointCache&) = delete;
  PointCache& operator=(const PointCache&) = delete;

  void append(const T* point) {
    if (buffer_used_ + 3 > buffer_.size()) flush();
    T* slot = buffer_.data() + buffer_used_;
    slot[0] = point[0];
    slot[1] = point[1];
    slot[2] = point[2];
    buffer_used_ += 3;
    count_++;
  }
  // Ends the writing (points are appended before the first rewind only)
  // and puts the read position at the first point.
  void rewind();
  // The next point; false at the end.
  bool read(T* point) {
    if (read_left_ == 0) return false;
    if (buffer_pos_ == buffer_used_) fill();
    const T* slot = buffer_.data() + buffer_pos_;
    point[0] = slot[0];
    point[1] = slot[1];
    point[2] = slot[2];
    buffer_pos_ += 3;
    read_left_--;
    return true;
  }
  uint64_t size() const { return count_; }

 private:
  TempFile file_;
  std::vector<T> buffer_;
  size_t buffer_used_ = 0;  // values in the buffer
  size_t buffer_pos_ = 0;   // next value to read
  uint64_t count_ = 0;      // points appended
  uint64_t read_left_ = 0;  // points still to read
  uint64_t read_offset_ = 0;
  bool writing_ = true;     // until the first rewind
  void flush();
  void fill();
};

extern template class PointCache<float>;
extern template class PointCache<double>;

#endif
