#include "spreader_ply.h"

#include <cstddef>

ply_file* in_ply = nullptr;

namespace {

// x, y, z as three consecutive floats: the offsets index point_f.
const ply_property vertex_props[] = {
    {"x", PLY_FLOAT32, PLY_FLOAT32, 0, PLY_SCALAR, 0, 0, 0},
    {"y", PLY_FLOAT32, PLY_FLOAT32, 4, PLY_SCALAR, 0, 0, 0},
    {"z", PLY_FLOAT32, PLY_FLOAT32, 8, PLY_SCALAR, 0, 0, 0},
};

}  // namespace

SPreader_ply::~SPreader_ply() {
  if (is_open()) {
    free_ply(in_ply);
    in_ply = nullptr;
  }
}

bool SPreader_ply::open(FILE* file) {
  if (file == nullptr) {
    fprintf(stderr, "ERROR: zero file pointer not supported by SPreader_ply\n");
    return false;
  }
  if (in_ply != nullptr) {
    fprintf(stderr, "ERROR: another PLY input is already open\n");
    return false;
  }
  in_ply = read_ply(file);
  if (in_ply == nullptr) {
    fprintf(stderr, "FATAL ERROR: input PLY file is corrupt\n");
    return false;
  }
  setup_vertex_element();
  p_count = 0;
  datatype = SP_FLOAT;
  return true;
}

void SPreader_ply::setup_vertex_element() {
  npoints = -1;
  const int num_elements = static_cast<int>(in_ply->elements.size());
  int vertex = 0;
  int count = 0;
  while (vertex < num_elements &&
         !equal_strings(setup_element_read_ply(in_ply, vertex, &count), "vertex")) {
    vertex++;
  }
  if (vertex == num_elements) {
    fprintf(stderr, "WARNING: no vertex field in PLY file\n");
    return;
  }
  // Nothing of an earlier element is stored, so point_f is only a scratch
  // record for them.
  for (int e = 0; e < vertex; e++) {
    int records = 0;
    setup_element_read_ply(in_ply, e, &records);
    for (int r = 0; r < records; r++) get_element_ply(in_ply, point_f);
  }
  setup_element_read_ply(in_ply, vertex, &npoints);
  for (const ply_property& prop : vertex_props) setup_property_ply(in_ply, &prop);
}

int SPreader_ply::read_event() {
  if (!is_open() || p_count >= npoints) return 0;
  get_element_ply(in_ply, point_f);
  p_count++;
  return 1;
}

// With no vertex record the corners stay as allocated, at zero.
bool SPreader_ply::compute_bounding_box() {
  float* lo = ensure_triple(bb_min_f);
  float* hi = ensure_triple(bb_max_f);
  if (!is_open() || p_count >= npoints) return true;
  get_element_ply(in_ply, point_f);
  for (int i = 0; i < 3; i++) lo[i] = hi[i] = point_f[i];
  for (p_count++; p_count < npoints; p_count++) {
    get_element_ply(in_ply, point_f);
    for (int i = 0; i < 3; i++) {
      if (point_f[i] < lo[i]) {
        lo[i] = point_f[i];
      } else if (point_f[i] > hi[i]) {
        hi[i] = point_f[i];
      }
    }
  }
  return true;
}

void SPreader_ply::close(bool close_file) {
  if (is_open()) {
    if (close_file) close_ply(in_ply);
    free_ply(in_ply);
    in_ply = nullptr;
  }
  npoints = p_count;
  p_count = -1;
}
