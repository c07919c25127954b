#include "trilace.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "failure.h"
#include "lasutility.h"

namespace {

// How many dropped points of one reason are reported one by one before the
// engine only counts them.
constexpr int kReportedDroppedPoints = 5;

// Per drop reason: the line for one point and the summary at close.
struct DropMessages {
  const char* point;
  const char* summary;
};
const DropMessages kDropMessages[Trilace::DROP_REASONS] = {
    {"WARNING: point (%s, %s) arrived in finalized space and is not inserted\n",
     "WARNING: %" PRId64 " points arrived in finalized space and were not inserted\n"},
    {"WARNING: point (%s, %s) lies outside the bounding box and is not inserted\n",
     "WARNING: %" PRId64 " points lay outside the bounding box and were not inserted\n"},
    {"WARNING: point (%s, %s) is not a finite position and is not inserted\n",
     "WARNING: %" PRId64 " points were not finite positions and were not inserted\n"},
    {"WARNING: point (%s, %s) has a height that is not finite and is not inserted\n",
     "WARNING: %" PRId64 " points had heights that were not finite and were not inserted\n"},
};

// A coordinate of a reported point as the input gave it: the engine holds
// `relative`, a float relative to `offset`, which stands for every value
// within half a float step of relative + offset. Of those the one with the
// fewest decimals is printed (the input's own, as a rule, not the rounding
// noise of the float). Without an offset the float itself is printed.
void format_coordinate(char (&text)[64], double relative, double offset) {
  const double value = relative + offset;
  if (offset == 0.0 || !std::isfinite(value)) {
    snprintf(text, sizeof text, "%.9g", relative);
    return;
  }
  const float step = std::nextafter(std::fabs(static_cast<float>(relative)), INFINITY) -
                     std::fabs(static_cast<float>(relative));
  int decimals = 0;
  double decimal = value;
  for (double unit = 1.0; decimals < 17; unit /= 10.0, decimals++) {
    decimal = std::round(value / unit) * unit + 0.0;  // + 0.0: no "-0"
    if (std::fabs(decimal - value) <= step / 2.0) break;
  }
  snprintf(text, sizeof text, "%.*f", decimals, decimal);
}

// Ends the circular list at `head` before the head, so that a walk along
// `next` stops at -1. Returns the head.
int detach_list(Delaunay2Triangle* triangles, int head) {
  triangles[triangles[head].prev].next = -1;
  return head;
}

void unlink_neighbors(Delaunay2Triangle* triangles, const Delaunay2Triangle& t, int first_slot) {
  for (int k = first_slot; k < 3; k++) {
    const int n = t.neighbor[k];
    if (n != NO_NEIGHBOR) triangles[n >> 2].neighbor[n & 3] = NO_NEIGHBOR;
  }
}

}  // namespace

void finalize_triangle(int t, Delaunay2* delaunay, SMwriter* smwriter) {
  Delaunay2Triangle& triangle = delaunay->triangles[t];
  int64_t idx[3];
  bool final[3];
  for (int k = 0; k < 3; k++) {
    Delaunay2Vertex* v = triangle.vertex[k];
    if (v->index == -1) {
      v->index = smwriter->v_count;
      const float position[3] = {static_cast<float>(v->x), static_cast<float>(v->y), v->z};
      smwriter->write_vertex(position);
    }
    idx[k] = v->index;
    final[k] = (--v->use_count == 0);
    if (final[k]) delaunay->deallocVertex(v);
  }
  smwriter->write_triangle(idx, final);
  unlink_neighbors(delaunay->triangles, triangle, 0);
  delaunay->deallocTriangle(t);
}

Trilace::Trilace() {
  pre_init_elements = static_cast<uint64_t*>(malloc(sizeof(uint64_t) * pre_init_capacity));
  if (!pre_init_elements) fail_run(1, "ERROR: malloc for pre-init elements failed\n");
}

Trilace::~Trilace() { free(pre_init_elements); }

bool Trilace::open(SMwriter* writer) {
  smwriter = writer;
  container = std::make_unique<SScontainer2D>();
  delaunay = std::make_unique<Delaunay2>();
  p_count = 0;
  pre_init = true;
  pre_init_count = 0;
  first_vertex = nullptr;
  second_vertex = nullptr;
  for (int64_t& count : dropped) count = 0;
  finalized_any = false;
  offset_x = offset_y = 0.0;
  return true;
}

