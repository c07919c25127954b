#include "smwriter_off.h"

#include <cinttypes>

void SMwriter_off::write_mesh() {
  write_text(file, "OFF\n%" PRId64 " %" PRId64 " 0\n", v_count, f_count);
  write_vertex_lines();
  write_triangle_lines();
}
