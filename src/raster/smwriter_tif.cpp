/*
 * Writes a GeoTIFF whose whole file is laid out in a mapped region. open maps either the output
 * itself or a temporary file, writes the TIFF header and hands the cell area to the base class.
 * For a temporary, finish copies the mapped bytes to standard output or the special file.
 */
#include "smwriter_tif.h"

#include <sys/stat.h>

SMwriter_tif::SMwriter_tif(const RasterGrid& grid, float nodata, int epsg, const std::string& path,
                           const std::string& temp_directory)
    : SMwriter_raster(grid, nodata, path),
      layout_(grid, nodata, epsg, GeoTiffLayout::needs_bigtiff(grid, nodata, epsg)),
      temp_directory_(temp_directory) {}

namespace {

bool is_special_file(const std::string& path) {
  struct stat status;
  // A path that does not exist yet is not special, so it is created and mapped directly.
  return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

void SMwriter_tif::open() {
  if (path_.empty()) {
    copy_to_ = stdout;
  } else if (is_special_file(path_)) {
    copy_to_ = fopen(path_.c_str(), "wb");
    if (copy_to_ == nullptr) fail_to_open();
  }
  std::string error;
  if (copy_to_ != nullptr) {
    if (!file_.create_temporary(temp_directory_, error)) fail_output(error.c_str());
  } else if (!file_.create(path_, error)) {
    fail_to_open();
  }
  if (!file_.reserve_and_map(layout_.file_size(), error)) fail_output(error.c_str());
  layout_.write_header(file_.data());
  start_cells(file_.data() + layout_.data_offset());
}

void SMwriter_tif::finish() {
  if (copy_to_ != nullptr) {
    // Copies the whole mapped file, header and cells, in one write.
    write_bytes(copy_to_, file_.data(), file_.size());
    close_stream(copy_to_);
  }
  std::string error;
  if (!file_.close(error)) fail_output(error.c_str());
}
