/*
 * Builds LAS files in memory, little-endian, for tests. bytes() lays out the public header, then
 * the variable-length records, then 0x7F stray filler, then one fixed-length record per point,
 * then any extended records. The header's offsets, counts and box are derived from the File fields
 * at the time of the call, unless `count` or `box_given` override them. geokeys() and wkt() build
 * records that a test places in vlrs or evlrs.
 */
#include "las_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "byteorder.h"

namespace las_writer {

namespace {

// Point record lengths indexed by point format; every lookup indexes this table directly, so the
// format must be 0 to 10.
constexpr unsigned kSizes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// Writes v low byte first into two bytes that must already exist in out.
void put16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& out, size_t at, uint32_t v) {
  put_le32(reinterpret_cast<unsigned char*>(&out[at]), v);
}
void put64(std::string& out, size_t at, uint64_t v) {
  put_le64(reinterpret_cast<unsigned char*>(&out[at]), v);
}
void put_double(std::string& out, size_t at, double v) {
  put_le_double(reinterpret_cast<unsigned char*>(&out[at]), v);
}

// The header length depends on the minor version alone: 1.4 and later share one size, 1.3 has
// another, and 1.0 to 1.2 the smallest.
size_t header_size(unsigned minor) { return minor >= 4 ? 375 : minor == 3 ? 235 : 227; }

// Plain and extended record headers differ only in length and in the width of the data-size field;
// the user id is cut to 16 bytes, and bytes 0 and 1 stay zero.
std::string record_header(const Record& record, bool extended) {
  std::string head(extended ? 60 : 54, '\0');
  memcpy(&head[2], record.user_id.data(), std::min<size_t>(16, record.user_id.size()));
  put16(head, 18, record.record_id);
  if (extended) {
    put64(head, 20, record.data.size());
  } else {
    put16(head, 20, static_cast<uint16_t>(record.data.size()));
  }
  return head;
}

// The record of one point; fields other than x, y, z, the class and the
// flags hold a pattern, so that a reader looking in the wrong place sees
// something other than zeros.
std::string point_record(const File& file, const Point& p, size_t index) {
  // Every record has this length, the format's size plus the file's extra bytes, which bytes()
  // also writes into the header.
  const size_t length = kSizes[file.format] + file.extra_bytes;
  std::string r(length, '\0');
  // The pattern starts after the three coordinates and mixes in the point's index, so neighbouring
  // records differ; the fields written below overwrite parts of it.
  for (size_t k = 12; k < length; k++) r[k] = static_cast<char>(0x5A ^ (k * 7 + index));
  put32(r, 0, static_cast<uint32_t>(p.x));
  put32(r, 4, static_cast<uint32_t>(p.y));
  put32(r, 8, static_cast<uint32_t>(p.z));
  if (file.format >= 6) {
    r[14] = 0x11;  // return 1 of 1
    r[15] = static_cast<char>((p.withheld ? 0x04 : 0) | 0x02 /* key-point */);
    r[16] = static_cast<char>(p.classification);
  } else {
    // Older formats pack the class into the low five bits of byte 15, with withheld as the top bit
    // and 0x40 always set.
    r[14] = 0x09;
    r[15] = static_cast<char>((p.classification & 0x1F) | (p.withheld ? 0x80 : 0) | 0x40);
  }
  return r;
}

}  // namespace

unsigned format_size(unsigned format) { return kSizes[format]; }

void set_box(File& file, const double* lo, const double* hi) {
  file.box_given = true;
  std::copy(lo, lo + 3, file.box_min);
  std::copy(hi, hi + 3, file.box_max);
}

double coordinate(const File& file, const Point& point, int i) {
  const int32_t value = i == 0 ? point.x : i == 1 ? point.y : point.z;
  return static_cast<double>(value) * file.scale[i] + file.offset[i];
}

