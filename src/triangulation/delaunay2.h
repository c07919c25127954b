// The Delaunay triangle store: the part of the triangulation not written out
// yet, its pools, its lists, point location and insertion.
//
// Corners and edges. Corners 0, 1, 2 run counterclockwise; edge k is the
// edge opposite corner k and runs from corner k+1 to corner k+2 (mod 3), so
// the inside lies to the left of every edge:
//
//                c2
//       edge 1  /  \  edge 0       edge 0 runs c1 -> c2,
//              /    \              edge 1 runs c2 -> c0,
//            c0 ---- c1            edge 2 runs c0 -> c1.
//              edge 2
//
// Neighbour encoding. neighbor[k] describes the triangle across edge k:
//     neighbor[k] = 4 * t + j
// where t is the adjacent triangle and j the slot of t's neighbor array that
// points back (t.neighbor[j] == 4 * this + k). Decode with >> 2 and & 3.
// NO_NEIGHBOR (-19999999) marks an edge whose other side has been written
// out and released; test for it before decoding.
//
// Infinite vertex. One vertex record, `infinite`, closes the hull: a
// triangle is infinite exactly when its corner 0 is `infinite`. Edge 0 of an
// infinite triangle is a hull edge stored clockwise along the hull (corner 1
// to corner 2), so the outside of the hull lies to its left, like the inside
// of a counterclockwise finite triangle. neighbor[0] is the finite triangle
// behind the hull edge, neighbor[1] the infinite triangle sharing corner 2,
// neighbor[2] the infinite triangle sharing corner 1.
//
// Lists. Every live triangle is on exactly one circular doubly linked list,
// threaded through SScircle::next/prev and named by SScircle::cell:
//   nullptr        the pending list (new triangles, not yet tested),
//   HULL_LIST_CELL the hull list (infinite triangles that can never go),
//   a cell         that quadtree leaf's waiting list.
// SScircle::radius is -1.0 for a triangle whose circle is not computed yet,
// 0.0 for a free slot, positive once computed; a slot is alive exactly when
// radius != 0.0. During an insertion a removed triangle that still serves as
// a template counts its pending wall tokens in radius (1.0, 2.0, 3.0).
#ifndef TRILACE_DELAUNAY2_H
#define TRILACE_DELAUNAY2_H

#include <cstdint>
#include <vector>

#include "locationgrid.h"
#include "predicates.h"
#include "sscontainer2d.h"

constexpr int NO_NEIGHBOR = -19999999;

inline SScell2D* const HULL_LIST_CELL = reinterpret_cast<SScell2D*>(~uintptr_t{0});

struct Delaunay2Vertex {
  Delaunay2Vertex* next;  // free-list link, meaningful only while free
  double x, y;            // x, y, lifted are consecutive: &x is a point for
  double lifted;          // the predicates and a lifted point for circles
  float z;                // carried to the output, never used in geometry
  int use_count;          // live triangles (finite or infinite) with this corner
  int64_t index;          // output number; -1 until first written
};

struct Delaunay2Triangle : SScircle {
  Delaunay2Vertex* vertex[3];  // counterclockwise; corner 0 infinite for hull triangles
  int neighbor[3];
};

class Delaunay2 {
 public:
  Delaunay2Vertex* infinite = nullptr;
  Delaunay2Vertex* vertex_free = nullptr;
  int vertex_chunk = 0;
  Delaunay2Triangle* triangles = nullptr;  // moves when it grows: keep indices
  int triangle_free = -1;
  int triangle_count = 0;
  int triangle_max = 0;
  int triangle_capacity = 0;
  int last_triangle = -1;
  int pending = -1;
  int hull = -1;

  // Points rejected because they coincided with an existing vertex.
  int64_t stat_duplicate_points = 0;
  // Points dropped because every search for their triangle gave up.
  int64_t stat_unlocated_points = 0;

  // The work stack of insertion: `dfs_stack_cur` entries in use out of
  // `dfs_stack_max`; it grows by 500 entries whenever a push finds it full.
  // Empty between calls.
  int* dfs_stack = nullptr;
  int dfs_stack_cur = 0;
  int dfs_stack_max = 0;

  Delaunay2();
  ~Delaunay2();
  Delaunay2(const Delaunay2&) = delete;
  Delaunay2& operator=(const Delaunay2&) = delete;

  Delaunay2Vertex* allocVertex(const float* p);
  Delaunay2Vertex* allocVertex(const double* p);
  void deallocVertex(Delaunay2Vertex* v);
  // A new slot, appended to the pending list with radius -1.0. Any pointer
  // into `triangles` taken before this call must be recomputed afterwards.
  int allocTriangle();
  // Frees a slot without unlinking it from its list.
  void deallocTriangle(int t);
  void unlinkFromList(int t);
  // Whether v lies in t's circumcircle (closed); for an infinite triangle,
  // in the open outer half-plane of its hull edge or on the edge itself.
  bool inCircle(const Delaunay2Triangle* t, const Delaunay2Vertex* v) const;

