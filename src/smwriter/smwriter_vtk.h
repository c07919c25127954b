// Writes the mesh as a legacy VTK ASCII unstructured grid of triangles (cell
// type 5) with zero-based vertex numbers (see smwriter_indexed.h). The
// points are declared double when they are written with the offset added (a
// float cannot hold such true coordinates), float otherwise.
#ifndef TRILACE_SMWRITER_VTK_H
#define TRILACE_SMWRITER_VTK_H

#include "smwriter_indexed.h"

class SMwriter_vtk : public SMwriter_indexed {
 public:
  SMwriter_vtk();

 protected:
  void put_header(bool padded) override;
  void put_vertex(const float* v_pos_f) override;
  void put_faces_start() override;
  void put_face(const uint32_t* corners) override;
  void put_end() override;
};

#endif
