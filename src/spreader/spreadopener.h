// Turns what the command line says about the input (a file name, a format
// name, or neither) into an open SPreader: guesses the format from the file
// name when none is given, opens the file in the format's mode (or takes
// standard input), creates and opens the matching reader and applies the
// follow-up calls. It can rewind a reader by reopening its file (after a
// bounding-box pass) and load a stream header from a side file.
//
// Every failure prints exactly one line and returns none or false; the
// opener never ends the process.
#ifndef TRILACE_SPREADOPENER_H
#define TRILACE_SPREADOPENER_H

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "las_filter.h"
#include "spreader.h"

class SPreadOpener {
 public:
  std::optional<std::string> file_name;    // none: standard input
  std::optional<std::string> file_format;  // fixed by a successful open
  std::optional<std::string> header_file_name;
  // One input among several: a reader that refuses it names the file.
  bool names_refused_input = false;
  int forced_datatype = -1;
  bool file_is_list = false;
  std::optional<std::string> parse_string;
  bool tiling = false;
  int tiles_x = 1, tiles_y = 1, tiles_z = 1;
  LasFilter las_filter;  // what the LAS reader keeps
  unsigned threads = 1;  // a text reader parses in blocks with more

  void set_file_name(const char* name);
  void set_file_format(const char* format);
  void reset_tiling() { tiling = true; }
  void unset_tiling() { tiling = false; }

  // The LAS route's arguments keep the call's shape. LAS itself has a
  // reader ("las", with las_filter); the other names of its family (.vqz
  // .bil .dtm .asc .bin) have none, and that route refuses them. A name
  // ending ".laz" is refused whatever the format.
  std::unique_ptr<SPreader> open(void* lasreadopener = nullptr, bool las_arg1 = false,
                                 bool las_arg2 = false, float las_arg3 = 1.0f,
                                 bool las_arg4 = false, int las_arg5 = 2147483647,
                                 const char* las_arg6 = nullptr);
  // Closes the reader and opens it again from the start of its file.
  bool reopen(SPreader* reader);
  // True when the opened input can be read again from its start: a named
  // regular file. Pipes, FIFOs, devices and standard input cannot.
  bool can_reread() const { return input_is_regular_file; }
  // Reads a side-file header (npoints, datatype, box) into the reader.
  bool load_header(SPreader* reader, const char* name = nullptr);

 private:
  bool input_is_regular_file = false;  // of the last file opened by name

  FILE* open_input(const char* mode);
};

#endif
