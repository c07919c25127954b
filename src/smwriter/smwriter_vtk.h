// Writes the mesh at close as a legacy VTK ASCII unstructured grid of
// triangles (cell type 5) with zero-based vertex numbers. The points are
// declared double when they are written with the offset added (a float
// cannot hold such true coordinates), float otherwise.
#ifndef TRILACE_SMWRITER_VTK_H
#define TRILACE_SMWRITER_VTK_H

#include "smwriter_buffered.h"

class SMwriter_vtk : public SMwriter_buffered {
 public:
  SMwriter_vtk() : SMwriter_buffered("VTK") {}

 protected:
  void write_mesh() override;
};

#endif
