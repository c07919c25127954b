/*
 * Writes shapefile main files byte by byte. content builds a record body from a Shape, record
 * prefixes the big-endian number and word length, and header lays out the 100-byte header. The
 * first file overload numbers records from 1 and takes the box from the shapes. The second joins
 * ready-made records behind a header whose length field counts them and whose box is given, so
 * tests can write inconsistent files.
 */
#include "shapefile_encoder.h"

#include <algorithm>

#include "byteorder.h"

namespace shapefile_encoder {

namespace {

void put_le_int(std::string& out, int32_t value) {
  unsigned char bytes[4];
  put_le_int32(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

void put_be_int(std::string& out, int32_t value) {
  unsigned char bytes[4];
  // The cast to unsigned keeps a negative value's bit pattern in the big-endian word.
  put_be32(bytes, static_cast<uint32_t>(value));
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

void put_le_dbl(std::string& out, double value) {
  unsigned char bytes[8];
  put_le_double(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 8);
}

bool is_multipoint(int type) { return type == 8 || type == 18 || type == 28; }
// Only 11 and 18 carry z; measures belong to 11, 18, 21 and 28 but are written only when the
// shape's with_m is set.
bool has_z(int type) { return type == 11 || type == 18; }
bool has_m(int type) { return type == 11 || type == 18 || type == 21 || type == 28; }

// The range of one coordinate over the points.
void put_range(std::string& out, const std::vector<Point>& points, double Point::*coordinate) {
  // With no points, both bounds are 0.
  double lo = points.empty() ? 0 : points[0].*coordinate, hi = lo;
  for (const Point& p : points) {
    lo = std::min(lo, p.*coordinate);
    hi = std::max(hi, p.*coordinate);
  }
  put_le_dbl(out, lo);
  put_le_dbl(out, hi);
}

}  // namespace

Box box_of(const std::vector<Shape>& shapes) {
  Box box{{0, 0, 0, 0}, {0, 0, 0, 0}};
  bool first = true;
  for (const Shape& shape : shapes) {
    for (const Point& p : shape.points) {
      const double v[4] = {p.x, p.y, p.z, p.m};
      for (int i = 0; i < 4; i++) {
        // The first point seeds all four minima and maxima, and later points widen them. The flag
        // spans all shapes, so empty shapes simply add nothing.
        box.min[i] = first ? v[i] : std::min(box.min[i], v[i]);
        box.max[i] = first ? v[i] : std::max(box.max[i], v[i]);
      }
      first = false;
    }
  }
  return box;
}

std::string content(const Shape& shape) {
  std::string out;
  const int type = shape.type;
  put_le_int(out, type);
  const bool point_type = (type == 1 || type == 11 || type == 21);
  if (!point_type && !is_multipoint(type)) {
    // The content is the 4-byte type plus 36 filler bytes, which is 40 bytes or 20 words in the
    // record header.
    out.append(36, '\x5A');  // some foreign shape's fields
    return out;
  }
  std::vector<Point> points = shape.points;
  // A point type writes exactly one point: extra points are dropped, and an empty list gets the
  // origin with m = 0.
  if (point_type) points.resize(1, Point{0, 0, 0, 0});
  if (is_multipoint(type)) {
    // The record box: xmin, ymin, xmax, ymax.
    const Box box = box_of({Shape{type, points}});
    for (double v : {box.min[0], box.min[1], box.max[0], box.max[1]}) put_le_dbl(out, v);
    put_le_int(out, static_cast<int32_t>(points.size()));
  }
  for (const Point& p : points) {
    put_le_dbl(out, p.x);
    put_le_dbl(out, p.y);
  }
  if (has_z(type)) {
    // Multipoint z and m parts start with their min and max before the per-point values; single
    // points have no range.
    if (is_multipoint(type)) put_range(out, points, &Point::z);
    for (const Point& p : points) put_le_dbl(out, p.z);
  }
  if (has_m(type) && shape.with_m) {
    if (is_multipoint(type)) put_range(out, points, &Point::m);
    for (const Point& p : points) put_le_dbl(out, p.m);
  }
  return out;
}

std::string record(int number, const std::string& content, std::optional<int32_t> words) {
  std::string out;
  put_be_int(out, number);
  // For example, a type-11 content with m is 4 + 16 + 8 + 8 = 36 bytes, so it is 18 words.
  put_be_int(out, words ? *words : static_cast<int32_t>(content.size() / 2));
  return out + content;
}

std::string header(int shape_type, const Box& box, size_t file_bytes) {
  std::string out;
  put_be_int(out, 9994);
  // Five zero words fill bytes 4 to 23, before the file length.
  for (int i = 0; i < 5; i++) put_be_int(out, 0);
  // The length is in words, header included: one type-11 record of 8 + 36 bytes gives 144 bytes,
  // which is 72 words.
  put_be_int(out, static_cast<int32_t>(file_bytes / 2));
  put_le_int(out, 1000);
  put_le_int(out, shape_type);
  // The box is written as the x-y corners, then the z range, then the m range.
  for (double v : {box.min[0], box.min[1], box.max[0], box.max[1], box.min[2], box.max[2],
                   box.min[3], box.max[3]}) {
    put_le_dbl(out, v);
  }
  return out;
}

std::string file(int shape_type, const std::vector<Shape>& shapes) {
  std::vector<std::string> records;
  for (const Shape& shape : shapes) {
    records.push_back(record(static_cast<int>(records.size()) + 1, content(shape)));
  }
  return file(shape_type, box_of(shapes), records);
}

std::string file(int shape_type, const Box& box, const std::vector<std::string>& records) {
  std::string body;
  for (const std::string& r : records) body += r;
  // The 100 counts the header itself within the length it writes.
  return header(shape_type, box, 100 + body.size()) + body;
}

}  // namespace shapefile_encoder
