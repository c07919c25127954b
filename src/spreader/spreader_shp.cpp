#include "spreader_shp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "byteorder.h"

namespace {

constexpr size_t kHeaderBytes = 100;
constexpr int32_t kFileCode = 9994;
constexpr int32_t kVersion = 1000;

// Content offsets: the shape type, then for multipoints a box of four
// doubles and the point count before the X, Y pairs.
constexpr size_t kTypeBytes = 4;
constexpr size_t kMultiPointHead = kTypeBytes + 4 * 8 + 4;
constexpr size_t kXYBytes = 16;
constexpr size_t kRangeBytes = 16;

// A lying content length must not make us allocate far beyond the bytes the
// file actually holds: the record buffer grows by at most this much per read.
constexpr size_t kReadChunk = size_t{1} << 20;

bool is_point_shape(int type) {
  return type == 1 || type == 8 || type == 11 || type == 18 || type == 21 || type == 28;
}
bool is_multipoint(int type) { return type == 8 || type == 18 || type == 28; }
bool has_z(int type) { return type == 11 || type == 18; }

struct RecordLayout {
  enum Problem { kNone, kTooShort, kWrongType, kBadCount };
  Problem problem = kTooShort;
  int32_t type = 0;
  int count = 0;
  const unsigned char* xy = nullptr;  // count X, Y pairs
  const unsigned char* z = nullptr;   // count Z values, or none
};

// A point of a record, in file coordinates.
void read_point(const RecordLayout& layout, int i, double* p) {
  p[0] = get_le_double(layout.xy + kXYBytes * i);
  p[1] = get_le_double(layout.xy + kXYBytes * i + 8);
  p[2] = layout.z ? get_le_double(layout.z + 8 * i) : 0.0;
}

// Where a record's points lie in its content. Finds them without a word:
// the caller reports a record that cannot be used.
RecordLayout locate_points(const unsigned char* c, size_t length, int shape_type) {
  RecordLayout layout;
  if (length < kTypeBytes) return layout;
  layout.type = get_le_int32(c);
  if (layout.type != shape_type) {
    layout.problem = RecordLayout::kWrongType;
    return layout;
  }
  int count = 1;
  const unsigned char* xy = c + kTypeBytes;
  size_t need = kTypeBytes + kXYBytes;
  if (is_multipoint(layout.type)) {
    if (length < kMultiPointHead) return layout;
    count = get_le_int32(c + kMultiPointHead - 4);
    if (count < 0 || static_cast<size_t>(count) > (length - kMultiPointHead) / kXYBytes) {
      layout.problem = RecordLayout::kBadCount;
      layout.count = count;
      return layout;
    }
    xy = c + kMultiPointHead;
    need = kMultiPointHead + kXYBytes * static_cast<size_t>(count);
  }
  // The Z values follow the X, Y pairs, behind a Z range in multipoints.
  const size_t z_at = need + (is_multipoint(layout.type) ? kRangeBytes : 0);
  if (has_z(layout.type)) need = z_at + 8 * static_cast<size_t>(count);
  if (length < need) return layout;
  layout.problem = RecordLayout::kNone;
  layout.xy = xy;
  layout.z = has_z(layout.type) ? c + z_at : nullptr;
  layout.count = count;
  return layout;
}

// The points relative to `offset`, rounded to float; without Z values z is 0.
void store_points(const RecordLayout& layout, const double* offset, std::array<float, 3>* out) {
  for (int i = 0; i < layout.count; i++) {
    double p[3];
    read_point(layout, i, p);
    out[i][0] = static_cast<float>(p[0] - offset[0]);
    out[i][1] = static_cast<float>(p[1] - offset[1]);
    out[i][2] = layout.z ? static_cast<float>(p[2] - offset[2]) : 0.0f;
  }
}

bool is_regular_file(FILE* file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether [inner_lo, inner_hi] lies in [lo, hi] in the first `dims` coordinates.
bool contains(const double* lo, const double* hi, const double* inner_lo, const double* inner_hi,
              int dims) {
  for (int i = 0; i < dims; i++) {
    if (inner_lo[i] < lo[i] || inner_hi[i] > hi[i]) return false;
  }
  return true;
}

}  // namespace

bool SPreader_shp::open(FILE* in) {
  at_end = true;
  if (in == nullptr) {
    fputs("ERROR: file pointer is zero\n", stderr);
    return false;
  }
  file = in;
  // One read; the fields are then checked in file order, each only when the
  // bytes it lies in are present (a short header fails without a message).
  unsigned char h[kHeaderBytes];
  const size_t got = fread(h, 1, kHeaderBytes, file);
  if (got < 4) return false;
  const int32_t code = static_cast<int32_t>(get_be32(h));
  if (code != kFileCode) {
    fprintf(stderr, "ERROR: wrong file code %d != 9994\n", code);
    return false;
  }
  if (got < 32) return false;
  const int32_t version = get_le_int32(h + 28);
  if (version != kVersion) {
    fprintf(stderr, "ERROR: wrong version %d != 1000\n", version);
    return false;
  }
  if (got < 36) return false;
  shape_type = get_le_int32(h + 32);
  if (!is_point_shape(shape_type)) {
    fprintf(stderr, "ERROR: wrong shape type %d != 1,11,21,8,18,28\n", shape_type);
    return false;
  }
  if (got < kHeaderBytes) return false;

  // Xmin, Ymin, Xmax, Ymax, Zmin, Zmax; the measure range is not used.
  double lo[3] = {get_le_double(h + 36), get_le_double(h + 44), get_le_double(h + 68)};
  double hi[3] = {get_le_double(h + 52), get_le_double(h + 60), get_le_double(h + 76)};
  for (int i = 0; i < 3; i++) {
    if (!std::isfinite(lo[i]) || !std::isfinite(hi[i])) {
      fprintf(stderr, "ERROR: bounding box %g %g %g / %g %g %g is not finite\n", lo[0], lo[1],
              lo[2], hi[0], hi[1], hi[2]);
      return false;
    }
  }
  if (is_regular_file(file)) {
    warn_if_cut_short(2 * static_cast<long long>(static_cast<int32_t>(get_be32(h + 24))));
    replace_box_not_holding_the_points(lo, hi);
  }
  double* offset = ensure_triple(offset_d);
  float* bb_lo = ensure_triple(bb_min_f);
  float* bb_hi = ensure_triple(bb_max_f);
  for (int i = 0; i < 3; i++) {
    offset[i] = (lo[i] + hi[i]) * 0.5;
    bb_lo[i] = static_cast<float>(lo[i] - offset[i]);
    bb_hi[i] = static_cast<float>(hi[i] - offset[i]);
  }

  points_left = 0;
  points_in_record = 0;
  next_point = 0;
  records_read = 0;
  p_count = 0;
  datatype = SP_FLOAT;
  at_end = false;
  return true;
}

void SPreader_shp::warn_if_cut_short(long long header_bytes) const {
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || status.st_size >= header_bytes) return;
  fprintf(stderr, "WARNING: the header gives a file length of %lld bytes but the file holds %lld\n",
          header_bytes, static_cast<long long>(status.st_size));
}

