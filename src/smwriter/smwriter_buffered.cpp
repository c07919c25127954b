/*
 * Holds the whole mesh in memory in growable blocks: vertices as three floats, triangles as three
 * 32-bit vertex numbers. The mesh goes out only at close, through write_mesh, and finalization
 * data is dropped. Record number count sits at element 3 * count of its buffer.
 */
#include "smwriter_buffered.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <limits>

#include "failure.h"
#include "lasutility.h"

namespace {

const int kInitialVertices = 1024;
const int kInitialTriangles = 2048;
// Records a buffer may hold: its size in bytes must fit a size_t.
constexpr int64_t kMostRecords =
    static_cast<int64_t>(std::min<uint64_t>(SIZE_MAX / 12, INT64_MAX / 2));

}  // namespace

template <typename T>
bool SMwriter_buffered::RecordBuffer<T>::resize(int64_t records) {
  void* block = data;
  // On failure, data and alloc are not touched here.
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
template struct SMwriter_buffered::RecordBuffer<uint32_t>;

// Appends `record` as number `count`, doubling the buffer when it is full.
template <typename T>
void SMwriter_buffered::store(RecordBuffer<T>& buffer, int64_t count, const T* record,
                              const char* what) {
  if (count >= buffer.alloc) {
    // Doubling: count 1024 in a full buffer of 1024 gives 2048. Past half the cap, the cap itself
    // is asked for. At the cap, wanted no longer exceeds count, and the run ends. max(..., 1)
    // covers an empty buffer at count 0.
    const int64_t wanted =
        count > kMostRecords / 2 ? kMostRecords : std::max<int64_t>(2 * count, 1);
    if (wanted <= count || !buffer.resize(wanted)) {
      fail_run(1,
               "ERROR: out of memory: the %s writer cannot hold more than %" PRId64
               " %s\n",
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

void SMwriter_buffered::set_nverts(int64_t n) {
  nverts = n;
  // An announced count within bounds presizes the buffer, never below the records already stored.
  // A failed resize is ignored, and store grows the buffer later.
  if (n >= 1 && n <= kMostRecords) vertices_.resize(std::max(n, v_count));
}

void SMwriter_buffered::set_nfaces(int64_t n) {
  nfaces = n;
  if (n >= 1 && n <= kMostRecords) triangles_.resize(std::max(n, f_count));
}

void SMwriter_buffered::write_vertex(const float* v_pos_f) {
  // Numbers up to 4294967295 fit a uint32_t. The check comes before storing, so vertex number
  // 4294967296 is refused.
  if (v_count > std::numeric_limits<uint32_t>::max()) {
    char reason[128];
    snprintf(reason, sizeof reason,
             "more than 4294967296 vertices, beyond the 32-bit vertex numbers the %s writer "
             "keeps in memory",
             format_name_);
    fail_output(reason);
  }
  store(vertices_, v_count, v_pos_f, "vertices");
  v_count++;
}

void SMwriter_buffered::write_triangle(const int64_t* t_idx, const bool*) {
  write_triangle(t_idx);
}

// Every corner is a vertex already written, so its number fits (see write_vertex).
void SMwriter_buffered::write_triangle(const int64_t* t_idx) {
  const uint32_t corners[3] = {static_cast<uint32_t>(t_idx[0]), static_cast<uint32_t>(t_idx[1]),
                               static_cast<uint32_t>(t_idx[2])};
  store(triangles_, f_count, corners, "triangles");
  f_count++;
}

void SMwriter_buffered::write_finalized(int64_t) {}

void SMwriter_buffered::write_vertex_lines() const {
  for (int64_t i = 0; i < v_count; i++) {
    const float* v = vertices_.data + 3 * static_cast<size_t>(i);
    // With an offset, the true coordinates (float plus offset) are written as doubles; otherwise
    // the stored floats are written as they are.
    if (offset_d) {
      write_double_line(file, "", double{v[0]} + offset_d[0], double{v[1]} + offset_d[1],
                        double{v[2]} + offset_d[2]);
    } else {
      write_float_line(file, "", v[0], v[1], v[2]);
    }
  }
}

void SMwriter_buffered::write_triangle_lines() const {
  for (int64_t i = 0; i < f_count; i++) {
    const uint32_t* t = triangles_.data + 3 * static_cast<size_t>(i);
    // Each line is "3" followed by the triangle's three 0-based vertex numbers.
    write_text(file, "3 %" PRIu32 " %" PRIu32 " %" PRIu32 "\n", t[0], t[1], t[2]);
  }
}

void SMwriter_buffered::close(bool close_file, bool) {
  // The mesh goes out only while the file is open, so a second close writes nothing. update_counts
  // is not used.
  if (file != nullptr) write_mesh();
  vertices_.release();
  triangles_.release();
  close_epilogue(file, close_file);
}