void Trilace::add_comment(const char*) {}
void Trilace::set_datatype(SPdatatype) {}
void Trilace::set_finalizemethod(SPfinalizemethod) {}
void Trilace::set_npoints(int64_t) {}
void Trilace::write_header() {}

void Trilace::set_offset(const double* offset) {
  offset_x = offset[0];
  offset_y = offset[1];
  smwriter->set_offset(offset);
}

void Trilace::set_boundingbox(const double* bb_min, const double* bb_max) {
  container->open(bb_min, bb_max);
  spread_location_grid();
  float* lo = ensure_triple(bb_min_f);
  float* hi = ensure_triple(bb_max_f);
  for (int i = 0; i < 3; i++) {
    lo[i] = static_cast<float>(bb_min[i]);
    hi[i] = static_cast<float>(bb_max[i]);
  }
  smwriter->set_boundingbox(bb_min, bb_max);
}

void Trilace::set_boundingbox(const float* bb_min, const float* bb_max) {
  set_boundingbox(bb_min, bb_max, 0);
}

void Trilace::set_boundingbox(const float* bb_min, const float* bb_max, int cell) {
  float* lo = ensure_triple(bb_min_f);
  float* hi = ensure_triple(bb_max_f);
  if (cell != 0) {
    // The reported box is the enclosing root box in x and y, the given one in z.
    container->open(bb_min, bb_max, cell);
    lo[0] = container->min_x;
    lo[1] = container->min_y;
    lo[2] = bb_min[2];
    hi[0] = container->max_x;
    hi[1] = container->max_y;
    hi[2] = bb_max[2];
  } else {
    container->open(bb_min, bb_max);
    for (int i = 0; i < 3; i++) {
      lo[i] = bb_min[i];
      hi[i] = bb_max[i];
    }
  }
  spread_location_grid();
  smwriter->set_boundingbox(lo, hi);
}

void Trilace::spread_location_grid() {
  delaunay->set_location_grid(container->min_x, container->min_y, container->max_x,
                              container->max_y);
}

void Trilace::write_point(const float* point) { consume_vertex(delaunay->allocVertex(point)); }

void Trilace::write_point(const double* point) { consume_vertex(delaunay->allocVertex(point)); }

void Trilace::consume_vertex(Delaunay2Vertex* v) {
  // A coordinate that is not a finite number defeats every geometric test (an
  // orientation of NaN is "not collinear", so such a point could even found
  // the first triangle). A height that is not a finite number would spread
  // into every triangle and raster cell around the point. It is counted as
  // consumed.
  if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) {
    drop(v, std::isfinite(v->z) ? DROP_NOT_FINITE : DROP_HEIGHT_NOT_FINITE);
    p_count++;
    return;
  }
  if (!pre_init) {
    insert_streaming(v);
    p_count++;
    return;
  }
  append_element(ELEMENT_POINT, reinterpret_cast<uintptr_t>(v));
  if (first_vertex == nullptr) {
    first_vertex = v;
    return;
  }
  if (second_vertex == nullptr) {
    if (v->x != first_vertex->x || v->y != first_vertex->y) second_vertex = v;
    return;
  }
  if (delaunay->initialize(first_vertex, second_vertex, v)) release_pre_init_elements();
}

// Inserts a point of the running stream, unless it lies in no unfinalized
// leaf: in space the stream has already finalized, or outside the box, where
// no leaf keeps the circles of the triangles around it from being declared
// final. Such a point may fall inside triangles that were written out, so
// inserting it would corrupt the mesh. Before the first finalization nothing
// has been written, so a point outside the box (of a stream whose box is too
// small, typically one without finalization) is still inserted.
void Trilace::insert_streaming(Delaunay2Vertex* v) {
  if (container->get_leaf(v->x, v->y) == nullptr) {
    const bool inside = container->contains(v->x, v->y);
    if (inside || finalized_any) {
      drop(v, inside ? DROP_FINALIZED_SPACE : DROP_OUTSIDE_BOX);
      return;
    }
  }
  delaunay->insert(v, container.get());
}

void Trilace::drop(Delaunay2Vertex* v, DropReason reason) {
  if (dropped[reason]++ < kReportedDroppedPoints) {
    char x[64], y[64];
    format_coordinate(x, v->x, offset_x);
    format_coordinate(y, v->y, offset_y);
    fprintf(stderr, kDropMessages[reason].point, x, y);
  }
  delaunay->deallocVertex(v);
}

