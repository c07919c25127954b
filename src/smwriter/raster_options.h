// The command line's raster options and the choice of a raster writer.
// The raster outputs come after the four mesh outputs: GeoTIFF when -otif is
// given or the output name contains ".tif", else ESRI ASCII grid when -oasc
// is given or the name contains ".asc".
#ifndef TRILACE_RASTER_OPTIONS_H
#define TRILACE_RASTER_OPTIONS_H

#include <cstdint>
#include <memory>

#include "smwriter.h"

struct RasterOptions {
  bool want_tif = false;
  bool want_asc = false;
  double step = 0;  // 0: derived from the point density
  bool has_extent = false;
  double extent[4] = {};  // xmin ymin xmax ymax
  float nodata = -9999.0f;
  int epsg = 0;  // 0: no coordinate system
};

// When argv[i] is a raster option, takes it and its values (advancing i past
// them) and returns true. A bad or missing value prints one "ERROR: " line
// and exits with status 1.
bool parse_raster_option(int argc, char** argv, int& i, RasterOptions& options);

enum class RasterFormat { NONE, TIF, ASC };

// `output` may be null (standard output).
RasterFormat chosen_raster_format(const RasterOptions& options, const char* output);

// Plans the grid over the input's box (true coordinates) or the given extent,
// deriving the step from `points` when none was given, and creates and opens
// the writer (to standard output when `output` is null). `verbose` prints
// the grid. A grid that cannot be made or an output that cannot be created
// prints one "ERROR: " line and exits with status 1, leaving no file.
std::unique_ptr<SMwriter> create_raster_writer(RasterFormat format, const char* output,
                                               const RasterOptions& options,
                                               const double box_min[2], const double box_max[2],
                                               int64_t points, bool verbose);

#endif
