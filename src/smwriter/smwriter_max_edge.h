// A writer placed between the engine and the output writer that leaves out
// every triangle with an edge longer than a given length, and every vertex
// that no triangle left in uses.
//
// The engine numbers vertices by this writer's v_count and announces each
// one just before the first triangle that uses it. Here each vertex is held
// back (in the table of the live front) and reaches the output only with
// the first kept triangle that uses it, so the output's own numbering has
// no gaps and no unused vertex. Finalization follows the engine's: a kept
// triangle passes the flags of its corners on; when a vertex's last
// triangle is left out, a vertex already written is finalized with
// write_finalized, and one never written is forgotten. The output therefore
// needs a record of its own for a finalization, which SMB lacks: the driver
// refuses -max-edge with SMB output.
//
// Lengths are measured as edge_limit.h says. A raster, which writes no
// vertex, tests the lengths itself (SMwriter_raster::limit_edges) and
// needs no table of its own here.
#ifndef TRILACE_SMWRITER_MAX_EDGE_H
#define TRILACE_SMWRITER_MAX_EDGE_H

#include <cstdint>
#include <memory>

#include "edge_limit.h"
#include "index_table.h"
#include "smwriter.h"

class SMwriter_max_edge : public SMwriter {
 public:
  // `max_edge` > 0. The counts start at 0, like an open writer's.
  SMwriter_max_edge(std::unique_ptr<SMwriter> output, double max_edge);

  void add_comment(const char* comment) override;
  void set_offset(const double* offset) override;
  void set_boundingbox(const float* bb_min, const float* bb_max) override;
  void set_boundingbox(const double* bb_min, const double* bb_max) override;
  void write_vertex(const float* v_pos_f) override;
  void write_triangle(const int64_t* t_idx, const bool* t_final) override;
  void write_triangle(const int64_t* t_idx) override;
  void write_finalized(int64_t final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;

  // The writer behind, whose counts are those of the mesh written.
  const SMwriter& output() const { return *output_; }
  const EdgeLimit& limit() const { return limit_; }

 private:
  struct Held {
    float xyz[3];
    int64_t written;  // its number in the output; -1 while held back
  };

  std::unique_ptr<SMwriter> output_;
  EdgeLimit limit_;
  IndexTable<Held> held_;

  void finalize(int64_t index);
};

#endif