void Trilace::append_element(uint64_t type, uint64_t value) {
  if (pre_init_count + 1 >= pre_init_capacity) {
    void* block = pre_init_elements;
    const int capacity = pre_init_capacity + 10;
    if (!grow_las(&block, sizeof(uint64_t) * capacity)) {
      fail_run(1, "ERROR: cannot grow the buffer of early points to %d words\n",
               capacity);
    }
    pre_init_elements = static_cast<uint64_t*>(block);
    pre_init_capacity = capacity;
  }
  pre_init_elements[pre_init_count] = type;
  pre_init_elements[pre_init_count + 1] = value;
  pre_init_count += 2;
}

// Replays the buffered elements in arrival order. The three vertices of the
// first triangle are already in the store: first_vertex and second_vertex are
// recognised by pointer, and the last element is the vertex that completed
// the triangle. Every other buffered point (repeats of the first point, points
// collinear with the first two) is inserted now.
void Trilace::release_pre_init_elements() {
  pre_init = false;
  const int count = pre_init_count;
  for (int pos = 0; pos < count; pos += 2) {
    const uint64_t type = pre_init_elements[pos];
    const uint64_t value = pre_init_elements[pos + 1];
    if (type == ELEMENT_POINT) {
      auto* v = reinterpret_cast<Delaunay2Vertex*>(static_cast<uintptr_t>(value));
      if (v == first_vertex) {
        first_vertex = nullptr;
      } else if (v == second_vertex) {
        second_vertex = nullptr;
      } else if (pos != count - 2) {
        insert_streaming(v);
      }
      p_count++;
    } else if (type == ELEMENT_FINALIZE) {
      write_finalize_cell(static_cast<int>(value));
    } else {
      fail_run(1, "FATAL ERROR: pre-init element %d of %d is of unknown type %d.\n", pos,
               count, static_cast<int>(type));
    }
  }
  pre_init_count = 0;
}

void Trilace::write_finalize_cell(int cell) {
  if (pre_init) {
    if (first_vertex == nullptr) {
      finalized_any = true;
      container->finalize_cell(cell);  // no triangle exists that could be tested
    } else {
      append_element(ELEMENT_FINALIZE, static_cast<uint32_t>(cell));
    }
    return;
  }
  finalization_pass(cell);
}

void Trilace::finalization_pass(int cell) {
  finalized_any = true;
  const int retest = container->finalize_cell(cell);
  if (cell == 0) {
    final_flush();
    return;
  }
  if (retest == 1) {
    const int head = container->prepareParent();
    if (head != -1) retest_list(head, true);
  } else if (retest == 2) {
    for (int head = container->prepareLeaf(); head != -1; head = container->prepareLeaf()) {
      retest_list(head, false);
    }
  }
  test_pending_list();
}

// Re-tests a waiting list the container handed back after a split
// (after_split) or a finalization. Every walk reads `next` before handling a
// triangle, because attaching, relinking and freeing all overwrite it.
void Trilace::retest_list(int head, bool after_split) {
  Delaunay2Triangle* triangles = delaunay->triangles;
  for (int t = detach_list(triangles, head); t != -1;) {
    const int next = triangles[t].next;
    const bool final = after_split
                           ? container->is_circle_finalized_parent(&triangles[t], t)
                           : container->is_circle_finalized_leaf(&triangles[t], t);
    if (final) {
      finalize_triangle(t, delaunay.get(), smwriter);
    } else {
      link_into_leaf_list(t);
    }
    t = next;
  }
}

void Trilace::test_pending_list() {
  if (delaunay->pending == -1) return;
  Delaunay2Triangle* triangles = delaunay->triangles;
  const int head = detach_list(triangles, delaunay->pending);
  delaunay->pending = -1;
  for (int t = head; t != -1;) {
    const int next = triangles[t].next;
    Delaunay2Triangle& triangle = triangles[t];
    if (triangle.vertex[0] == delaunay->infinite) {
      handle_infinite_pending(t);
    } else {
      triangle.initialize(&triangle.vertex[0]->x, &triangle.vertex[1]->x, &triangle.vertex[2]->x);
      if (container->is_circle_finalized(&triangle, t)) {
        finalize_triangle(t, delaunay.get(), smwriter);
      } else {
        link_into_leaf_list(t);
      }
    }
    t = next;
  }
}

// An infinite triangle's fate depends on its hull edge. On the bounding box,
// facing out of it, no later point can lie beyond it, so once the finite
// triangle behind it is written the infinite one goes too; until then it
// waits on the pending list. Elsewhere a later point may still extend the
// hull there, so it moves to the hull list for good.
void Trilace::handle_infinite_pending(int t) {
  Delaunay2Triangle& triangle = delaunay->triangles[t];
  if (hull_edge_faces_out_of_box(triangle)) {
    if (triangle.neighbor[0] == NO_NEIGHBOR) {
      release_infinite(t);
    } else {
      append_to_list(t, delaunay->pending);
    }
  } else {
    triangle.cell = HULL_LIST_CELL;
    append_to_list(t, delaunay->hull);
  }
}