  // Triangle containing v, -1 when v coincides with a vertex, -2 when the
  // search gave up.
  int locate(const Delaunay2Vertex* v, int start) const;
  int locate_special(const Delaunay2Vertex* v, const Delaunay2Triangle* t) const;
  int locate_brute(const Delaunay2Vertex* v) const;

  // Builds the first triangle and its three infinite neighbours; false, with
  // nothing changed, when a, b, c are collinear.
  bool initialize(Delaunay2Vertex* a, Delaunay2Vertex* b, Delaunay2Vertex* c);
  // Adds v; false when v coincides with an existing vertex (v is then given
  // back and counted as a duplicate) or when no search could place it (v is
  // then given back, counted as unlocated, and a warning is printed). A null
  // container, or a point outside every leaf, skips the waiting-list hints.
  bool insert(Delaunay2Vertex* v, SScontainer2D* container);
  // Retriangulates around v, which lies in triangle t (inside or on its
  // boundary) and coincides with none of its corners.
  void update(Delaunay2Vertex* v, int t);

  // Spreads the buckets of location hints over the box (see
  // locationgrid.h): a walk starts from a bucket's triangle when it is
  // closer to the new point than the last triangle. The result is the same
  // as without hints: the hinted walk counts only where every start gives
  // the same answer.
  void set_location_grid(double min_x, double min_y, double max_x, double max_y);

  Delaunay2Triangle& triangle(int t) { return triangles[t]; }
  const Delaunay2Triangle& triangle(int t) const { return triangles[t]; }

 private:
  std::vector<Delaunay2Vertex*> vertex_chunks;  // released by the destructor

  LocationGrid location_grid;  // empty until set_location_grid

  bool inOuterHalfPlane(const Delaunay2Triangle* t, const Delaunay2Vertex* v) const;
  void addVertexChunk();
  Delaunay2Vertex* takeVertex();
  void growTriangles();
  int locateWithHints(const Delaunay2Vertex* v, SScontainer2D* container,
                      const int* grid_slot) const;
  int startTriangle(const Delaunay2Vertex* v, int last, const int* grid_slot) const;
  bool strictlyInside(const Delaunay2Triangle& t, const Delaunay2Vertex* v) const;
  int locateFromWaitingList(const Delaunay2Vertex* v, const SScell2D* leaf) const;
  class WorkStack;
  void growWorkStack();
  void removeFromTriangulation(int t, int first_edge, int edges, WorkStack& stack);
  void pushEdge(int t, int k, WorkStack& stack);
  void releaseIfUnreferenced(int t);
  int addFanTriangle(Delaunay2Vertex* a, Delaunay2Vertex* b, Delaunay2Vertex* c);
};

// The pool and list operations run several times per inserted point.

inline int Delaunay2::allocTriangle() {
  if (triangle_free == -1) growTriangles();
  const int t = triangle_free;
  Delaunay2Triangle& tri = triangles[t];
  triangle_free = tri.next;
  last_triangle = t;
  if (++triangle_count > triangle_max) triangle_max = triangle_count;

  tri.radius = -1.0f;
  tri.cell = nullptr;
  if (pending == -1) {
    tri.next = t;
    tri.prev = t;
    pending = t;
  } else {
    const int last = triangles[pending].prev;
    tri.prev = last;
    tri.next = pending;
    triangles[last].next = t;
    triangles[pending].prev = t;
  }
  return t;
}

inline void Delaunay2::deallocTriangle(int t) {
  triangles[t].radius = 0.0f;
  triangles[t].next = triangle_free;
  triangle_free = t;
  triangle_count--;
}

inline void Delaunay2::unlinkFromList(int t) {
  const Delaunay2Triangle& tri = triangles[t];
  triangles[tri.prev].next = tri.next;
  triangles[tri.next].prev = tri.prev;
  const int successor = (tri.next == t) ? -1 : tri.next;
  if (tri.cell == nullptr) {
    if (pending == t) pending = successor;
  } else if (tri.cell == HULL_LIST_CELL) {
    if (hull == t) hull = successor;
  } else if (tri.cell->head == t) {
    // The cell keeps the radius of its head; for an emptied list that is
    // the radius of t itself, which nobody reads.
    tri.cell->head = successor;
    tri.cell->head_radius = triangles[tri.next].radius;
  }
}

inline bool Delaunay2::inCircle(const Delaunay2Triangle* t, const Delaunay2Vertex* v) const {
  if (t->vertex[0] == infinite) return inOuterHalfPlane(t, v);
  return incircle(&t->vertex[0]->x, &t->vertex[1]->x, &t->vertex[2]->x, &v->x) >= 0.0;
}

#endif
