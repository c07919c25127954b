// The raster options and the creation of a raster writer.
#ifndef TRILACE_RASTER_OPTIONS_H
#define TRILACE_RASTER_OPTIONS_H

#include <cstdint>
#include <memory>
#include <string>

#include "output_format.h"
#include "smwriter.h"

struct RasterOptions {
  double step = 0;  // 0: derived from the point density
  bool has_extent = false;
  double extent[4] = {};  // xmin ymin xmax ymax
  float nodata = -9999.0f;
  int epsg = 0;  // 0: no coordinate system
};

// Plans the grid over the input's box (true coordinates) or the given extent,
// deriving the step from `points` when none was given, and creates and opens
// the writer (`format` TIF or ASC) on `file`, named `output` in messages
// (both null: standard output), its temporary files in `temp_directory`
// (see temporary_directory in temporary_file.h). `verbose` prints the grid. An extent that
// misses the box gets one "WARNING: " line. A grid that cannot be made or an
// output that cannot be created ends the run with one "ERROR: " line and
// status 1 (a Failure).
std::unique_ptr<SMwriter> create_raster_writer(OutputFormat format, const char* output,
                                               const char* file,
                                               const std::string& temp_directory,
                                               const RasterOptions& options,
                                               const double box_min[2], const double box_max[2],
                                               int64_t points, bool verbose);

#endif
