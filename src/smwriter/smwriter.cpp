/*
 * Implements the shared parts of SMwriter: it keeps header data for the concrete writers and
 * converts coordinates from double to float against offset_d. It also provides checked writes that
 * end the run by throwing a Failure, and the steps common to every close. SMwriter_nil only counts
 * vertices and triangles and writes nothing.
 */
#include "smwriter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "failure.h"
#include "shortest_text.h"

namespace {

const char kCloseWarning[] =
    "WARNING: classes derived from SMwriter should implement their own close() function\n";
const char kImplicitOffsetWarning[] = "WARNING: offset_d set implicitely\n";

}  // namespace

template <typename T>
void SMwriter::write_shortest_line(FILE* file, const char* prefix, T x, T y, T z) const {
  // One byte past the triple holds the line feed. The prefix goes out in a write of its own, so
  // its length is not bounded here.
  char line[kShortestTripleRoom + 1];
  char* p = put_shortest_triple(line, x, y, z);
  *p++ = '\n';
  write_bytes(file, prefix, strlen(prefix));
  write_bytes(file, line, static_cast<size_t>(p - line));
}

void SMwriter::add_comment(const char* comment) {
  // A null comment is stored as an empty one, which keeps ncomments equal to the size of comments.
  comments.emplace_back(comment != nullptr ? comment : "");
  ncomments++;
}

void SMwriter::set_nverts(int64_t n) { nverts = n; }

void SMwriter::set_nfaces(int64_t n) { nfaces = n; }

void SMwriter::set_offset(const double* offset) {
  // Allocated at the first call only; later calls overwrite the same three values.
  if (!offset_d) offset_d = std::make_unique<double[]>(3);
  std::memcpy(offset_d.get(), offset, 3 * sizeof(double));
}

void SMwriter::set_boundingbox(const float* bb_min, const float* bb_max) {
  if (!bb_min_f) bb_min_f = std::make_unique<float[]>(3);
  if (!bb_max_f) bb_max_f = std::make_unique<float[]>(3);
  std::memcpy(bb_min_f.get(), bb_min, 3 * sizeof(float));
  std::memcpy(bb_max_f.get(), bb_max, 3 * sizeof(float));
}

void SMwriter::set_boundingbox(const double* bb_min, const double* bb_max) {
  if (!offset_d) {
    // Without an offset, the box centre becomes it: a box from 100 200 0 to 300 400 10 gives
    // offset 200 300 5 and the float box -100 -100 -5 to 100 100 5.
    const double centre[3] = {(bb_min[0] + bb_max[0]) * 0.5, (bb_min[1] + bb_max[1]) * 0.5,
                              (bb_min[2] + bb_max[2]) * 0.5};
    set_offset(centre);
    fputs(kImplicitOffsetWarning, stderr);
  }
  if (!bb_min_f) bb_min_f = std::make_unique<float[]>(3);
  if (!bb_max_f) bb_max_f = std::make_unique<float[]>(3);
  for (int i = 0; i < 3; i++) {
    bb_min_f[i] = static_cast<float>(bb_min[i] - offset_d[i]);
    bb_max_f[i] = static_cast<float>(bb_max[i] - offset_d[i]);
  }
}

void SMwriter::write_vertex(const double* v_pos_d) {
  if (!offset_d) {
    // Without an offset, the first vertex becomes it, so that vertex is written as 0 0 0 and the
    // later ones relative to it.
    set_offset(v_pos_d);
    fputs(kImplicitOffsetWarning, stderr);
  }
  const float v_pos_f[3] = {static_cast<float>(v_pos_d[0] - offset_d[0]),
                            static_cast<float>(v_pos_d[1] - offset_d[1]),
                            static_cast<float>(v_pos_d[2] - offset_d[2])};
  write_vertex(v_pos_f);
}

void SMwriter::close(bool, bool) { fputs(kCloseWarning, stderr); }

SMwriter::~SMwriter() {
  // A writer still open (v_count not -1) warns, except while an exception unwinds, when an
  // unclosed writer is expected.
  if (v_count != -1 && std::uncaught_exceptions() == 0) fputs(kCloseWarning, stderr);
}

void SMwriter::set_output_path(const char* path) {
  output_name_ = path != nullptr ? path : "standard output";
}

void SMwriter::fail_output(const char* reason) const {
  throw Failure("ERROR: cannot write '" + output_name_ + "': " + reason);
}

void SMwriter::fail_write() const {
  // errno is copied before the message is built, since building it could change errno.
  const int error = errno;
  fail_output(error != 0 ? strerror(error) : "write failed");
}

void SMwriter::write_bytes(FILE* file, const void* data, size_t size) const {
  if (fwrite(data, 1, size, file) != size) fail_write();
}

void SMwriter::write_text(FILE* file, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  const int written = vfprintf(file, format, args);
  va_end(args);
  if (written < 0) fail_write();
}

void SMwriter::close_epilogue(FILE*& file, bool close_file) {
  if (file != nullptr) {
    // Buffered data meets the disk here at the latest: a full device or a
    // size limit may only show now.
    const bool closing = close_file && file != stdout;
    // ferror catches an earlier failed write that the stream only recorded. stdout is flushed
    // rather than closed, even when close_file is set.
    if (ferror(file) || (closing ? fclose(file) : fflush(file)) != 0) fail_write();
  }
  file = nullptr;
  if (nverts != -1 && nverts != v_count) {
    fprintf(stderr, "WARNING: set nverts %" PRId64 " but v_count %" PRId64 "\n", nverts, v_count);
  }
  if (nfaces != -1 && nfaces != f_count) {
    fprintf(stderr, "WARNING: set nfaces %" PRId64 " but f_count %" PRId64 "\n", nfaces, f_count);
  }
  // From here on, nverts and nfaces report the counts actually written.
  nverts = v_count;
  nfaces = f_count;
  v_count = -1;
  f_count = -1;
}

void SMwriter::write_float_line(FILE* file, const char* prefix, float x, float y,
                                float z) const {
  write_shortest_line(file, prefix, x, y, z);
}

void SMwriter::write_double_line(FILE* file, const char* prefix, double x, double y,
                                 double z) const {
  write_shortest_line(file, prefix, x, y, z);
}

SMwriter_nil::SMwriter_nil() {
  v_count = 0;
  f_count = 0;
}

void SMwriter_nil::add_comment(const char*) {}
void SMwriter_nil::set_offset(const double*) {}
void SMwriter_nil::set_boundingbox(const float*, const float*) {}
void SMwriter_nil::set_boundingbox(const double*, const double*) {}
void SMwriter_nil::write_vertex(const float*) { v_count++; }
void SMwriter_nil::write_vertex(const double*) { v_count++; }
void SMwriter_nil::write_triangle(const int64_t*, const bool*) { f_count++; }
void SMwriter_nil::write_triangle(const int64_t*) { f_count++; }
void SMwriter_nil::write_finalized(int64_t) {}

void SMwriter_nil::close(bool, bool) {
  // The counts are reset without close_epilogue, so nverts and nfaces keep whatever was set and no
  // warning is printed.
  v_count = -1;
  f_count = -1;
}
