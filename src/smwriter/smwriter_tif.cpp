#include "smwriter_tif.h"

SMwriter_tif::SMwriter_tif(const RasterGrid& grid, float nodata, int epsg, const std::string& path)
    : SMwriter_raster(grid, nodata, path),
      layout_(grid, nodata, epsg, GeoTiffLayout::needs_bigtiff(grid, nodata, epsg)) {}

void SMwriter_tif::open() {
  std::string error;
  const bool created = path_.empty() ? file_.create_temporary(directory_for_temporary(path_), error)
                                     : file_.create(path_, error);
  if (!created || !file_.reserve_and_map(layout_.file_size(), error)) fail(error);
  layout_.write_header(file_.data());
  start_cells(file_.data() + layout_.data_offset());
}

void SMwriter_tif::finish() {
  if (path_.empty()) {
    write_checked(stdout, file_.data(), file_.size());
    if (fflush(stdout) != 0) fail("ERROR: cannot write the raster to standard output");
  }
  std::string error;
  if (!file_.close(error)) fail(error);
}