// The box decides the offset, and every point is rounded to float relative
// to it: a box far from the points (all zeros, say) costs them their
// precision. So the points' own box replaces a header box of zero area or
// one that misses a point.
void SPreader_shp::replace_box_not_holding_the_points(double* lo, double* hi) {
  double points_lo[3], points_hi[3];
  if (!scan_point_box(points_lo, points_hi)) return;
  // Without Z values every z is 0 whatever the header's range says; that
  // range is kept.
  const int dims = has_z(shape_type) ? 3 : 2;
  const bool has_area = hi[0] > lo[0] && hi[1] > lo[1];
  if (has_area && contains(lo, hi, points_lo, points_hi, dims)) return;
  fprintf(stderr,
          "WARNING: the header's bounding box %g %g / %g %g does not hold the points: using "
          "theirs, %g %g / %g %g\n",
          lo[0], lo[1], hi[0], hi[1], points_lo[0], points_lo[1], points_hi[0], points_hi[1]);
  std::copy(points_lo, points_lo + dims, lo);
  std::copy(points_hi, points_hi + dims, hi);
}

// One quiet pass over the records (the reading pass reports the records it
// cannot use), then back to the first record. False when no point has a
// finite x and y.
bool SPreader_shp::scan_point_box(double* lo, double* hi) {
  const long start = ftell(file);
  if (start < 0) return false;
  BoxBuilder<double> box;
  bool any = false;
  unsigned char head[8];
  while (fread(head, 1, sizeof head, file) == sizeof head) {
    const int32_t words = static_cast<int32_t>(get_be32(head + 4));
    if (words < 0) break;
    const size_t length = 2 * static_cast<size_t>(words);
    if (!read_content(length)) break;
    const RecordLayout layout = locate_points(content.data(), length, shape_type);
    if (layout.problem != RecordLayout::kNone) continue;
    for (int i = 0; i < layout.count; i++) {
      double p[3];
      read_point(layout, i, p);
      box.add(p);
      any = any || (std::isfinite(p[0]) && std::isfinite(p[1]));
    }
  }
  box.store(lo, hi);
  return fseek(file, start, SEEK_SET) == 0 && any;
}

