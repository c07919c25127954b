// Writes the mesh as an OFF file: "OFF", the counts line, all vertices, then
// all triangles with zero-based vertex numbers (see smwriter_indexed.h).
#ifndef TRILACE_SMWRITER_OFF_H
#define TRILACE_SMWRITER_OFF_H

#include "smwriter_indexed.h"

class SMwriter_off : public SMwriter_indexed {
 public:
  SMwriter_off();

 protected:
  void put_header(bool padded) override;
  void put_vertex(const float* v_pos_f) override;
  void put_face(const uint32_t* corners) override;
};

#endif
