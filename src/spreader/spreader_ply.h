// Reader of the "vertex" element of a PLY file: its x, y and z, of whatever
// numeric type the file declares, become single-precision points. A PLY file
// has no finalization events, no offset and no bounding box, so read_event
// gives only points and the end, and compute_bounding_box makes a pass over
// the vertex records. When any of x, y, z is stored as a double, the three
// are read as doubles into point_d and delivered relative to an offset that
// the bounding-box pass (or -finalize) chooses to suit all the points.
//
// Records of elements declared before "vertex" are read and dropped at open.
// Each reader holds its own parsed file, so readers may be open side by side.
// Errors inside the body end the process (see ply.h).
#ifndef TRILACE_SPREADER_PLY_H
#define TRILACE_SPREADER_PLY_H

#include <cstdio>

#include "ply.h"
#include "spreader.h"

class SPreader_ply : public SPreader {
 public:
  SPreader_ply() = default;
  // Releases the parsed file of a reader destroyed while open (the stream
  // stays its opener's, as with the other readers).
  ~SPreader_ply() override;

  bool open(FILE* file);
  int read_event() override;
  bool compute_bounding_box() override;
  // Closes the stream when asked, standard input included.
  void close(bool close_file = true) override;

  // The parsed file while the reader is open, else none.
  const ply_file* file() const { return in_ply; }

 private:
  ply_file* in_ply = nullptr;

  bool is_open() const { return p_count != -1 && in_ply != nullptr; }
  // Finds the vertex element, drops the records before it and asks for x,
  // y, z; npoints is -1 without one.
  void setup_vertex_element();
};

#endif
