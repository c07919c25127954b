#include "raster_cells.h"

RasterCells::RasterCells(unsigned char* data, const RasterGrid& grid, float nodata)
    : data_(data), nrows_(grid.nrows), row_bytes_(static_cast<uint64_t>(grid.ncols) * kCellBytes) {
  put_le_float(nodata_bytes_, nodata);
}

// One row is filled cell by cell, the others are copies of it.
void RasterCells::fill_nodata() {
  for (uint64_t offset = 0; offset < row_bytes_; offset += kCellBytes) {
    std::memcpy(data_ + offset, nodata_bytes_, kCellBytes);
  }
  for (int64_t row = 1; row < nrows_; row++) {
    std::memcpy(data_ + static_cast<uint64_t>(row) * row_bytes_, data_, row_bytes_);
  }
}
