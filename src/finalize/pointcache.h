// A sequential store of coordinate triples (float or double) in a temporary
// file: points are appended once, then read back from the start as often as
// needed (a RecordStream of one triple a record). An input file that holds
// the triples already, in this machine's byte order, can serve in place of
// the temporary file.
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
  // The `count` triples that the open file `fd` holds from byte `first_byte`
  // on, read in place; nothing is appended. Takes `fd` over; a read that
  // fails ends the run with `failure_line`.
  PointCache(int fd, uint64_t first_byte, uint64_t count, const char* failure_line)
      : stream_(fd, first_byte, count, 3 * sizeof(T), failure_line) {}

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
