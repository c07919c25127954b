// The command line: one table of options, each row naming the option, the
// words it takes and what it does with them, walked once over argv.
//
// Help wins over everything: `-h` or `-help` anywhere, even as the value of
// another option (an output named "-h"), prints the banner, the usage line
// and the option table, and exits with status 0; only the file name after
// `-i` is never taken for it. Otherwise the first mistake in the line ends
// the run with status 1: `-i` or `-o` without its name with the usage line
// alone, an unknown word with `ERROR: unknown argument '...'` before it, a
// value that does not fit its option with one `ERROR:` line.
#ifndef TRILACE_COMMAND_LINE_H
#define TRILACE_COMMAND_LINE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs.h"
#include "las_filter.h"
#include "raster_options.h"
#include "spreadopener.h"

// The cores this process may run on (its affinity), 1 to 1024.
unsigned usable_cores();

struct Options {
  std::unique_ptr<SPreadOpener> opener;  // made by the first input option
  std::vector<std::string> inputs;       // every name after -i, in order
  bool verbose = false;
  const char* output = nullptr;
  unsigned output_flags = 0;  // bit r: the flag of output row r was given
  bool finalize = false;
  bool ascii = false;  // -ascii: PLY as text
  std::string temp_directory;  // empty: $TMPDIR or /tmp
  uint64_t buffer_bytes;
  // Options given that mean nothing without -finalize (-buffer), without
  // -finalize or an output that keeps temporary files (-temp) and without a
  // raster output (the first of -step, -extent, -nodata, -epsg; null when
  // none).
  bool buffer_given = false;
  bool temp_given = false;
  const char* first_raster_option = nullptr;
  RasterOptions raster;
  // The LAS filters, and the first of -class, -drop-class, -keep-withheld
  // given (null when none), which mean nothing for another input.
  LasFilter las_filter;
  const char* first_las_option = nullptr;
  double max_edge = 0.0;  // 0: every triangle is written
  // Threads of the run: 1 is the single-threaded run; more run the stages
  // beside the triangulation in threads of their own. By default the cores
  // the process may use.
  unsigned threads = usable_cores();
};

// Parses the whole command line; ends the process on help and on misuse.
Options parse_command_line(int argc, char** argv);

// The usage line alone, then exit with `status` (no arguments at all: 0).
[[noreturn]] void usage(int status);

#endif
