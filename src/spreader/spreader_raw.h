// The common body of the raw readers: headerless binary files of
// consecutive little-endian (x, y, z) triples of T (double or float), no
// finalization. A trailing partial triple is ignored. The raw readers have
// their own bounding-box pass, which also counts the points.
//
// T = double: SP_DOUBLE, fills point_d and the double box.
// T = float:  SP_FLOAT, fills point_f and the float box.
#ifndef TRILACE_SPREADER_RAW_H
#define TRILACE_SPREADER_RAW_H

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>

#include "byteorder.h"
#include "spreader.h"

template <typename T>
class SPreader_raw : public SPreader {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, float>, "float or double triples");

 public:
  FILE* file = nullptr;

  // `compute` asks for a bounding-box pass at open; the stream is then
  // rewound, so it must be seekable.
  bool open(FILE* stream, bool compute);
  int read_event() override;
  bool wants_a_thread() const override { return false; }
  int triples_in_place(uint64_t* first_byte) const override;
  void close(bool close_file = true) override;
  bool compute_bounding_box() override;

 private:
  static constexpr bool kDouble = std::is_same_v<T, double>;

  T* point() {
    if constexpr (kDouble) {
      return point_d;
    } else {
      return point_f;
    }
  }
  std::unique_ptr<T[]>& box_min() {
    if constexpr (kDouble) {
      return bb_min_d;
    } else {
      return bb_min_f;
    }
  }
  std::unique_ptr<T[]>& box_max() {
    if constexpr (kDouble) {
      return bb_max_d;
    } else {
      return bb_max_f;
    }
  }

  // Reads one whole triple into `target`; false, with `target` untouched,
  // when fewer bytes than a triple are left.
  bool read_triple(T* target);
};

template <typename T>
bool SPreader_raw<T>::open(FILE* stream, bool compute) {
  if (stream == nullptr) {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  file = stream;
  if (compute) {
    compute_bounding_box();
    fseek(file, 0, SEEK_SET);
  }
  p_count = 0;
  datatype = kDouble ? SP_DOUBLE : SP_FLOAT;
  return true;
}

template <typename T>
bool SPreader_raw<T>::read_triple(T* target) {
  unsigned char bytes[3 * sizeof(T)];
  if (fread(bytes, 1, sizeof(bytes), file) != sizeof(bytes)) return false;
  for (int i = 0; i < 3; i++) {
    if constexpr (kDouble) {
      target[i] = get_le_double(bytes + 8 * i);
    } else {
      target[i] = get_le_float(bytes + 4 * i);
    }
  }
  return true;
}

template <typename T>
int SPreader_raw<T>::read_event() {
  if (read_triple(point())) {
    p_count++;
    return 1;
  }
  reached_end(file);
  return 0;
}

template <typename T>
bool SPreader_raw<T>::compute_bounding_box() {
  BoxBuilder<T> box;
  p_count = 0;
  for (T* p = point(); read_triple(p); p_count++) box.add(p);
  fail_on_read_error(file);
  box.store(ensure_triple(box_min()), ensure_triple(box_max()));
  npoints = p_count;
  return true;
}

// Float triples are the file's bytes themselves on a little-endian machine.
template <typename T>
int SPreader_raw<T>::triples_in_place(uint64_t* first_byte) const {
  if (kDouble || !host_is_little_endian() || file == nullptr || p_count != 0) return -1;
  struct stat status;
  const off_t start = ftello(file);
  if (start < 0 || fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  *first_byte = static_cast<uint64_t>(start);
  return fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
}

template <typename T>
void SPreader_raw<T>::close(bool close_file) {
  finish_close(file, close_file);
}

#endif
