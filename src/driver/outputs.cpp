/*
 * Holds the table of output formats and picks one for a run. Each row joins a format's flag,
 * extension and fopen mode with a function that builds its writer. chosen_output matches the flags
 * by bit position and the output name by extension. create_writer then either hands a raster row
 * to create_raster_writer or opens a mesh file and puts the row's writer on it.
 */
#include "outputs.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "lasutility.h"
#include "smwriter_off.h"
#include "smwriter_ply.h"
#include "smwriter_sma.h"
#include "smwriter_smb.h"
#include "smwriter_vtk.h"

namespace {

// Streaming formats use only the file; the temporary directory and ascii arguments are there to
// fit the shared signature.
template <typename Writer>
std::unique_ptr<SMwriter> open_streaming(FILE* file, const std::string&, bool) {
  auto writer = std::make_unique<Writer>();
  writer->open(file);
  return writer;
}

// Indexed formats also get the temporary directory, where their temporary files go.
template <typename Writer>
std::unique_ptr<SMwriter> open_indexed(FILE* file, const std::string& temp_directory, bool) {
  auto writer = std::make_unique<Writer>();
  writer->open(file, temp_directory);
  return writer;
}

std::unique_ptr<SMwriter> open_ply(FILE* file, const std::string& temp_directory, bool ascii) {
  auto writer = std::make_unique<SMwriter_ply>(ascii);
  writer->open(file, temp_directory);
  return writer;
}

// Row order is choice order, and row r answers to bit r of the flags passed to chosen_output;
// raster rows have no mode and no open function because their writer opens its own file.
const OutputRow kRows[] = {
    {OutputFormat::SMA, "-osma", ".sma", nullptr, "w", false, open_streaming<SMwriter_sma>},
    {OutputFormat::SMB, "-osmb", ".smb", nullptr, "wb", false, open_streaming<SMwriter_smb>},
    {OutputFormat::OFF, "-ooff", ".off", nullptr, "w", true, open_indexed<SMwriter_off>},
    {OutputFormat::VTK, "-ovtk", ".vtk", nullptr, "w", true, open_indexed<SMwriter_vtk>},
    {OutputFormat::TIF, "-otif", ".tif", ".tiff", nullptr, true, nullptr},
    {OutputFormat::ASC, "-oasc", ".asc", nullptr, nullptr, true, nullptr},
    {OutputFormat::PLY, "-oply", ".ply", nullptr, "wb", true, open_ply},
};

bool is_extension(const char* dot, const char* extension) {
  return extension != nullptr && strcasecmp(dot, extension) == 0;
}

// The row `name` (the file's own name) names, or null.
const OutputRow* row_named_by(const char* name) {
  // The last extension is compared, ignoring case, with each row's extension and alias, so
  // "dem.TIF" gives the TIF row.
  if (const char* dot = strrchr(name, '.')) {
    for (const OutputRow& row : kRows) {
      if (is_extension(dot, row.extension) || is_extension(dot, row.alias)) return &row;
    }
  }
  // This fallback also serves names without a dot: it takes the first row whose extension appears
  // anywhere in the name, matched with case, such as ".sma" in "tin.sma.bak".
  for (const OutputRow& row : kRows) {
    if (strstr(name, row.extension) != nullptr) return &row;
  }
  return nullptr;
}

// The box the writer covers, in true coordinates.
void true_box(const SPreader& reader, double box_min[2], double box_max[2]) {
  for (int i = 0; i < 2; i++) {
    // Without an offset the float box is used as it is.
    const double offset = reader.offset_d ? reader.offset_d[i] : 0.0;
    box_min[i] = reader.bb_min_f[i] + offset;
    box_max[i] = reader.bb_max_f[i] + offset;
  }
}

}  // namespace

const OutputRow* output_rows(std::size_t* count) {
  *count = std::size(kRows);
  return kRows;
}

const OutputRow* output_row_flagged(const char* arg) {
  for (const OutputRow& row : kRows) {
    if (strcmp(arg, row.flag) == 0) return &row;
  }
  return nullptr;
}

const OutputRow* chosen_output(unsigned flags, const char* output) {
  const OutputRow* named = output ? row_named_by(last_path_component(output)) : nullptr;
  for (size_t r = 0; r < std::size(kRows); r++) {
    // A flag and a name can point at different rows; the row earlier in the table wins, so -osma
    // with "dem.tif" gives the SMA row.
    if ((flags & (1u << r)) != 0 || named == &kRows[r]) return &kRows[r];
  }
  return nullptr;
}

const char* output_list() {
  return "-osma (.sma), -osmb (.smb), -ooff (.off), -ovtk (.vtk), -otif (.tif), -oasc (.asc), "
         "-oply (.ply)";
}

std::unique_ptr<SMwriter> create_writer(const OutputRow* row, const char* output,
                                        const StagedOutput& staged, const SPreader& reader,
                                        const RasterOptions& raster,
                                        const std::string& temp_directory, bool ascii,
                                        bool verbose) {
  if (row == nullptr) {
    fprintf(stderr, "producing no output.\n");
    return std::make_unique<SMwriter_nil>();
  }
  // A raster row gets the points' box in true coordinates and the point count, and opens the
  // staged file itself.
  if (row->mode == nullptr) {
    double box_min[2], box_max[2];
    true_box(reader, box_min, box_max);
    return create_raster_writer(row->format, output, staged.file(), temp_directory, raster,
                                box_min, box_max, reader.npoints, verbose);
  }
  // With no output name the writer goes to standard output and no path is set.
  if (!output) return row->open(stdout, temp_directory, ascii);
  FILE* file = LASfopen(staged.file(), row->mode);
  if (!file) fail_run(1, "ERROR: cannot open file '%s' for write.", output);
  std::unique_ptr<SMwriter> writer = row->open(file, temp_directory, ascii);
  writer->set_output_path(output);
  return writer;
}
