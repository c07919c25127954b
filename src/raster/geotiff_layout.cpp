/*
 * Computes the byte layout of a one-band float32 GeoTIFF and writes every byte before its pixels.
 * The constructor adds directory entries in ascending tag order, then place_values moves values
 * too large for their entries past the directory and fixes the pixel offset and file size;
 * write_header encodes that plan. Strip offset and byte-count arrays hold no bytes, since their
 * values depend on the pixel offset and are computed when written.
 */
#include "geotiff_layout.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "byteorder.h"
#include "epsg_geographic.h"

namespace {

enum TiffType : uint16_t { ASCII = 2, SHORT = 3, LONG = 4, DOUBLE = 12, LONG8 = 16 };

enum Tag : uint16_t {
  IMAGE_WIDTH = 256,
  IMAGE_LENGTH = 257,
  BITS_PER_SAMPLE = 258,
  COMPRESSION = 259,
  PHOTOMETRIC = 262,
  STRIP_OFFSETS_TAG = 273,
  SAMPLES_PER_PIXEL = 277,
  ROWS_PER_STRIP = 278,
  STRIP_BYTE_COUNTS_TAG = 279,
  PLANAR_CONFIGURATION = 284,
  SAMPLE_FORMAT = 339,
  MODEL_PIXEL_SCALE = 33550,
  MODEL_TIEPOINT = 33922,
  GEO_KEY_DIRECTORY = 34735,
  GDAL_NODATA = 42113,
};

enum GeoKey : uint16_t {
  GT_MODEL_TYPE = 1024,
  GT_RASTER_TYPE = 1025,
  GEOGRAPHIC_TYPE = 2048,
  PROJECTED_CS_TYPE = 3072,
};
constexpr uint16_t kModelProjected = 1;
constexpr uint16_t kModelGeographic = 2;
constexpr uint16_t kRasterPixelIsArea = 1;

constexpr uint64_t kStripTargetBytes = 65536;
constexpr uint64_t kClassicLimit = 0xFFFFFFFFull;

// Any type but ASCII, SHORT and LONG counts as eight bytes.
uint64_t type_size(uint16_t type) {
  switch (type) {
    case ASCII:
      return 1;
    case SHORT:
      return 2;
    case LONG:
      return 4;
    default:
      return 8;  // DOUBLE, LONG8
  }
}

void put_le16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// One value of an integer type, little-endian.
void put_integer(unsigned char* p, uint16_t type, uint64_t v) {
  if (type == SHORT) {
    put_le16(p, static_cast<uint16_t>(v));
  } else if (type == LONG) {
    put_le32(p, static_cast<uint32_t>(v));
  } else {
    put_le64(p, v);
  }
}

// Rounds up to a multiple of `to`: align(194, 8) is 200.
uint64_t align(uint64_t offset, uint64_t to) { return (offset + to - 1) / to * to; }

}  // namespace

GeoTiffLayout::GeoTiffLayout(const RasterGrid& grid, float nodata, int epsg, bool big)
    : grid_(grid), big_(big), row_bytes_(static_cast<uint64_t>(grid.ncols) * 4) {
  const uint64_t nrows = static_cast<uint64_t>(grid.nrows);
  // Aims at 64 KiB strips: 1000 columns make 4000-byte rows and 16 rows per strip; a row over 64
  // KiB still gets 1, and std::clamp needs nrows of at least 1.
  rows_per_strip_ = std::clamp<uint64_t>(kStripTargetBytes / row_bytes_, 1, nrows);
  // Rounded up: 100 rows in strips of 16 make 7 strips, the last with 4 rows.
  strips_ = (nrows + rows_per_strip_ - 1) / rows_per_strip_;
  const uint16_t counts = big ? LONG8 : LONG;

  add(IMAGE_WIDTH, LONG, {static_cast<uint64_t>(grid.ncols)});
  add(IMAGE_LENGTH, LONG, {nrows});
  add(BITS_PER_SAMPLE, SHORT, {32});
  add(COMPRESSION, SHORT, {1});  // none
  add(PHOTOMETRIC, SHORT, {1});  // black is zero
  add_strip_array(STRIP_OFFSETS_TAG, STRIP_OFFSETS);
  // The strip arrays are added as LONG and retyped here, before place_values sizes them, so that
  // BigTIFF offsets past 4 GiB fit in LONG8.
  entries_.back().type = counts;
  add(SAMPLES_PER_PIXEL, SHORT, {1});
  add(ROWS_PER_STRIP, LONG, {rows_per_strip_});
  add_strip_array(STRIP_BYTE_COUNTS_TAG, STRIP_BYTE_COUNTS);
  entries_.back().type = counts;
  add(PLANAR_CONFIGURATION, SHORT, {1});  // chunky
  add(SAMPLE_FORMAT, SHORT, {3});         // IEEE floating point
  add_doubles(MODEL_PIXEL_SCALE, {grid.step, grid.step, 0.0});
  add_doubles(MODEL_TIEPOINT, {0.0, 0.0, 0.0, grid.x0, grid.top(), 0.0});
  // Key directory: version 1, revision 1.0, the number of keys, then
  // (key, location 0 = value in place, count 1, value) in key order.
  std::vector<uint64_t> keys;
  if (epsg != 0) {
    const bool geographic = is_geographic_2d_epsg(epsg);
    keys = {GT_MODEL_TYPE,
            0,
            1,
            geographic ? kModelGeographic : kModelProjected,
            GT_RASTER_TYPE,
            0,
            1,
            kRasterPixelIsArea,
            geographic ? GEOGRAPHIC_TYPE : PROJECTED_CS_TYPE,
            0,
            1,
            static_cast<uint64_t>(epsg)};
  } else {
    keys = {GT_RASTER_TYPE, 0, 1, kRasterPixelIsArea};
  }
  // The key count is taken before the insertion: 12 values make 3 keys.
  keys.insert(keys.begin(), {1, 1, 0, keys.size() / 4});
  add(GEO_KEY_DIRECTORY, SHORT, keys);
  char text[32];
  // The text runs from the buffer's start to the end that to_chars reports; 32 bytes exceed any
  // float's shortest form.
  add_text(GDAL_NODATA, std::string(text, std::to_chars(text, text + sizeof text, nodata).ptr));
  // Placement comes last, since the directory's size depends on the number of entries.
  place_values();
}

