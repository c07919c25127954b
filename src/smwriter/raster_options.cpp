/*
 * Parses the raster options from the command line, and later turns them into an opened GeoTIFF or
 * ASCII grid writer. Any bad value ends the run with one ERROR line. create_raster_writer settles
 * the cell size, plans the grid from the extent or the input's box, and warns when the extent
 * misses the data before it creates the writer.
 */
#include "raster_options.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "raster_grid.h"
#include "smwriter_asc.h"
#include "smwriter_tif.h"

namespace {

[[noreturn]] void misuse(const char* message, const char* value) {
  fprintf(stderr, "ERROR: %s, not '%s'.\n", message, value != nullptr ? value : "");
  exit(1);
}

// The whole of `text` as a finite number.
bool parse_number(const char* text, double& value) {
  // The whole text must be consumed and the result finite: "12abc", an overflowing "1e999"
  // (ERANGE), "nan" and "inf" are all refused.
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = strtod(text, &end);
  return *end == '\0' && errno == 0 && std::isfinite(value);
}

std::string shortest(double value) {
  char text[32];
  // std::to_chars without a format writes the shortest round-trip text, at most 24 characters for
  // a double, so 32 bytes suffice.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

const char* value_after(int argc, char** argv, int& i) {
  // i advances only when a value follows, so a missing value reaches parse_number as null and is
  // refused.
  return i + 1 < argc ? argv[++i] : nullptr;
}

void parse_extent(int argc, char** argv, int& i, RasterOptions& options) {
  const char* kMessage =
      "-extent needs four numbers xmin ymin xmax ymax with xmin < xmax and ymin < ymax";
  for (double& value : options.extent) {
    const char* text = value_after(argc, argv, i);
    if (!parse_number(text, value)) misuse(kMessage, text);
  }
  if (!(options.extent[0] < options.extent[2] && options.extent[1] < options.extent[3])) {
    // i now rests on the fourth value, so the four texts are argv[i - 3] to argv[i]. "-extent 10 0
    // 5 3" fails here because xmin 10 is not below xmax 5.
    const std::string given =
        std::string(argv[i - 3]) + " " + argv[i - 2] + " " + argv[i - 1] + " " + argv[i];
    misuse(kMessage, given.c_str());
  }
  options.has_extent = true;
}

}  // namespace

bool parse_raster_option(int argc, char** argv, int& i, RasterOptions& options) {
  const char* arg = argv[i];
  double value;
  if (strcmp(arg, "-otif") == 0) {
    options.want_tif = true;
  } else if (strcmp(arg, "-oasc") == 0) {
    options.want_asc = true;
  } else if (strcmp(arg, "-step") == 0) {
    const char* text = value_after(argc, argv, i);
    // Written as !(value > 0), so zero and negative steps are refused.
    if (!parse_number(text, value) || !(value > 0))
      misuse("-step needs a positive cell size", text);
    options.step = value;
  } else if (strcmp(arg, "-extent") == 0) {
    parse_extent(argc, argv, i, options);
  } else if (strcmp(arg, "-nodata") == 0) {
    const char* text = value_after(argc, argv, i);
    // The value is narrowed to float below, so it must lie within the float range.
    if (!parse_number(text, value) || std::fabs(value) > FLT_MAX) {
      misuse("-nodata needs a finite number within the float range", text);
    }
    options.nodata = static_cast<float>(value);
  } else if (strcmp(arg, "-epsg") == 0) {
    const char* text = value_after(argc, argv, i);
    if (!parse_number(text, value) || value != std::floor(value) || value < 1 || value > 32766) {
      misuse("-epsg needs a whole EPSG code from 1 to 32766", text);
    }
    options.epsg = static_cast<int>(value);
  } else {
    return false;
  }
  // -otif and -oasc only choose a format; the first of the other raster options given is
  // remembered.
  const bool format_flag = arg[1] == 'o';
  if (!format_flag && options.first_value_option == nullptr) options.first_value_option = arg;
  return true;
}

namespace {

// The raster would hold nodata alone: worth a word, as the run succeeds.
void warn_extent_off_the_data(const double extent[4], const double box_min[2],
                              const double box_max[2]) {
  // The extent and the box are treated as closed intervals on each axis, so an extent that only
  // touches the box on an edge still counts as meeting it.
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
  return writer;
}

}  // namespace

std::unique_ptr<SMwriter> create_raster_writer(OutputFormat format, const char* output,
                                               const char* file, const RasterOptions& options,
                                               const double box_min[2], const double box_max[2],
                                               int64_t points, bool verbose) {
  double step = options.step;
  if (step == 0) {
    step = step_for_density(box_min, box_max, points);
    // A derived step of 0 means the density gave none, as with no points or an empty box.
    if (step == 0) {
      fprintf(stderr,
              "ERROR: cannot derive the raster's cell size from the input (no point count or an "
              "empty box); give it with -step.\n");
      exit(1);
    }
  }
  RasterGrid grid;
  std::string error;
  const bool planned = options.has_extent ? grid_from_extent(options.extent, step, grid, error)
                                          : grid_from_box(box_min, box_max, step, grid, error);
  if (!planned) {
    fprintf(stderr, "%s\n", error.c_str());
    exit(1);
  }
  if (options.has_extent) warn_extent_off_the_data(options.extent, box_min, box_max);
  if (verbose) {
    fprintf(stderr, "raster: cell size %s%s, %lld x %lld cells, lower-left corner %s %s\n",
            shortest(grid.step).c_str(), options.step == 0 ? " (from the point density)" : "",
            static_cast<long long>(grid.ncols), static_cast<long long>(grid.nrows),
            shortest(grid.x0).c_str(), shortest(grid.y0).c_str());
  }
  // A null file is passed on as an empty path. Any format other than TIF gets the ASCII grid
  // writer.
  const std::string path = file != nullptr ? file : "";
  if (format == OutputFormat::TIF) {
    return open_raster(std::make_unique<SMwriter_tif>(grid, options.nodata, options.epsg, path),
                       output);
  }
  return open_raster(std::make_unique<SMwriter_asc>(grid, options.nodata, path), output);
}
