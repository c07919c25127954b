// Writes a streaming mesh as SMA text: a "# " header at the first vertex or
// triangle, then one "v", "f" or "x" line per record in call order. Triangle
// corners are 1-based, or negative and relative when the triangle finalizes
// them; references are written in full, however large. Each count line is
// padded to 22 bytes so close can rewrite the final counts in place when the
// output is a seekable file.
#ifndef TRILACE_SMWRITER_SMA_H
#define TRILACE_SMWRITER_SMA_H

#include <cstdio>

#include "smwriter.h"

class SMwriter_sma : public SMwriter {
 public:
  FILE* file = nullptr;

  SMwriter_sma() = default;
  bool open(FILE* file);
  void write_vertex(const float* v_pos_f) override;
  using SMwriter::write_vertex;
  void write_triangle(const int64_t* t_idx, const bool* t_final) override;
  void write_triangle(const int64_t* t_idx) override;
  void write_finalized(int64_t final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;

 private:
  void write_count_line(const char* keyword, int64_t count) const;
  void write_header_once();
  void write_header();
  void update_header();

  bool header_written_ = false;
};

#endif
