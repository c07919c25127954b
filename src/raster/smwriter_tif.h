// Rasterizes the mesh into a GeoTIFF (see geotiff_layout.h). A regular output
// file is created at its full size and mapped, and the cells are written in
// place; for standard output, or an output that is no regular file (a pipe,
// a device), the file is a temporary one (in the run's temporary
// directory), copied out at close.
#ifndef TRILACE_SMWRITER_TIF_H
#define TRILACE_SMWRITER_TIF_H

#include "geotiff_layout.h"
#include "mapped_file.h"
#include "smwriter_raster.h"

class SMwriter_tif : public SMwriter_raster {
 public:
  // `path` empty: standard output. `epsg` 0: no coordinate system.
  // `temp_directory`: see temporary_directory (temporary_file.h).
  SMwriter_tif(const RasterGrid& grid, float nodata, int epsg, const std::string& path,
               const std::string& temp_directory = "");
  void open();

 private:
  void finish() override;

  GeoTiffLayout layout_;
  MappedFile file_;
  const std::string temp_directory_;
  FILE* copy_to_ = nullptr;  // where a temporary file goes at close
};

#endif
