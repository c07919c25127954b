#include "smwriter_off.h"

#include <cinttypes>

// Vertex numbers are kept as 32-bit unsigned numbers in the face file.
SMwriter_off::SMwriter_off()
    : SMwriter_indexed(int64_t{UINT32_MAX} + 1,
                       "more than 4294967296 vertices, beyond the 32-bit vertex numbers the OFF "
                       "writer keeps in its face file") {}

void SMwriter_off::put_header(bool padded) {
  put_text("OFF\n");
  put_count_line(padded, "%" PRId64 " %" PRId64 " 0", v_count, f_count);
}

void SMwriter_off::put_vertex(const float* v_pos_f) { put_vertex_line(v_pos_f); }

void SMwriter_off::put_face(const uint32_t* corners) { put_face_line(corners); }