bool GeoTiffLayout::needs_bigtiff(const RasterGrid& grid, float nodata, int epsg) {
  // Builds the classic layout only to measure it; its 32-bit offsets cannot reach beyond 4 GiB.
  return GeoTiffLayout(grid, nodata, epsg, false).file_size() > kClassicLimit;
}

void GeoTiffLayout::add(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values) {
  std::string bytes(values.size() * type_size(type), '\0');
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  for (size_t i = 0; i < values.size(); i++)
    put_integer(out + i * type_size(type), type, values[i]);
  entries_.push_back({tag, type, values.size(), bytes, NOT_STRIPS, 0});
}

void GeoTiffLayout::add_doubles(uint16_t tag, const std::vector<double>& values) {
  std::string bytes(values.size() * 8, '\0');
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  for (size_t i = 0; i < values.size(); i++) put_le_double(out + 8 * i, values[i]);
  entries_.push_back({tag, DOUBLE, values.size(), bytes, NOT_STRIPS, 0});
}

void GeoTiffLayout::add_text(uint16_t tag, const std::string& text) {
  entries_.push_back({tag, ASCII, text.size() + 1, text + '\0', NOT_STRIPS, 0});
}

void GeoTiffLayout::add_strip_array(uint16_t tag, StripArray which) {
  entries_.push_back({tag, LONG, strips_, std::string(), which, 0});
}

uint64_t GeoTiffLayout::value_bytes(const Entry& entry) const {
  return entry.count * type_size(entry.type);
}

void GeoTiffLayout::place_values() {
  const uint64_t header = big_ ? 16 : 8;
  const uint64_t inline_bytes = big_ ? 8 : 4;
  // Classic: 2-byte entry count, 12-byte entries, 4-byte next offset; BigTIFF: 8, 20, 8. The 15
  // entries give 8 + 186 = 194 bytes classic.
  const uint64_t directory = big_ ? 8 + 20 * entries_.size() + 8 : 2 + 12 * entries_.size() + 4;
  uint64_t offset = header + directory;
  for (Entry& entry : entries_) {
    // Values that fit in the entry's own field stay there and keep value_offset 0, which
    // write_header reads as the inline mark; the 24-byte pixel scale always moves out.
    if (value_bytes(entry) <= inline_bytes) continue;
    entry.value_offset = align(offset, 8);
    offset = entry.value_offset + value_bytes(entry);
  }
  data_offset_ = align(offset, 16);
  file_size_ = data_offset_ + row_bytes_ * static_cast<uint64_t>(grid_.nrows);
}

void GeoTiffLayout::write_values(const Entry& entry, unsigned char* out) const {
  if (entry.strips == NOT_STRIPS) {
    memcpy(out, entry.bytes.data(), entry.bytes.size());
    return;
  }
  // Strips follow each other without gaps, so only the last may be shorter: with 100 rows in
  // strips of 16, strip 6 counts min(100, 112) - 96 = 4 rows.
  const uint64_t strip_bytes = rows_per_strip_ * row_bytes_;
  const uint64_t size = type_size(entry.type);
  const uint64_t rows = static_cast<uint64_t>(grid_.nrows);
  for (uint64_t k = 0; k < strips_; k++) {
    const uint64_t value =
        entry.strips == STRIP_OFFSETS
            ? data_offset_ + k * strip_bytes
            : (std::min(rows, (k + 1) * rows_per_strip_) - k * rows_per_strip_) * row_bytes_;
    put_integer(out + k * size, entry.type, value);
  }
}

void GeoTiffLayout::write_header(unsigned char* file) const {
  // Zeroing leaves padding, unused inline bytes and the next-directory offset at 0.
  memset(file, 0, data_offset_);
  file[0] = 'I';
  file[1] = 'I';
  unsigned char* p;
  if (big_) {
    // BigTIFF: version 43, 8-byte offsets, two zero bytes, then the first directory at 16.
    put_le16(file + 2, 43);
    put_le16(file + 4, 8);  // bytes per offset
    put_le64(file + 8, 16);
    p = file + 16;
    put_le64(p, entries_.size());
    p += 8;
  } else {
    put_le16(file + 2, 42);
    put_le32(file + 4, 8);
    p = file + 8;
    put_le16(p, static_cast<uint16_t>(entries_.size()));
    p += 2;
  }
  for (const Entry& entry : entries_) {
    put_le16(p, entry.tag);
    put_le16(p + 2, entry.type);
    // The value field follows tag, type and count: 2 + 2 + 4 bytes classic, 2 + 2 + 8 BigTIFF.
    unsigned char* value = p + (big_ ? 12 : 8);
    if (big_) {
      put_le64(p + 4, entry.count);
    } else {
      put_le32(p + 4, static_cast<uint32_t>(entry.count));
    }
    if (entry.value_offset == 0) {
      write_values(entry, value);
    } else {
      put_integer(value, big_ ? LONG8 : LONG, entry.value_offset);
      write_values(entry, file + entry.value_offset);
    }
    p += big_ ? 20 : 12;
  }
  // The next directory's offset stays 0: there is none.
}
