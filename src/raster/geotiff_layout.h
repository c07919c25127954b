// The byte layout of a GeoTIFF holding one float32 band, uncompressed, in
// strips of whole rows that follow each other from the northern row on, so
// the pixels form one row-major array at data_offset() that a mapped raster
// fills in place. Little-endian ("II"); classic TIFF while the file fits in
// 4 GiB, BigTIFF beyond.
//
// Layout: the 8-byte (BigTIFF: 16-byte) header, one image file directory
// right after it, the values too large for their directory entries (each at
// an 8-byte boundary, in tag order), then the pixels at a 16-byte boundary.
//
// Georeferencing: ModelPixelScale (step, step, 0), ModelTiepoint tying
// raster point (0, 0) to the grid's upper-left corner, and GeoKeys saying
// pixel-is-area (so that corner is the upper-left cell's corner, not its
// centre). With an EPSG code, the model type and the coordinate system key
// follow: the EPSG registry's geographic 2D systems (epsg_geographic.h) as
// geographic, all other codes as projected. GDAL_NODATA holds the nodata value as
// text, the shortest form that reads back as the same float.
#ifndef TRILACE_GEOTIFF_LAYOUT_H
#define TRILACE_GEOTIFF_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "raster_grid.h"

class GeoTiffLayout {
 public:
  // big: BigTIFF whatever the size (classic TIFF is chosen by needs_bigtiff).
  GeoTiffLayout(const RasterGrid& grid, float nodata, int epsg, bool big);

  // True when the classic layout of the grid would pass 4 GiB.
  static bool needs_bigtiff(const RasterGrid& grid, float nodata, int epsg);

  uint64_t data_offset() const { return data_offset_; }
  uint64_t file_size() const { return file_size_; }
  uint64_t rows_per_strip() const { return rows_per_strip_; }
  uint64_t strips() const { return strips_; }

  // Writes bytes [0, data_offset()) of the file; `file` holds at least that.
  void write_header(unsigned char* file) const;

 private:
  enum StripArray { NOT_STRIPS, STRIP_OFFSETS, STRIP_BYTE_COUNTS };
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    std::string bytes;  // the encoded values, unless a strip array
    StripArray strips;
    uint64_t value_offset;  // where the values go when they do not fit inline
  };

  void add(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values);
  void add_doubles(uint16_t tag, const std::vector<double>& values);
  void add_text(uint16_t tag, const std::string& text);
  void add_strip_array(uint16_t tag, StripArray which);
  void place_values();
  uint64_t value_bytes(const Entry& entry) const;
  void write_values(const Entry& entry, unsigned char* out) const;

  RasterGrid grid_;
  bool big_;
  uint64_t row_bytes_;
  uint64_t rows_per_strip_;
  uint64_t strips_;
  std::vector<Entry> entries_;
  uint64_t data_offset_ = 0;
  uint64_t file_size_ = 0;
};

#endif
