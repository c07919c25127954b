// What a LAS input changes in a run: its options are refused for any other
// input, its coordinate system reaches the raster (the EPSG code into a
// GeoTIFF unless -epsg was given, the WKT into a .prj file beside an ESRI
// ASCII grid), and with -finalize the points frame themselves, the header's
// box dropped.
#ifndef TRILACE_LAS_INPUT_H
#define TRILACE_LAS_INPUT_H

#include <memory>
#include <string>

#include "command_line.h"
#include "outputs.h"
#include "spreader.h"
#include "staged_output.h"

// Applies the LAS inputs (`reader`, or those among several inputs) to
// `options`, and returns the WKT to write beside the output (empty: none).
// A LAS option without any LAS input prints one ERROR line and ends the run
// with status 1.
std::string apply_las_input(SPreader& reader, Options& options, const OutputRow* output);

// The .prj file beside an ESRI ASCII grid ("dem.asc" -> "dem.prj"),
// written under a temporary name like the grid and committed with it.
struct StagedPrj {
  std::string name;  // outlives the staged file, which keeps a pointer to it
  std::unique_ptr<StagedOutput> file;
};

// For an ESRI ASCII grid named `output` and a WKT: the staged .prj file
// holding the WKT; null when there is nothing to write. A file that cannot
// be written ends the run with one ERROR line (a Failure).
std::unique_ptr<StagedPrj> stage_prj(const OutputRow* output_row, const char* output,
                                     const std::string& wkt);

#endif
