/*
 * Sits in front of another writer and drops every triangle that limit_ rejects. Each vertex is
 * kept in held_ under this writer's numbering until a kept triangle first uses it; only then is it
 * written to the output, which gives it the output's own next number. When a corner is finalized,
 * finalize either passes the finalization on under the output number or just forgets a vertex that
 * was never written. Comments, offset and bounding boxes go straight through, and close closes the
 * output writer.
 */
#include "smwriter_max_edge.h"

SMwriter_max_edge::SMwriter_max_edge(std::unique_ptr<SMwriter> output, double max_edge)
    : output_(std::move(output)), limit_(max_edge) {
  v_count = 0;
  f_count = 0;
}

void SMwriter_max_edge::add_comment(const char* comment) { output_->add_comment(comment); }

void SMwriter_max_edge::set_offset(const double* offset) {
  SMwriter::set_offset(offset);
  output_->set_offset(offset);
}

void SMwriter_max_edge::set_boundingbox(const float* bb_min, const float* bb_max) {
  output_->set_boundingbox(bb_min, bb_max);
}

void SMwriter_max_edge::set_boundingbox(const double* bb_min, const double* bb_max) {
  output_->set_boundingbox(bb_min, bb_max);
}

void SMwriter_max_edge::write_vertex(const float* v_pos_f) {
  // The key is this writer's v_count, the numbering the engine's triangles use; written -1 marks
  // the vertex as not yet sent to the output.
  Held& vertex = held_[v_count++];
  for (int k = 0; k < 3; k++) vertex.xyz[k] = v_pos_f[k];
  vertex.written = -1;
}

void SMwriter_max_edge::write_triangle(const int64_t* t_idx, const bool* t_final) {
  f_count++;
  Held* corner[3];
  for (int k = 0; k < 3; k++) corner[k] = held_.find(t_idx[k]);
  if (limit_.leaves_out(corner[0]->xyz, corner[1]->xyz, corner[2]->xyz)) {
    // By number: an erase moves other entries, so the pointers are stale.
    for (int k = 0; k < 3; k++) {
      if (t_final[k]) finalize(t_idx[k]);
    }
    return;
  }
  int64_t written[3];
  for (int k = 0; k < 3; k++) {
    if (corner[k]->written == -1) {
      // The output's count before the write is the number it gives this vertex, for example 0 for
      // its first vertex.
      corner[k]->written = output_->v_count;
      output_->write_vertex(corner[k]->xyz);
    }
    written[k] = corner[k]->written;
  }
  output_->write_triangle(written, t_final);
  // Erasing only after the output write keeps the corner pointers valid while they are still read.
  for (int k = 0; k < 3; k++) {
    if (t_final[k]) held_.erase(t_idx[k]);
  }
}

void SMwriter_max_edge::write_triangle(const int64_t* t_idx) {
  static const bool kNoneFinal[3] = {false, false, false};
  write_triangle(t_idx, kNoneFinal);
}

void SMwriter_max_edge::write_finalized(int64_t final_idx) {
  // A negative index counts back from the newest vertex: with v_count 10, -1 gives 9.
  finalize(final_idx >= 0 ? final_idx : v_count + final_idx);
}

// The vertex's last triangle has gone by: a vertex in the output is
// finalized there, one held back is never written.
void SMwriter_max_edge::finalize(int64_t index) {
  const Held* vertex = held_.find(index);
  // A vertex that is no longer in the table was already erased when a kept triangle finalized it.
  if (vertex == nullptr) return;
  if (vertex->written != -1) output_->write_finalized(vertex->written);
  held_.erase(index);
}

void SMwriter_max_edge::close(bool close_file, bool update_counts) {
  output_->close(close_file, update_counts);
  FILE* none = nullptr;
  close_epilogue(none, false);
}
