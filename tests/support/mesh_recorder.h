// A mesh writer that keeps the mesh as the mesh readers would give it back,
// without a file, and a helper that streams a finalized event sequence from
// the stream generator through the engine into one.
#ifndef TRILACE_TEST_MESH_RECORDER_H
#define TRILACE_TEST_MESH_RECORDER_H

#include <cstdint>
#include <vector>

#include "meshreader.h"
#include "smwriter.h"
#include "streamgen.h"

class MeshRecorder : public SMwriter {
 public:
  meshreader::Mesh mesh;

  MeshRecorder() { v_count = f_count = 0; }
  void write_vertex(const float* p) override;
  void write_triangle(const int64_t* idx, const bool* final) override;
  void write_triangle(const int64_t* idx) override;
  void write_finalized(int64_t idx) override;
  void close(bool close_file, bool update_header) override;
};

namespace mesh_recorder {

// The mesh of `points` streamed through a fresh engine with the finalization
// of the generator at `level` in `order` (the points' own box).
meshreader::Mesh stream_through_engine(const std::vector<streamgen::Point>& points, int level,
                                       streamgen::Order order, uint32_t seed);

}  // namespace mesh_recorder

#endif
