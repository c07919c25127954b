// LAS files for tests, byte by byte: versions 1.0 to 1.4, point formats 0
// to 10, variable-length and extended records, extra bytes per record,
// stray bytes before the points, a header larger than its version needs,
// counts and boxes that lie.
#ifndef TRILACE_TEST_LAS_WRITER_H
#define TRILACE_TEST_LAS_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace las_writer {

struct Point {
  int32_t x = 0, y = 0, z = 0;  // before scale and offset
  uint8_t classification = 1;   // formats 0-5 keep only the low five bits
  bool withheld = false;
};

struct Record {
  std::string user_id;
  uint16_t record_id = 0;
  std::string data;
};

struct File {
  unsigned minor = 2;   // version 1.minor
  unsigned format = 1;  // point data record format
  double scale[3] = {0.01, 0.01, 0.01};
  double offset[3] = {0, 0, 0};
  std::vector<Point> points;
  uint16_t extra_bytes = 0;     // after each record's fields
  uint16_t header_padding = 0;  // beyond the version's header size
  uint32_t stray_bytes = 0;     // between the records and the points
  std::vector<Record> vlrs;
  std::vector<Record> evlrs;    // 1.4 only, after the points
  // The header's box; from the points unless given.
  bool box_given = false;
  double box_min[3] = {}, box_max[3] = {};
  // The header's count; the points' number when negative.
  int64_t count = -1;
};

// Gives the header the box [lo, hi] instead of the points' own.
void set_box(File& file, const double* lo, const double* hi);

// The bytes of the file.
std::string bytes(const File& file);

// The size of a record of point format `format`.
unsigned format_size(unsigned format);

// A point's true coordinate i as the file gives it.
double coordinate(const File& file, const Point& point, int i);

// The GeoTIFF keys record: projected (3072) or geographic (2048) code, and
// the vertical one (4096) when not 0.
Record geokeys(int projected, int geographic, int vertical);
// The WKT record, NUL-terminated.
Record wkt(const std::string& text);

}  // namespace las_writer

#endif
