// Reader of SPA, the line-oriented text form of a streaming point cloud: a
// header of keyword and comment lines, then one line per event ("v x y z" or
// "p x y z" for a point, "x cell N" for a finalized cell).
//
// Lines are read into a 512-byte buffer, so a line longer than 511
// characters arrives in pieces, each handled as a line of its own. The buffer
// always holds the line after the last event delivered.
#ifndef TRILACE_SPREADER_SPA_H
#define TRILACE_SPREADER_SPA_H

#include <cstdio>

#include "spreader.h"

class SPreader_spa : public SPreader {
 public:
  FILE* file = nullptr;

  SPreader_spa() = default;
  ~SPreader_spa() override = default;

  bool open(FILE* file);
  int read_event() override;
  void close(bool close_file = true) override;

 private:
  static constexpr int kLineSize = 512;

  char line[kLineSize] = {};
  bool have_line = false;  // false once the end of the input was reached
  int skipped_lines = -1;  // -1 while closed

  bool read_line();
  bool parse_header_line();  // false: a line the header does not understand
  int parse_body_line();     // the event of the current line, 0 for none
  void skip_line();
};

#endif