int SPreader_shp::read_event() {
  // Records without a point to deliver (skipped or empty) are passed over.
  while (points_left <= 0) {
    if (at_end || !read_record()) {
      at_end = true;
      reached_end(file);
      return 0;
    }
  }
  const std::array<float, 3>& p = points[static_cast<size_t>(next_point)];
  point_f[0] = p[0];
  point_f[1] = p[1];
  point_f[2] = p[2];
  next_point++;
  points_left--;
  p_count++;
  return 1;
}

// Reads one whole record and decodes its points into the buffer. False when
// the stream ends here: at the end of the file, inside a record, or at a
// content length that cannot delimit a record.
bool SPreader_shp::read_record() {
  unsigned char head[8];
  if (fread(head, 1, sizeof head, file) != sizeof head) return false;
  records_read++;
  const int32_t words = static_cast<int32_t>(get_be32(head + 4));
  if (words < 0) {
    fprintf(stderr, "ERROR: record %d has the negative content length %d; the stream ends\n",
            records_read, words);
    return false;
  }
  const size_t length = 2 * static_cast<size_t>(words);
  if (!read_content(length)) return false;
  if (!decode_content(length)) points_in_record = 0;
  next_point = 0;
  points_left = points_in_record;
  return true;
}

bool SPreader_shp::read_content(size_t length) {
  for (size_t done = 0; done < length;) {
    const size_t want = std::min(length - done, kReadChunk);
    if (content.size() < done + want) content.resize(done + want);
    if (fread(content.data() + done, 1, want, file) != want) return false;
    done += want;
  }
  return true;
}

// Decodes the record in `content` into the point buffer and sets
// points_in_record; false, after its message, for a record to skip.
bool SPreader_shp::decode_content(size_t length) {
  const RecordLayout layout = locate_points(content.data(), length, shape_type);
  switch (layout.problem) {
    case RecordLayout::kNone:
      break;
    case RecordLayout::kWrongType:
      fprintf(stderr, "ERROR: wrong shape type %d != %d\n", layout.type, shape_type);
      return false;
    case RecordLayout::kBadCount:
      fprintf(stderr, "WARNING: skipping record %d with the impossible point count %d\n",
              records_read, layout.count);
      return false;
    case RecordLayout::kTooShort:
      return skip_record(length);
  }
  if (layout.count > capacity()) points.resize(static_cast<size_t>(layout.count));
  store_points(layout, offset_d.get(), points.data());
  points_in_record = layout.count;
  return true;
}

bool SPreader_shp::skip_record(size_t length) const {
  fprintf(stderr, "WARNING: skipping record %d: %zu bytes of content are too short for shape type %d\n",
          records_read, length, shape_type);
  return false;
}

void SPreader_shp::close(bool close_file) {
  finish_close(file, close_file);
  at_end = true;
  points_left = 0;
}
