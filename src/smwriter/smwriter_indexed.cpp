#include "smwriter_indexed.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>

#include "shortest_text.h"

namespace {

// A face in the temporary file: its three vertex numbers.
constexpr size_t kFaceBytes = 3 * sizeof(uint32_t);

// Only a regular file can be rewritten where its counts stand; standard
// output is copied out even then, since it may be appending.
bool is_rewritable(FILE* file) {
  struct stat status;
  return file != stdout && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool SMwriter_indexed::open(FILE* f, const std::string& temp_directory) {
  if (f == nullptr) return false;
  file = f;
  v_count = 0;
  f_count = 0;
  body_started_ = false;
  faces_ = std::make_unique<RecordStream>(temp_directory, kFaceBytes);
  if (is_rewritable(f)) {
    body_ = TemporaryFile();
    buffer_.set_sink([this](const char* data, size_t size) { write_bytes(file, data, size); });
  } else {
    body_ = create_or_fail(temp_directory);
    buffer_.set_sink([this](const char* data, size_t size) { append_or_fail(body_, data, size); });
  }
  return true;
}

// A file written in place starts with the header, its counts in padded
// lines that close rewrites; the copied body starts with the first vertex.
void SMwriter_indexed::start_body() {
  body_started_ = true;
  if (!writes_in_place()) return;
  header_pos_ = ftell(file);
  if (header_pos_ < 0) fail_write();
  put_header(true);
}

void SMwriter_indexed::write_vertex(const float* v_pos_f) {
  if (v_count >= most_vertices_) fail_output(beyond_reason_);
  if (!body_started_) start_body();
  put_vertex(v_pos_f);
  v_count++;
}

void SMwriter_indexed::write_triangle(const int64_t* t_idx, const bool*) { write_triangle(t_idx); }

// Every corner is a vertex already written, so its number fits (see
// write_vertex).
void SMwriter_indexed::write_triangle(const int64_t* t_idx) {
  const uint32_t corners[3] = {static_cast<uint32_t>(t_idx[0]), static_cast<uint32_t>(t_idx[1]),
                               static_cast<uint32_t>(t_idx[2])};
  faces_->append(corners);
  f_count++;
}

void SMwriter_indexed::write_finalized(int64_t) {}

// The padded lines keep the header's length, so the rewrite covers exactly
// the bytes written at the start.
void SMwriter_indexed::rewrite_header() {
  buffer_.flush();
  if (fflush(file) != 0 || fseek(file, header_pos_, SEEK_SET) != 0) fail_write();
  put_header(true);
  buffer_.flush();
  if (fflush(file) != 0 || fseek(file, 0, SEEK_END) != 0) fail_write();
}

// The header with the final counts, then the vertices kept in the body file.
void SMwriter_indexed::copy_body_out() {
  buffer_.flush();
  buffer_.set_sink([this](const char* data, size_t size) { write_bytes(file, data, size); });
  put_header(false);
  const uint64_t size = body_.size();
  for (uint64_t offset = 0; offset < size;) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(buffer_.capacity(), size - offset));
    char* p = buffer_.room(part);
    read_or_fail(body_, p, part, offset);
    buffer_.advance(p + part);
    offset += part;
  }
}

void SMwriter_indexed::put_faces() {
  put_faces_start();
  faces_->rewind();
  uint32_t corners[3];
  while (faces_->read(corners)) put_face(corners);
  put_end();
  buffer_.flush();
}

void SMwriter_indexed::close(bool close_file, bool) {
  if (file != nullptr) {
    if (!body_started_) start_body();
    if (writes_in_place()) {
      put_faces();
      rewrite_header();
    } else {
      copy_body_out();
      put_faces();
    }
  }
  faces_.reset();
  body_ = TemporaryFile();
  close_epilogue(file, close_file);
}

void SMwriter_indexed::put_count_line(bool padded, const char* format, ...) {
  char* const line = buffer_.room(kCountLineBytes);
  va_list args;
  va_start(args, format);
  // Every format's count line is far shorter than the room.
  const int length = vsnprintf(line, kCountLineBytes, format, args);
  va_end(args);
  char* end = line + length;
  if (padded) {
    std::fill(end, line + kCountLineBytes - 1, ' ');
    end = line + kCountLineBytes - 1;
  }
  *end++ = '\n';
  buffer_.advance(end);
}

void SMwriter_indexed::put_text(const char* text) { buffer_.append(text, strlen(text)); }

void SMwriter_indexed::put_vertex_line(const float* v) {
  char* p = buffer_.room(kShortestTripleRoom + 1);
  if (offset_d) {
    p = put_shortest_triple(p, double{v[0]} + offset_d[0], double{v[1]} + offset_d[1],
                            double{v[2]} + offset_d[2]);
  } else {
    p = put_shortest_triple(p, v[0], v[1], v[2]);
  }
  *p++ = '\n';
  buffer_.advance(p);
}

void SMwriter_indexed::put_face_line(const uint32_t* corners) {
  constexpr size_t kDigits = 10;  // of the largest uint32_t
  char* p = buffer_.room(2 + 3 * (kDigits + 1));
  *p++ = '3';
  for (int i = 0; i < 3; i++) {
    *p++ = ' ';
    p = std::to_chars(p, p + kDigits, corners[i]).ptr;
  }
  *p++ = '\n';
  buffer_.advance(p);
}
