/*
 * Plans the raster for a run and builds its writer. create_raster_writer takes the given cell size
 * or derives one from the density, and plans the grid over the extent or the data box. It then
 * warns if the extent misses the data, optionally prints the grid, and builds and opens a GeoTIFF
 * or ASCII writer. A grid that cannot be planned throws a Failure carrying raster_grid's error
 * text.
 */
#include "raster_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failure.h"
#include "raster_grid.h"
#include "smwriter_asc.h"
#include "smwriter_tif.h"

namespace {

std::string shortest(double value) {
  char text[32];
  // to_chars without a format writes the shortest text that reads back as the same double, and 32
  // characters holds any of them.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The raster would hold nodata alone: worth a word, as the run succeeds.
void warn_extent_off_the_data(const double extent[4], const double box_min[2],
                              const double box_max[2]) {
  // Closed intervals on both axes, so an extent that only touches the box at an edge or a corner
  // still meets it.
  if (extent[0] <= box_max[0] && box_min[0] <= extent[2] && extent[1] <= box_max[1] &&
      box_min[1] <= extent[3]) {
    return;
  }
  fprintf(stderr,
          "WARNING: -extent %s %s %s %s does not meet the input's bounding box %g %g %g %g; the "
          "raster holds nodata alone\n",
          shortest(extent[0]).c_str(), shortest(extent[1]).c_str(), shortest(extent[2]).c_str(),
          shortest(extent[3]).c_str(), box_min[0], box_min[1], box_max[0], box_max[1]);
}

template <typename Writer>
std::unique_ptr<SMwriter> open_raster(std::unique_ptr<Writer> writer, const char* output) {
  writer->set_output_path(output);
  writer->open();
  // set_output_path must precede open so that open's failures name the output; the pointer
  // converts to the base type on return.
  return writer;
}

}  // namespace

std::unique_ptr<SMwriter> create_raster_writer(OutputFormat format, const char* output,
                                               const char* file, const std::string& temp_directory,
                                               const RasterOptions& options,
                                               const double box_min[2], const double box_max[2],
                                               int64_t points, bool verbose) {
  double step = options.step;
  // A step of 0 means derive it; the verbose line tests options.step, not step, to say where the
  // size came from.
  if (step == 0) {
    step = step_for_density(box_min, box_max, points);
    if (step == 0) {
      throw Failure(
          "ERROR: cannot derive the raster's cell size from the input (no point count or an "
          "empty box); give it with -step.");
    }
  }
  RasterGrid grid;
  std::string error;
  // A given extent wins; the data box then serves only the warning.
  const bool planned = options.has_extent ? grid_from_extent(options.extent, step, grid, error)
                                          : grid_from_box(box_min, box_max, step, grid, error);
  if (!planned) throw Failure(error);
  // The warning follows planning, so a grid error is never preceded by a warning.
  if (options.has_extent) warn_extent_off_the_data(options.extent, box_min, box_max);
  if (verbose) {
    fprintf(stderr, "raster: cell size %s%s, %lld x %lld cells, lower-left corner %s %s\n",
            shortest(grid.step).c_str(), options.step == 0 ? " (from the point density)" : "",
            static_cast<long long>(grid.ncols), static_cast<long long>(grid.nrows),
            shortest(grid.x0).c_str(), shortest(grid.y0).c_str());
  }
  // A null file becomes an empty path, which both writers treat as standard output.
  const std::string path = file != nullptr ? file : "";
  if (format == OutputFormat::TIF) {
    return open_raster(std::make_unique<SMwriter_tif>(grid, options.nodata, options.epsg, path,
                                                      temp_directory),
                       output);
  }
  return open_raster(std::make_unique<SMwriter_asc>(grid, options.nodata, path, temp_directory),
                     output);
}
