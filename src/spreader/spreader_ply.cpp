#include "spreader_ply.h"

#include <cstddef>

namespace {

// x, y, z as three consecutive floats: the offsets index point_f.
const ply_property vertex_props[] = {
    {"x", PLY_FLOAT32, PLY_FLOAT32, 0, PLY_SCALAR, 0, 0, 0},
    {"y", PLY_FLOAT32, PLY_FLOAT32, 4, PLY_SCALAR, 0, 0, 0},
    {"z", PLY_FLOAT32, PLY_FLOAT32, 8, PLY_SCALAR, 0, 0, 0},
};

// The same as three consecutive doubles: the offsets index point_d.
const ply_property vertex_props_d[] = {
    {"x", PLY_FLOAT64, PLY_FLOAT64, 0, PLY_SCALAR, 0, 0, 0},
    {"y", PLY_FLOAT64, PLY_FLOAT64, 8, PLY_SCALAR, 0, 0, 0},
    {"z", PLY_FLOAT64, PLY_FLOAT64, 16, PLY_SCALAR, 0, 0, 0},
};

// Whether the element stores x, y or z in double precision.
bool has_double_coordinates(const ply_element& element) {
  for (const ply_property& prop : element.props) {
    const bool coordinate = prop.name == "x" || prop.name == "y" || prop.name == "z";
    if (coordinate && prop.kind == PLY_SCALAR && prop.file_type == PLY_FLOAT64) return true;
  }
  return false;
}

// In a binary body the records of an element without properties occupy no
// bytes: any count of them is read without reaching the end of the file, so
// a header line of a few bytes could announce billions of records that cost
// time (and, as points, memory downstream) without bound.
bool records_take_no_bytes(const ply_file& ply, const ply_element& element) {
  return ply.encoding != PLY_ASCII && element.props.empty();
}

}  // namespace

SPreader_ply::~SPreader_ply() { free_ply(in_ply); }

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
  decodes_doubles = false;
  setup_vertex_element();
  p_count = 0;
  datatype = SP_FLOAT;
  return true;
}

void SPreader_ply::setup_vertex_element() {
  npoints = -1;
  const int num_elements = static_cast<int>(in_ply->elements.size());
  int vertex = 0;
  int64_t count = 0;
  while (vertex < num_elements &&
         !equal_strings(setup_element_read_ply(in_ply, vertex, &count), "vertex")) {
    vertex++;
  }
  if (vertex == num_elements) {
    fprintf(stderr, "WARNING: no vertex field in PLY file\n");
    return;
  }
  // Nothing of an earlier element is stored, so point_f is only a scratch
  // record for them. Records without bytes need no reading to be passed.
  for (int e = 0; e < vertex; e++) {
    int64_t records = 0;
    setup_element_read_ply(in_ply, e, &records);
    if (records_take_no_bytes(*in_ply, in_ply->elements[static_cast<size_t>(e)])) continue;
    for (int64_t r = 0; r < records; r++) get_element_ply(in_ply, point_f);
  }
  setup_element_read_ply(in_ply, vertex, &npoints);
  if (npoints > 0 && records_take_no_bytes(*in_ply, in_ply->elements[static_cast<size_t>(vertex)])) {
    // Such vertices carry no coordinates: there is no point to deliver.
    fprintf(stderr, "WARNING: the vertex element of the PLY file has no properties\n");
    npoints = 0;
    return;
  }
  // Double coordinates are kept as such, to be taken relative to an offset
  // before they are rounded to float.
  decodes_doubles = has_double_coordinates(in_ply->elements[static_cast<size_t>(vertex)]);
  for (const ply_property& prop : decodes_doubles ? vertex_props_d : vertex_props) {
    setup_property_ply(in_ply, &prop);
  }
}

int SPreader_ply::read_event() {
  if (!is_open() || p_count >= npoints) return 0;
  if (decodes_doubles) {
    get_element_ply(in_ply, point_d);
    for (int i = 0; i < 3; i++) {
      point_f[i] = static_cast<float>(offset_d ? point_d[i] - offset_d[i] : point_d[i]);
    }
  } else {
    get_element_ply(in_ply, point_f);
  }
  p_count++;
  return 1;
}

// With no vertex record the corners are zero.
bool SPreader_ply::compute_bounding_box() {
  if (decodes_doubles) return SPreader::compute_bounding_box();
  BoxBuilder<float> box;
  for (; is_open() && p_count < npoints; p_count++) {
    get_element_ply(in_ply, point_f);
    box.add(point_f);
  }
  box.store(ensure_triple(bb_min_f), ensure_triple(bb_max_f));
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
