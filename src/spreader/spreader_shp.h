// Reader of the points of an ESRI shapefile's main file (the geometry file;
// index and attribute files are not used). Only point geometries are
// accepted: Point, MultiPoint and their Z and M variants (shape types 1, 8,
// 11, 18, 21, 28). The stream is SP_FLOAT without finalization: the header's
// box gives the offset (its centre) and a float box relative to it, and every
// point is delivered in point_f relative to the same offset, a multipoint
// record yielding all its points before the next record is read.
//
// A regular file is checked at open: a file shorter than its header's
// length is reported, and a header box of zero area or one that does not
// hold every point (found in a quiet pass over the records) gives way, with
// a warning, to the box of the points. Other streams are read once, and
// their header box is taken as given.
//
// Header, 100 bytes: file code 9994 (big-endian int), five unused ints and
// the file length (big-endian), version 1000, shape type, then Xmin, Ymin,
// Xmax, Ymax, Zmin, Zmax, Mmin, Mmax (little-endian int and doubles).
// Record: number and content length in 16-bit words (big-endian ints), then
// the content, all little-endian: the shape type and
//   1 Point        X Y
//   11 PointZ      X Y Z [M]
//   21 PointM      X Y [M]
//   8 MultiPoint   box(4) n, n * (X Y)
//   18 MultiPointZ box(4) n, n * (X Y), Zrange(2), n * Z, [Mrange(2), n * M]
//   28 MultiPointM box(4) n, n * (X Y), [Mrange(2), n * M]
// Boxes, ranges and measures are dropped; the optional measure part need not
// be present.
//
// Records are delimited by their content length: a whole record is read
// before any of its points is delivered, and its fields are decoded from
// that buffer only. So a record that cannot be used is passed over without
// misreading the rest of the file:
//   - a shape type other than the header's (null shapes included) prints
//     "ERROR: wrong shape type %d != %d\n" and is skipped;
//   - a content too short for its fields, or a multipoint with a negative
//     count or more points than its content holds, is skipped with a warning;
//     a multipoint without points delivers nothing;
//   - a record cut short by the end of the file ends the stream after the
//     last complete record, and a negative content length ends it with an
//     error line.
#ifndef TRILACE_SPREADER_SHP_H
#define TRILACE_SPREADER_SHP_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "spreader.h"

class SPreader_shp : public SPreader {
 public:
  FILE* file = nullptr;
  int shape_type = -1;        // from the header
  int points_left = -1;       // points of the current record not yet delivered
  int points_in_record = 0;
  int next_point = 0;         // index into the point buffer

  // Reads the 100-byte header; sets the offset and the float box.
  bool open(FILE* file);
  int read_event() override;
  void close(bool close_file = true) override;

  // Points the buffer can hold; it only grows.
  int capacity() const { return static_cast<int>(points.size()); }

 private:
  void warn_if_cut_short(long long header_bytes) const;
  void replace_box_not_holding_the_points(double* lo, double* hi);
  bool scan_point_box(double* lo, double* hi);
  bool read_record();
  bool read_content(size_t length);
  bool decode_content(size_t length);
  bool skip_record(size_t length) const;

  std::vector<std::array<float, 3>> points;  // the current record's, relative to offset_d
  std::vector<unsigned char> content;        // the current record's content bytes
  int records_read = 0;                      // since open, for messages
  bool at_end = true;                        // the stream has ended (or never opened)
};

#endif
