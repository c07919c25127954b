// The outputs, one row each: the flag that asks for it, the extension that
// names it, how its file is opened, and the writer made on it. The first
// row that applies is chosen, in table order: a row applies when its flag
// was given or when the output's name names it. A name names the format of
// its last extension, in any case ("dem.TIF", "coast.offshore.tif"); only
// when that extension names none does the first row whose extension the
// name contains count (".sma" in "tin.sma.bak").
#ifndef TRILACE_OUTPUTS_H
#define TRILACE_OUTPUTS_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "output_format.h"
#include "raster_options.h"
#include "smwriter.h"
#include "spreader.h"
#include "staged_output.h"

struct OutputRow {
  OutputFormat format;
  const char* flag;       // "-osma"
  const char* extension;  // ".sma", with its dot
  const char* alias;      // another last extension that names it, or null
  const char* mode;       // fopen mode of a mesh file; null: a raster, which opens its own
  bool temporary;         // the writer keeps temporary files, which -temp places
  // A mesh writer on `file`, its temporary files in `temp_directory` (see
  // temporary_file.h), writing text where the format has both and `ascii`.
  std::unique_ptr<SMwriter> (*open)(FILE* file, const std::string& temp_directory, bool ascii);
};

// The rows, in the order in which they are chosen.
const OutputRow* output_rows(std::size_t* count);

// The row whose flag is `arg`, or null.
const OutputRow* output_row_flagged(const char* arg);

// The chosen row for the flags given (bit r: row r's flag) and the output
// name (null: standard output, named by nothing); null when none applies.
const OutputRow* chosen_output(unsigned flags, const char* output);

// "-osma (.sma), -osmb (.smb), ...", for messages.
const char* output_list();

// Creates the writer of `row` (null: one that writes nothing, after saying
// "producing no output.") on standard output or on the file `staged` says
// to write, named `output` in messages; the writer's temporary files go to
// `temp_directory` (see temporary_file.h); `ascii` asks a PLY writer for
// text. A mesh file that cannot be opened ends the run with one ERROR line.
std::unique_ptr<SMwriter> create_writer(const OutputRow* row, const char* output,
                                        const StagedOutput& staged, const SPreader& reader,
                                        const RasterOptions& raster,
                                        const std::string& temp_directory, bool ascii,
                                        bool verbose);

#endif
