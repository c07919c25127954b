// Writes the mesh as an OFF file at close: "OFF", the counts line, all
// vertices, then all triangles with zero-based vertex numbers.
#ifndef TRILACE_SMWRITER_OFF_H
#define TRILACE_SMWRITER_OFF_H

#include "smwriter_buffered.h"

class SMwriter_off : public SMwriter_buffered {
 public:
  SMwriter_off() : SMwriter_buffered("OFF") {}

 protected:
  void write_mesh() override;
};

#endif
