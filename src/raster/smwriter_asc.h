// Rasterizes the mesh into an ESRI ASCII grid: the header lines ncols,
// nrows, xllcorner, yllcorner, cellsize and NODATA_value, then one line per
// row, the northern row first, values separated by blanks. The cells are
// gathered in a temporary binary raster (a temporary file in the run's
// temporary directory, mapped) and printed at close; every value, the nodata value included, is
// the shortest text that reads back as the same float, and the corner and
// cell size the shortest that read back as the same double.
#ifndef TRILACE_SMWRITER_ASC_H
#define TRILACE_SMWRITER_ASC_H

#include <cstdio>

#include "mapped_file.h"
#include "smwriter_raster.h"

class SMwriter_asc : public SMwriter_raster {
 public:
  // `path` empty: standard output. `temp_directory`: see
  // temporary_directory (temporary_file.h).
  SMwriter_asc(const RasterGrid& grid, float nodata, const std::string& path,
               const std::string& temp_directory = "");
  void open();

 private:
  void finish() override;
  void write_header();
  void write_rows();

  FILE* file_ = nullptr;
  MappedFile raster_;
  const std::string temp_directory_;
};

#endif
