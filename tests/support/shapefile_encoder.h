// A small writer of ESRI shapefile main files for tests: the 100-byte header
// (big-endian file code and length, little-endian rest) and point records of
// every point shape type, with control over the pieces a reader must cope
// with (content lengths, missing measure parts, foreign record types).
#ifndef TRILACE_TEST_SHAPEFILE_ENCODER_H
#define TRILACE_TEST_SHAPEFILE_ENCODER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shapefile_encoder {

struct Point {
  double x, y, z, m;
};

// One record's shape: its type and points. Types 1, 11 and 21 take the first
// point; 8, 18 and 28 take them all; any other type is written as its shape
// type followed by filler (a foreign shape).
struct Shape {
  int type;
  std::vector<Point> points;
  bool with_m = true;  // write the measure part of types 11, 18, 21 and 28
};

// Lower and upper corner in x, y, z, m.
struct Box {
  double min[4];
  double max[4];
};

// The box of every point of the shapes (all zero for none).
Box box_of(const std::vector<Shape>& shapes);

// The record content: the shape type and its fields.
std::string content(const Shape& shape);

// A record header (number, content length in 16-bit words, big-endian) and
// the content; the length is the content's unless `words` overrides it.
std::string record(int number, const std::string& content,
                   std::optional<int32_t> words = std::nullopt);

// The 100-byte main file header; `file_bytes` gives the length field.
std::string header(int shape_type, const Box& box, size_t file_bytes);

// A whole main file of `shape_type` holding the records, numbered from 1,
// with the header box taken from the shapes.
std::string file(int shape_type, const std::vector<Shape>& shapes);

// A whole main file from ready-made records and a given box.
std::string file(int shape_type, const Box& box, const std::vector<std::string>& records);

}  // namespace shapefile_encoder

#endif
