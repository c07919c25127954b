/*
 * Writes an ESRI ASCII grid. open maps a temporary file as the cell storage and hands it to the
 * shared raster base, where triangles fill it. finish then prints the header and every row as
 * text, releases the temporary file and closes the stream.
 */
#include "smwriter_asc.h"

#include <charconv>
#include <cstring>

namespace {

// The longest shortest-form float is 15 characters ("-1.17549435e-38").
constexpr size_t kValueRoom = 16;
// The row text is staged in this stack buffer and flushed when it is nearly full.
constexpr size_t kBufferBytes = 1 << 16;

}  // namespace

SMwriter_asc::SMwriter_asc(const RasterGrid& grid, float nodata, const std::string& path,
                           const std::string& temp_directory)
    : SMwriter_raster(grid, nodata, path), temp_directory_(temp_directory) {}

void SMwriter_asc::open() {
  file_ = path_.empty() ? stdout : fopen(path_.c_str(), "w");
  if (file_ == nullptr) fail_to_open();
  std::string error;
  if (!raster_.create_temporary(temp_directory_, error) ||
      !raster_.reserve_and_map(static_cast<uint64_t>(grid_.cells()) * RasterCells::kCellBytes,
                               error)) {
    fail_output(error.c_str());
  }
  start_cells(raster_.data());
}

void SMwriter_asc::write_header() {
  char line[64];
  const auto put = [&](const char* keyword, auto value) {
    // The keyword is left-aligned in 13 columns plus a blank, so the values line up.
    char* p = line + snprintf(line, sizeof line, "%-13s ", keyword);
    p = std::to_chars(p, line + sizeof line - 1, value).ptr;
    *p++ = '\n';
    write_bytes(file_, line, static_cast<size_t>(p - line));
  };
  put("ncols", grid_.ncols);
  put("nrows", grid_.nrows);
  put("xllcorner", grid_.x0);
  put("yllcorner", grid_.y0);
  put("cellsize", grid_.step);
  put("NODATA_value", nodata_);
}

void SMwriter_asc::write_rows() {
  char buffer[kBufferBytes];
  char* p = buffer;
  for (int64_t row = 0; row < grid_.nrows; row++) {
    const unsigned char* cell = cells_.file_row(row);
    for (int64_t column = 0; column < grid_.ncols; column++, cell += RasterCells::kCellBytes) {
      // Flushing while fewer than kValueRoom + 1 bytes remain leaves room for the blank, the
      // longest value and a row's newline.
      if (static_cast<size_t>(buffer + sizeof buffer - p) < kValueRoom + 1) {
        write_bytes(file_, buffer, static_cast<size_t>(p - buffer));
        p = buffer;
      }
      // Blanks only between values: no trailing blank on a row.
      if (column != 0) *p++ = ' ';
      p = std::to_chars(p, buffer + sizeof buffer, get_le_float(cell)).ptr;
    }
    *p++ = '\n';
  }
  write_bytes(file_, buffer, static_cast<size_t>(p - buffer));
}

void SMwriter_asc::finish() {
  write_header();
  write_rows();
  std::string error;
  // The temporary raster is released before the output stream is closed.
  if (!raster_.close(error)) fail_output(error.c_str());
  close_stream(file_);
}
