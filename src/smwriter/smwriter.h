// The abstract streaming mesh writer and the discarding writer.
//
// A mesh arrives as a stream of vertices, triangles and vertex-finalization
// records in the order they are produced. Calling order: create; the concrete
// class's open(FILE*) (v_count = f_count = 0); any of set_nverts, set_nfaces,
// add_comment, set_offset, set_boundingbox; write_vertex / write_triangle /
// write_finalized in stream order; close(close_file, update_counts); destroy.
//
// Vertices are numbered from 0 in write order: a vertex's number is v_count
// when its write_vertex call begins (the triangulator reads v_count to learn
// it). Every writer adds exactly one to v_count per vertex and to f_count per
// triangle. In write_triangle(idx, final), final[i] says this triangle is the
// last one to use vertex idx[i]. In write_finalized, a value >= 0 is a vertex
// number and a negative value is relative to v_count (-1 = last written).
// Coordinates reach the concrete writers as floats, relative to offset_d when
// there is one (true = float + offset).
//
// The SMA and SMB writers write their header at the first vertex or triangle,
// the OFF, VTK and PLY writers at the first vertex, so header data must be
// set before. After close, nverts and nfaces hold the
// final counts and both counts are -1. Counts and vertex numbers are 64-bit;
// a format field too narrow for a count gets the format's "not known" value
// with a warning, never a wrapped number.
//
// Every write, flush and close is checked. A failure ends the run with
// "ERROR: cannot write '<output>': <reason>" and status 1 (a Failure, see
// failure.h); a named output is written under a temporary name that the
// unwinding removes (staged_output.h), so a cut-short mesh is never left
// behind looking complete. A writer destroyed unclosed (a run unwinding)
// adds nothing: no trailer, no counts.
#ifndef TRILACE_SMWRITER_H
#define TRILACE_SMWRITER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class SMwriter {
 public:
  int ncomments = 0;
  std::vector<std::string> comments;
  int64_t nverts = -1;
  int64_t nfaces = -1;
  int64_t v_count = -1;
  int64_t f_count = -1;
  std::unique_ptr<double[]> offset_d;
  std::unique_ptr<float[]> bb_min_f;
  std::unique_ptr<float[]> bb_max_f;

  SMwriter() = default;
  SMwriter(const SMwriter&) = delete;
  SMwriter& operator=(const SMwriter&) = delete;

  virtual void add_comment(const char* comment);
  virtual void set_nverts(int64_t nverts);
  virtual void set_nfaces(int64_t nfaces);
  virtual void set_offset(const double* offset);
  virtual void set_boundingbox(const float* bb_min, const float* bb_max);
  virtual void set_boundingbox(const double* bb_min, const double* bb_max);
  virtual void write_vertex(const float* v_pos_f) = 0;
  virtual void write_vertex(const double* v_pos_d);
  virtual void write_triangle(const int64_t* t_idx, const bool* t_final) = 0;
  virtual void write_triangle(const int64_t* t_idx) = 0;
  virtual void write_finalized(int64_t final_idx) = 0;
  virtual void close(bool close_file = true, bool update_counts = true);
  virtual ~SMwriter();

  // Names the output in messages (null: standard output).
  void set_output_path(const char* path);
  const std::string& output_name() const { return output_name_; }

 protected:
  // Ends the run over an output that cannot be completed: throws a Failure
  // "ERROR: cannot write '<output>': <reason>", status 1.
  [[noreturn]] void fail_output(const char* reason) const;
  // fail_output with the reason a failed C-library call left in errno.
  [[noreturn]] void fail_write() const;
  // fwrite and fprintf that end the run through fail_write when they fail.
  void write_bytes(FILE* file, const void* data, size_t size) const;
  void write_text(FILE* file, const char* format, ...) const __attribute__((format(printf, 3, 4)));

  // The steps every concrete close ends with: close the stream when asked
  // (never stdout), otherwise flush it, failing the run when either fails,
  // and clear it; warn about announced counts that differ, move the final
  // counts into nverts/nfaces and reset both counts to -1.
  void close_epilogue(FILE*& file, bool close_file);

  // A triangle corner as the streaming formats store it: a corner this
  // triangle finalizes is negative and relative to the vertices written so
  // far (-1 = the last one); any other corner is its 1-based number.
  int64_t corner_reference(int64_t idx, bool finalized) const {
    return finalized ? idx - v_count : idx + 1;
  }

  // Write `prefix`, then x, y and z, each as the shortest text that reads
  // back as the same value (at most 9 significant digits for a float, 17 for
  // a double), separated by blanks, then a line feed. Every coordinate the
  // text formats write goes through these, so no two distinct vertices can
  // come out as the same line.
  void write_float_line(FILE* file, const char* prefix, float x, float y, float z) const;
  void write_double_line(FILE* file, const char* prefix, double x, double y, double z) const;

 private:
  template <typename T>
  void write_shortest_line(FILE* file, const char* prefix, T x, T y, T z) const;

  std::string output_name_ = "standard output";
};

// Discards everything and only counts; ready (counts 0) from its creation.
class SMwriter_nil : public SMwriter {
 public:
  SMwriter_nil();
  void add_comment(const char* comment) override;
  void set_offset(const double* offset) override;
  void set_boundingbox(const float* bb_min, const float* bb_max) override;
  void set_boundingbox(const double* bb_min, const double* bb_max) override;
  void write_vertex(const float* v_pos_f) override;
  void write_vertex(const double* v_pos_d) override;
  void write_triangle(const int64_t* t_idx, const bool* t_final) override;
  void write_triangle(const int64_t* t_idx) override;
  void write_finalized(int64_t final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;
};

#endif
