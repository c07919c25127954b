#include "spreader_node.h"

namespace {

// Scans "number x y [z]" into `p`; z becomes 0 when exactly the number, x
// and y converted. Fields that do not convert keep their previous values.
// The number is not stored (so it may be of any size) and not counted.
void scan_vertex(const char* line, double* p) {
  if (sscanf(line, "%*d %lf %lf %lf", &p[0], &p[1], &p[2]) == 2) p[2] = 0.0;
}

}  // namespace

bool SPreader_node::open(FILE* stream) {
  if (stream == nullptr) {
    fprintf(stderr, "ERROR: zero file pointer not supported by SPreader_node\n");
    return false;
  }
  file = stream;
  bool have_vertex = false;
  if (read_line()) {
    // The first of up to three integers; dimension and attributes are not used.
    scan_int(line, npoints);
    have_vertex = read_line();
  }
  if (!have_vertex) {
    file = nullptr;  // fewer than two lines; the caller keeps its stream
    return false;
  }
  p_count = 0;
  decodes_doubles = datatype == SP_FLOAT;
  if (datatype == SP_DOUBLE && !offset_d) {
    scan_vertex(line, ensure_triple(offset_d));
    fprintf(stderr, "WARNING: offset_d set implicitely\n");
  }
  return true;
}

bool SPreader_node::read_line() {
  have_line = fgets(line, kLineSize, file) != nullptr;
  return have_line;
}

int SPreader_node::read_event() {
  if (!have_line) {
    reached_end(file);
    return 0;
  }
  if (datatype == SP_FLOAT || datatype == SP_DOUBLE) {
    scan_vertex(line, point_d);
    if (datatype == SP_FLOAT || offset_d) {
      for (int i = 0; i < 3; i++) {
        point_f[i] = static_cast<float>(offset_d ? point_d[i] - offset_d[i] : point_d[i]);
      }
    }
  }
  p_count++;
  read_line();
  return 1;
}

void SPreader_node::close(bool close_file) {
  have_line = false;
  finish_close(file, close_file);
}
