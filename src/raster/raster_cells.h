// A view of a raster's cells as stored in the files: little-endian float32,
// row after row, the northern row first. The storage belongs to the caller
// (a mapped file); the view addresses cells by column and by row counted
// from the south, as the grid does.
#ifndef TRILACE_RASTER_CELLS_H
#define TRILACE_RASTER_CELLS_H

#include <cstdint>
#include <cstring>

#include "byteorder.h"
#include "raster_grid.h"

class RasterCells {
 public:
  static constexpr int kCellBytes = 4;

  RasterCells() = default;
  RasterCells(unsigned char* data, const RasterGrid& grid, float nodata);

  // Sets every cell to the nodata value.
  void fill_nodata();
  void set(int64_t column, int64_t row, float value) { put_le_float(at(column, row), value); }
  float get(int64_t column, int64_t row) const { return get_le_float(at(column, row)); }
  // True when the cell holds exactly the nodata value's bits.
  bool holds_nodata(int64_t column, int64_t row) const {
    return std::memcmp(at(column, row), nodata_bytes_, kCellBytes) == 0;
  }
  // The cells of one file row (0 = the northern one).
  const unsigned char* file_row(int64_t file_row) const {
    return data_ + static_cast<uint64_t>(file_row) * row_bytes_;
  }

 private:
  unsigned char* at(int64_t column, int64_t row) const {
    return data_ + static_cast<uint64_t>(nrows_ - 1 - row) * row_bytes_ +
           static_cast<uint64_t>(column) * kCellBytes;
  }

  unsigned char* data_ = nullptr;
  int64_t nrows_ = 0;
  uint64_t row_bytes_ = 0;
  unsigned char nodata_bytes_[kCellBytes] = {};
};

#endif
