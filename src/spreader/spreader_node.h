// Reader of .node text files: a first line with up to three integers (vertex
// count, dimension, number of attributes; the count becomes npoints), then
// one vertex per line: its number, x, y and an optional z (0 when absent).
//
// Every line after the first is one point, whatever it holds: a line whose
// numbers do not scan repeats what the previous point left (except that a
// line with exactly number, x and y sets z to 0). Lines are read into a
// fixed 256-byte buffer, so a longer line arrives as several.
//
// Coordinates are read as doubles into point_d. SP_FLOAT streams (the
// default) fill point_f with each point relative to the offset, which the
// bounding-box pass (or -finalize) chooses to suit all the points; SP_DOUBLE
// streams (forced) take their first vertex as offset_d when they have none,
// and fill point_f with each point's float offset from it.
#ifndef TRILACE_SPREADER_NODE_H
#define TRILACE_SPREADER_NODE_H

#include <cstdio>

#include "spreader.h"

class SPreader_node : public SPreader {
 public:
  FILE* file = nullptr;

  SPreader_node() = default;
  ~SPreader_node() override = default;

  bool open(FILE* stream);
  int read_event() override;
  void close(bool close_file = true) override;
  void force_datatype(SPdatatype type) { datatype = type; }

 private:
  static constexpr int kLineSize = 256;

  char line[kLineSize] = {};
  bool have_line = false;  // false once the end of the input was reached

  bool read_line();
};

#endif