// Whether the hull edge (a, b) of the infinite triangle lies on a side of
// the box with the box behind it. The triangle's outer half-plane holds the
// points p with orient2d(p, a, b) > 0: beyond a vertical edge that is the
// side of larger x when a lies above b, beyond a horizontal edge the side of
// larger y when b lies right of a. In a stream that keeps its promises every
// vertex lies in the box, so an edge on a side always faces out; but the
// first triangle's corners may lie outside the box, and an edge of theirs on
// a side then faces into it, where points still arrive.
bool Trilace::hull_edge_faces_out_of_box(const Delaunay2Triangle& t) const {
  const Delaunay2Vertex* a = t.vertex[1];
  const Delaunay2Vertex* b = t.vertex[2];
  if (a->x == b->x) {
    return (a->x == static_cast<double>(container->max_x) && a->y > b->y) ||
           (a->x == static_cast<double>(container->min_x) && a->y < b->y);
  }
  return a->y == b->y && ((a->y == static_cast<double>(container->max_y) && b->x > a->x) ||
                          (a->y == static_cast<double>(container->min_y) && b->x < a->x));
}

// Releases an infinite triangle without output: its corners lose one use
// (the infinite vertex is never given back) and its infinite neighbours'
// links to it become the marker.
void Trilace::release_infinite(int t) {
  Delaunay2Triangle& triangle = delaunay->triangles[t];
  for (int k = 0; k < 3; k++) {
    Delaunay2Vertex* v = triangle.vertex[k];
    if (--v->use_count == 0 && v != delaunay->infinite) delaunay->deallocVertex(v);
  }
  unlink_neighbors(delaunay->triangles, triangle, 1);
  delaunay->deallocTriangle(t);
}

// Completes the attachment the container began: it set the triangle's `next`
// to the leaf's former head (-1 for an empty list) and its `cell` to the
// leaf; the triangle goes in at the tail of the circular list.
void Trilace::link_into_leaf_list(int t) {
  Delaunay2Triangle* triangles = delaunay->triangles;
  Delaunay2Triangle& triangle = triangles[t];
  const int former_head = triangle.next;
  if (former_head == -1) {
    triangle.next = triangle.prev = t;
    return;
  }
  triangle.prev = triangles[former_head].prev;
  triangles[triangle.prev].next = t;
  triangles[former_head].prev = t;
}

void Trilace::append_to_list(int t, int& head) {
  Delaunay2Triangle* triangles = delaunay->triangles;
  if (head == -1) {
    triangles[t].next = triangles[t].prev = t;
    head = t;
    return;
  }
  const int last = triangles[head].prev;
  triangles[t].prev = last;
  triangles[t].next = head;
  triangles[last].next = t;
  triangles[head].prev = t;
}

// Everything is finalized: every finite triangle still held is written
// without a test, first those of the leaves' waiting lists, then the pending
// ones. Infinite triangles are dropped; the hull list goes with the store.
void Trilace::final_flush() {
  Delaunay2Triangle* triangles = delaunay->triangles;
  for (int head = container->prepareLeaf(); head != -1; head = container->prepareLeaf()) {
    for (int t = detach_list(triangles, head); t != -1;) {
      const int next = triangles[t].next;
      finalize_triangle(t, delaunay.get(), smwriter);
      t = next;
    }
  }
  if (delaunay->pending == -1) return;
  const int head = detach_list(triangles, delaunay->pending);
  delaunay->pending = -1;
  for (int t = head; t != -1;) {
    const int next = triangles[t].next;
    if (triangles[t].vertex[0] == delaunay->infinite) {
      delaunay->deallocTriangle(t);
    } else {
      finalize_triangle(t, delaunay.get(), smwriter);
    }
    t = next;
  }
}

void Trilace::close(bool, bool) {
  if (container->root != nullptr) write_finalize_cell(0);
  container->close();
  container.reset();
  delaunay.reset();
  for (int reason = 0; reason < DROP_REASONS; reason++) {
    if (dropped[reason] > 0) fprintf(stderr, kDropMessages[reason].summary, dropped[reason]);
  }
  npoints = p_count;
  p_count = -1;
}
