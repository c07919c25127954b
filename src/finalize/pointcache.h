// A sequential store of coordinate triples (float or double) in a temporary
// file: points are appended once, then read back from the start as often as
// needed (a RecordStream of one triple a record).
#ifndef TRILACE_POINTCACHE_H
#define TRILACE_POINTCACHE_H

#include <cstdint>
#include <string>

#include "record_stream.h"

template <typename T>
class PointCache {
 public:
  // Creates the file in `directory` (empty: $TMPDIR, else /tmp).
  explicit PointCache(const std::string& directory = "") : stream_(directory, 3 * sizeof(T)) {}

  void append(const T* point) { stream_.append(point); }
  // Ends the writing (points are appended before the first rewind only)
  // and puts the read position at the first point.
  void rewind() { stream_.rewind(); }
  // The next point; false at the end.
  bool read(T* point) { return stream_.read(point); }
  // `count` points from point `first` on, once the writing has ended; safe
  // from several threads at once (see RecordStream::read_at).
  void read_at(uint64_t first, size_t count, T* points) const {
    stream_.read_at(first, count, points);
  }
  uint64_t size() const { return stream_.size(); }

 private:
  RecordStream stream_;
};

#endif
