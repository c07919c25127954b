// Writes the mesh as PLY (see smwriter_indexed.h): binary little-endian, or
// ASCII when asked. The vertex element has x, y and z as float, or as double
// when they are written with the offset added (true coordinates, which a
// float cannot hold); the face element a list of int vertex indices behind a
// uchar count (always 3). The indices are signed 32-bit numbers, so at most
// 2^31 - 1 vertices are written: the next one ends the run (fail_output).
#ifndef TRILACE_SMWRITER_PLY_H
#define TRILACE_SMWRITER_PLY_H

#include "smwriter_indexed.h"

class SMwriter_ply : public SMwriter_indexed {
 public:
  explicit SMwriter_ply(bool ascii = false);

 protected:
  void put_header(bool padded) override;
  void put_vertex(const float* v_pos_f) override;
  void put_face(const uint32_t* corners) override;

 private:
  const bool ascii_;
};

#endif
