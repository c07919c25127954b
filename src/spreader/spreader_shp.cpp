#include "spreader_shp.h"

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
  const double lo[3] = {get_le_double(h + 36), get_le_double(h + 44), get_le_double(h + 68)};
  const double hi[3] = {get_le_double(h + 52), get_le_double(h + 60), get_le_double(h + 76)};
  for (int i = 0; i < 3; i++) {
    if (!std::isfinite(lo[i]) || !std::isfinite(hi[i])) {
      fprintf(stderr, "ERROR: bounding box %g %g %g / %g %g %g is not finite\n", lo[0], lo[1],
              lo[2], hi[0], hi[1], hi[2]);
      return false;
    }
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

int SPreader_shp::read_event() {
  // Records without a point to deliver (skipped or empty) are passed over.
  while (points_left <= 0) {
    if (at_end || !read_record()) {
      at_end = true;
      warn_if_count_mismatch();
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
  const unsigned char* c = content.data();
  if (length < kTypeBytes) return skip_record(length);
  const int32_t type = get_le_int32(c);
  if (type != shape_type) {
    fprintf(stderr, "ERROR: wrong shape type %d != %d\n", type, shape_type);
    return false;
  }
  int count = 1;
  const unsigned char* xy = c + kTypeBytes;
  size_t need = kTypeBytes + kXYBytes;
  if (is_multipoint(type)) {
    if (length < kMultiPointHead) return skip_record(length);
    count = get_le_int32(c + kMultiPointHead - 4);
    if (count < 0 || static_cast<size_t>(count) > (length - kMultiPointHead) / kXYBytes) {
      fprintf(stderr, "WARNING: skipping record %d with the impossible point count %d\n",
              records_read, count);
      return false;
    }
    xy = c + kMultiPointHead;
    need = kMultiPointHead + kXYBytes * static_cast<size_t>(count);
  }
  // The Z values follow the X, Y pairs, behind a Z range in multipoints.
  const size_t z_at = need + (is_multipoint(type) ? kRangeBytes : 0);
  if (has_z(type)) need = z_at + 8 * static_cast<size_t>(count);
  if (length < need) return skip_record(length);

  if (count > capacity()) points.resize(static_cast<size_t>(count));
  store_points(xy, has_z(type) ? c + z_at : nullptr, count);
  points_in_record = count;
  return true;
}

bool SPreader_shp::skip_record(size_t length) const {
  fprintf(stderr, "WARNING: skipping record %d: %zu bytes of content are too short for shape type %d\n",
          records_read, length, shape_type);
  return false;
}

void SPreader_shp::store_points(const unsigned char* xy, const unsigned char* z, int count) {
  for (int i = 0; i < count; i++) {
    std::array<float, 3>& p = points[static_cast<size_t>(i)];
    p[0] = static_cast<float>(get_le_double(xy + kXYBytes * i) - offset_d[0]);
    p[1] = static_cast<float>(get_le_double(xy + kXYBytes * i + 8) - offset_d[1]);
    p[2] = z ? static_cast<float>(get_le_double(z + 8 * i) - offset_d[2]) : 0.0f;
  }
}

void SPreader_shp::close(bool close_file) {
  finish_close(file, close_file);
  at_end = true;
  points_left = 0;
}
