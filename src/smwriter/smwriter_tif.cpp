/*
 * Writes the raster into a memory-mapped file sized by the layout: open writes the header and
 * hands the cell area to start_cells, and finish releases the mapping. Output to standard output
 * or to an existing non-regular file goes into a mapped temporary file whose bytes finish copies
 * out; any other path is mapped directly.
 */
#include "smwriter_tif.h"

#include <sys/stat.h>

SMwriter_tif::SMwriter_tif(const RasterGrid& grid, float nodata, int epsg, const std::string& path)
    : SMwriter_raster(grid, nodata, path),
      layout_(grid, nodata, epsg, GeoTiffLayout::needs_bigtiff(grid, nodata, epsg)) {}

namespace {

bool is_special_file(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

void SMwriter_tif::open() {
  if (path_.empty()) {
    copy_to_ = stdout;
  } else if (is_special_file(path_)) {
    copy_to_ = fopen(path_.c_str(), "wb");
    if (copy_to_ == nullptr) fail("ERROR: cannot open file '" + path_ + "' for write.");
  }
  std::string error;
  const bool created = copy_to_ != nullptr
                           ? file_.create_temporary(directory_for_temporary(""), error)
                           : file_.create(path_, error);
  if (!created || !file_.reserve_and_map(layout_.file_size(), error)) fail(error);
  layout_.write_header(file_.data());
  start_cells(file_.data() + layout_.data_offset());
}

void SMwriter_tif::finish() {
  if (copy_to_ != nullptr) {
    write_checked(copy_to_, file_.data(), file_.size());
    const bool flushed = fflush(copy_to_) == 0;
    // Standard output is flushed but never closed here.
    const bool closed = copy_to_ == stdout || fclose(copy_to_) == 0;
    copy_to_ = nullptr;
    if (!flushed || !closed) fail("ERROR: cannot write the raster");
  }
  std::string error;
  if (!file_.close(error)) fail(error);
}
