#include "smwriter_off.h"

void SMwriter_off::write_mesh() {
  fprintf(file, "OFF\n%d %d 0\n", v_count, f_count);
  write_vertex_lines();
  write_triangle_lines();
}
