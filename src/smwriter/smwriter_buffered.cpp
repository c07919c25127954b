#include "smwriter_buffered.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "lasutility.h"

namespace {

const int kInitialVertices = 1024;
const int kInitialTriangles = 2048;

}  // namespace

template <typename T>
bool SMwriter_buffered::RecordBuffer<T>::resize(int records) {
  void* block = data;
  if (!grow_las(&block, static_cast<size_t>(records) * 3 * sizeof(T))) return false;
  data = static_cast<T*>(block);
  alloc = records;
  return true;
}

template <typename T>
void SMwriter_buffered::RecordBuffer<T>::release() {
  free(data);
  data = nullptr;
  alloc = 0;
}

template struct SMwriter_buffered::RecordBuffer<float>;
template struct SMwriter_buffered::RecordBuffer<int>;

// Appends `record` as number `count`, doubling the buffer when it is full.
template <typename T>
void SMwriter_buffered::store(RecordBuffer<T>& buffer, int count, const T* record,
                              const char* what) {
  if (count >= buffer.alloc) {
    const int wanted = count > INT_MAX / 2 ? INT_MAX : std::max(2 * count, 1);
    if (wanted <= count || !buffer.resize(wanted)) {
      exit_with_message(1, "ERROR: out of memory: the %s writer cannot hold more than %d %s\n",
                        format_name_, count, what);
    }
  }
  std::copy(record, record + 3, buffer.data + 3 * static_cast<size_t>(count));
}

bool SMwriter_buffered::open(FILE* f) {
  if (f == nullptr) return false;
  file = f;
  v_count = 0;
  f_count = 0;
  return vertices_.resize(kInitialVertices) && triangles_.resize(kInitialTriangles);
}

void SMwriter_buffered::set_nverts(int n) {
  nverts = n;
  if (n >= 1) vertices_.resize(std::max(n, v_count));
}

void SMwriter_buffered::set_nfaces(int n) {
  nfaces = n;
  if (n >= 1) triangles_.resize(std::max(n, f_count));
}

void SMwriter_buffered::write_vertex(const float* v_pos_f) {
  store(vertices_, v_count, v_pos_f, "vertices");
  v_count++;
}

void SMwriter_buffered::write_triangle(const int* t_idx, const bool*) { write_triangle(t_idx); }

void SMwriter_buffered::write_triangle(const int* t_idx) {
  store(triangles_, f_count, t_idx, "triangles");
  f_count++;
}

void SMwriter_buffered::write_finalized(int) {}

void SMwriter_buffered::write_vertex_lines() const {
  for (int i = 0; i < v_count; i++) {
    const float* v = vertices_.data + 3 * static_cast<size_t>(i);
    if (offset_d) {
      write_double_line(file, "", double{v[0]} + offset_d[0], double{v[1]} + offset_d[1],
                        double{v[2]} + offset_d[2]);
    } else {
      write_float_line(file, "", v[0], v[1], v[2]);
    }
  }
}

void SMwriter_buffered::write_triangle_lines() const {
  for (int i = 0; i < f_count; i++) {
    const int* t = triangles_.data + 3 * static_cast<size_t>(i);
    fprintf(file, "3 %d %d %d\n", t[0], t[1], t[2]);
  }
}

void SMwriter_buffered::close(bool close_file, bool) {
  if (file != nullptr) write_mesh();
  vertices_.release();
  triangles_.release();
  close_epilogue(file, close_file);
}
