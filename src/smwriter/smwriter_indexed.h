// Common ground of the formats that list every vertex and then every face by
// vertex number, with both counts in the header (OFF, VTK, PLY), written in
// memory that does not grow with the mesh. Finalization information is
// dropped; vertices keep their stream numbers.
//
// Vertices are formatted as they arrive. Faces go to an unlinked temporary
// file (in the run's temporary directory, see temporary_file.h) as three
// 32-bit vertex numbers, 12 bytes a face, and are formatted after the
// vertices at close. The counts the header needs are known only then:
//  - a regular output file gets its header at the first vertex (or at close)
//    with every line that carries a count padded with blanks to
//    kCountLineBytes, and close rewrites those lines in place;
//  - standard output, and an output that is no regular file (a pipe, a
//    device), cannot be rewritten: the vertices go to a second temporary
//    file, and close writes the header with the final counts, unpadded,
//    then copies the vertices and formats the faces after them.
// A temporary file that cannot be created or written ends the run (see
// temporary_file.h), as does a vertex beyond the numbers the format holds
// (fail_output with the format's reason).
#ifndef TRILACE_SMWRITER_INDEXED_H
#define TRILACE_SMWRITER_INDEXED_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "output_buffer.h"
#include "record_stream.h"
#include "smwriter.h"
#include "temporary_file.h"

class SMwriter_indexed : public SMwriter {
 public:
  FILE* file = nullptr;

  // `temp_directory`: see temporary_directory (temporary_file.h).
  bool open(FILE* file, const std::string& temp_directory = "");
  void write_vertex(const float* v_pos_f) override;
  using SMwriter::write_vertex;
  void write_triangle(const int64_t* t_idx, const bool* t_final) override;
  void write_triangle(const int64_t* t_idx) override;
  void write_finalized(int64_t final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;

  // A padded count line, its line feed included.
  static constexpr size_t kCountLineBytes = 48;

 protected:
  // The format numbers at most `most_vertices` vertices; the next one ends
  // the run with `beyond_reason`.
  SMwriter_indexed(int64_t most_vertices, const char* beyond_reason)
      : most_vertices_(most_vertices), beyond_reason_(beyond_reason) {}

  // The format's parts, each formatted into out(). The header gives the
  // counts v_count and f_count through put_count_line, so that its length
  // does not depend on them when `padded`.
  virtual void put_header(bool padded) = 0;
  virtual void put_vertex(const float* v_pos_f) = 0;
  // Between the vertices and the faces, and after the faces.
  virtual void put_faces_start() {}
  virtual void put_face(const uint32_t* corners) = 0;
  virtual void put_end() {}

  OutputBuffer& out() { return buffer_; }
  // One line from `format`, then, when `padded`, blanks up to
  // kCountLineBytes, then a line feed.
  void put_count_line(bool padded, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void put_text(const char* text);
  // The vertex as text: its floats, or, with an offset, the true coordinates
  // float + offset in double; each in shortest round-trip form.
  void put_vertex_line(const float* v_pos_f);
  // "3 a b c" with the zero-based vertex numbers.
  void put_face_line(const uint32_t* corners);

 private:
  bool writes_in_place() const { return !body_.is_open(); }
  void start_body();
  void rewrite_header();
  void copy_body_out();
  void put_faces();

  const int64_t most_vertices_;
  const char* const beyond_reason_;
  OutputBuffer buffer_;
  std::unique_ptr<RecordStream> faces_;
  TemporaryFile body_;     // the vertices, when the output cannot be rewritten
  bool body_started_ = false;
  long header_pos_ = 0;    // where the header starts in a file written in place
};

#endif
