// Common ground of the writers whose format needs the counts in front of the
// data (OFF, VTK): every vertex and triangle is collected in memory while the
// stream runs and the subclass writes the whole file in close. Finalization
// information is dropped. Buffers start at 1024 vertices and 2048 triangles,
// take an announced count as their exact size and double when full; a record
// that cannot be stored ends the run with an "ERROR: " line, status 1.
// Triangles keep their corners as 32-bit unsigned numbers, half the memory
// of 64-bit ones: a vertex numbered beyond them ends the run (fail_output).
#ifndef TRILACE_SMWRITER_BUFFERED_H
#define TRILACE_SMWRITER_BUFFERED_H

#include <cstdint>
#include <cstdio>

#include "smwriter.h"

class SMwriter_buffered : public SMwriter {
 public:
  FILE* file = nullptr;

  bool open(FILE* file);
  // Counts below 1 (the caller's "unknown") are stored but size nothing.
  // A buffer is never made smaller than what it already holds.
  void set_nverts(int64_t nverts) override;
  void set_nfaces(int64_t nfaces) override;
  void write_vertex(const float* v_pos_f) override;
  using SMwriter::write_vertex;
  void write_triangle(const int64_t* t_idx, const bool* t_final) override;
  void write_triangle(const int64_t* t_idx) override;
  void write_finalized(int64_t final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;

  int64_t vertex_buffer_alloc() const { return vertices_.alloc; }
  int64_t triangle_buffer_alloc() const { return triangles_.alloc; }

 protected:
  // `format_name` names the writer in its out-of-memory message.
  explicit SMwriter_buffered(const char* format_name) : format_name_(format_name) {}

  // Writes the whole file to `file` from the collected mesh.
  virtual void write_mesh() = 0;

  // One line per vertex: the stored floats, or, with an offset, the true
  // coordinates float + offset (doubles), both in shortest round-trip form.
  void write_vertex_lines() const;
  // One "3 a b c" line per triangle with its zero-based vertex numbers.
  void write_triangle_lines() const;

 private:
  // Three values of T per record, grown through grow_las.
  template <typename T>
  struct RecordBuffer {
    T* data = nullptr;
    int64_t alloc = 0;  // records `data` can hold

    RecordBuffer() = default;
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
    ~RecordBuffer() { release(); }
    bool resize(int64_t records);
    void release();
  };

  template <typename T>
  void store(RecordBuffer<T>& buffer, int64_t count, const T* record, const char* what);

  const char* format_name_;
  RecordBuffer<float> vertices_;
  RecordBuffer<uint32_t> triangles_;
};

#endif