std::string bytes(const File& file) {
  // Padding enlarges the header, and the size written at 94 includes it, so a reader that follows
  // that field skips the padding.
  const size_t head_size = header_size(file.minor) + file.header_padding;
  std::string head(head_size, '\0');
  memcpy(&head[0], "LASF", 4);
  if (file.format >= 6) put16(head, 6, 0x10);  // the coordinate system is WKT
  head[24] = 1;
  head[25] = static_cast<char>(file.minor);
  memcpy(&head[26], "trilace tests", 13);
  put16(head, 94, static_cast<uint16_t>(head_size));

  std::string vlrs;
  for (const Record& record : file.vlrs) vlrs += record_header(record, false) + record.data;
  // The points start after the header, every plain record and the stray bytes, which are written
  // as 0x7F filler between the records and the points.
  const size_t point_offset = head_size + vlrs.size() + file.stray_bytes;
  put32(head, 96, static_cast<uint32_t>(point_offset));
  put32(head, 100, static_cast<uint32_t>(file.vlrs.size()));
  head[104] = static_cast<char>(file.format);
  const size_t length = kSizes[file.format] + file.extra_bytes;
  put16(head, 105, static_cast<uint16_t>(length));
  // A negative count stands for the real number of points; any other value is written as given, so
  // the header can disagree with the records.
  const uint64_t count = file.count >= 0 ? static_cast<uint64_t>(file.count) : file.points.size();
  // The 32-bit count is written only for formats below 6; for 1.4 and later the 64-bit count is
  // written further down.
  if (file.format < 6) put32(head, 107, static_cast<uint32_t>(count));
  for (int i = 0; i < 3; i++) {
    put_double(head, 131 + 8 * i, file.scale[i]);
    put_double(head, 155 + 8 * i, file.offset[i]);
    // Starts from an empty interval, so with no points and no given box the maximum written is
    // -infinity and the minimum +infinity.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Point& p : file.points) {
      lo = std::min(lo, coordinate(file, p, i));
      hi = std::max(hi, coordinate(file, p, i));
    }
    // A given box replaces the computed one, and each axis is still written maximum first, then
    // minimum.
    if (file.box_given) {
      lo = file.box_min[i];
      hi = file.box_max[i];
    }
    put_double(head, 179 + 16 * i, hi);
    put_double(head, 187 + 16 * i, lo);
  }

  std::string points;
  for (size_t k = 0; k < file.points.size(); k++) points += point_record(file, file.points[k], k);
  if (file.minor >= 4) {
    // Extended records follow the points directly, so their start is the point offset plus all the
    // point bytes; 0 is written when there are none.
    put64(head, 235, file.evlrs.empty() ? 0 : point_offset + points.size());
    put32(head, 243, static_cast<uint32_t>(file.evlrs.size()));
    put64(head, 247, count);
  }
  std::string out = head + vlrs + std::string(file.stray_bytes, '\x7F') + points;
  for (const Record& record : file.evlrs) out += record_header(record, true) + record.data;
  return out;
}

// Keys are groups of four 16-bit values; the first group is a header whose fourth value is the
// number of groups after it. For example, projected and vertical codes with geographic 0 give four
// groups, so keys[3] = 3.
Record geokeys(int projected, int geographic, int vertical) {
  std::vector<uint16_t> keys = {1, 1, 0, 0, 1024, 0, 1, static_cast<uint16_t>(projected ? 1 : 2)};
  if (projected) keys.insert(keys.end(), {3072, 0, 1, static_cast<uint16_t>(projected)});
  if (geographic) keys.insert(keys.end(), {2048, 0, 1, static_cast<uint16_t>(geographic)});
  if (vertical) keys.insert(keys.end(), {4096, 0, 1, static_cast<uint16_t>(vertical)});
  keys[3] = static_cast<uint16_t>(keys.size() / 4 - 1);
  Record record{"LASF_Projection", 34735, std::string(keys.size() * 2, '\0')};
  for (size_t k = 0; k < keys.size(); k++) put16(record.data, 2 * k, keys[k]);
  return record;
}

Record wkt(const std::string& text) {
  // The text is stored with one NUL appended.
  return Record{"LASF_Projection", 2112, text + std::string(1, '\0')};
}

}  // namespace las_writer
