#include "delaunay2.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "failure.h"
#include "lasutility.h"
#include "predicates.h"

namespace {

constexpr int kFirstVertexChunk = 1024;
constexpr int kFirstTriangleCapacity = 1024;
constexpr int kStackIncrement = 500;
constexpr int kWalkBudget = 3000;
constexpr int kWaitingListTries = 7;
// A neighbour reference 4 * t + slot must fit in an int.
constexpr int kMaxTriangles = INT_MAX / 4;

const double* xy(const Delaunay2Vertex* v) { return &v->x; }

// Table lookups: cheaper than the compare-and-select they replace in the
// insertion loop.
constexpr int kNext3[3] = {1, 2, 0};
constexpr int kPrev3[3] = {2, 0, 1};
int next3(int k) { return kNext3[k]; }
int prev3(int k) { return kPrev3[k]; }

// Sets the neighbour links across an edge in both directions.
void link_edge(Delaunay2Triangle* triangles, int t, int k, int u, int j) {
  triangles[t].neighbor[k] = 4 * u + j;
  triangles[u].neighbor[j] = 4 * t + k;
}

enum class OnSegment { kOff, kInterior, kEndpoint };

// Where p, known to be collinear with the segment a-b, lies on it. Points are
// ordered along the segment by x, or by y for a vertical segment; equality of
// that coordinate with an end's therefore means p is that end.
OnSegment segment_position(const double* p, const double* a, const double* b,
                           const char* test_name) {
  int axis = 0;
  if (a[0] == b[0]) {
    if (a[1] == b[1]) {
      fail_run(1, "FATAL ERROR: identical endpoints in %s() test\n", test_name);
    }
    axis = 1;
  }
  const double pv = p[axis], av = a[axis], bv = b[axis];
  if (!((av <= pv && pv <= bv) || (bv <= pv && pv <= av))) return OnSegment::kOff;
  return (pv == av || pv == bv) ? OnSegment::kEndpoint : OnSegment::kInterior;
}

OnSegment InSegment(const double* p, const double* a, const double* b) {
  return segment_position(p, a, b, "InSegment");
}

// The store contradicts itself: in a consistent one no walk enters more
// triangles than are alive and no cavity holds more of them. Ending the run
// is the only safe answer, since another step could loop for ever.
// `what` names the runaway (a walk, a cavity) and `does` what it did too often.
[[noreturn]] void store_corrupt(const char* what, const char* does, const double* p, int live) {
  fail_run(1, "FATAL ERROR: %s point (%.17g, %.17g) %s more than the %d live triangles\n",
           what, p[0], p[1], does, live);
}

}  // namespace

Delaunay2::Delaunay2() {
  dfs_stack = static_cast<int*>(malloc(sizeof(int) * kStackIncrement));
  if (dfs_stack == nullptr) {
    fail_run(1, "ERROR: malloc %d for delaunay work stack failed\n", kStackIncrement);
  }
  dfs_stack_max = kStackIncrement;

  triangle_capacity = kFirstTriangleCapacity;

  vertex_chunk = kFirstVertexChunk;
  infinite = takeVertex();
  infinite->next = nullptr;
  infinite->x = 0.0;
  infinite->y = 0.0;
  infinite->lifted = 1.0;
  infinite->z = 0.0f;

  exactinit();
}

Delaunay2::~Delaunay2() {
  if (stat_duplicate_points != 0 && std::uncaught_exceptions() == 0) {
    fprintf(stderr, "duplicate_points %" PRId64 "\n", stat_duplicate_points);
  }
  free(triangles);
  for (Delaunay2Vertex* chunk : vertex_chunks) free(chunk);
  free(dfs_stack);
}

// ---------------------------------------------------------------------------
// Pools

void Delaunay2::addVertexChunk() {
  const int n = vertex_chunk;
  auto* chunk = static_cast<Delaunay2Vertex*>(malloc(sizeof(Delaunay2Vertex) * static_cast<size_t>(n)));
  if (chunk == nullptr) fail_run(1, "ERROR: malloc for delaunay vertex buffer failed\n");
  vertex_chunks.push_back(chunk);
  for (int i = 0; i + 1 < n; i++) chunk[i].next = &chunk[i + 1];
  chunk[n - 1].next = nullptr;
  vertex_free = chunk;
  if (vertex_chunk <= INT_MAX / 3) vertex_chunk = vertex_chunk * 3 / 2;
}

Delaunay2Vertex* Delaunay2::takeVertex() {
  if (vertex_free == nullptr) addVertexChunk();
  Delaunay2Vertex* v = vertex_free;
  vertex_free = v->next;
  v->use_count = 0;
  v->index = -1;
  return v;
}

Delaunay2Vertex* Delaunay2::allocVertex(const float* p) {
  Delaunay2Vertex* v = takeVertex();
  v->x = p[0];
  v->y = p[1];
  v->lifted = v->x * v->x + v->y * v->y;
  v->z = p[2];
  return v;
}

Delaunay2Vertex* Delaunay2::allocVertex(const double* p) {
  Delaunay2Vertex* v = takeVertex();
  v->x = p[0];
  v->y = p[1];
  v->lifted = v->x * v->x + v->y * v->y;
  v->z = static_cast<float>(p[2]);
  return v;
}

void Delaunay2::deallocVertex(Delaunay2Vertex* v) {
  v->next = vertex_free;
  vertex_free = v;
}

// Called with every slot in use: creates the array or grows it by half and
// threads the new slots, in increasing order, into the free-slot list. A
// failure ends the run before any slot beyond the old capacity is touched.
void Delaunay2::growTriangles() {
  int first_new = 0;
  if (triangles == nullptr) {
    triangles = static_cast<Delaunay2Triangle*>(
        malloc(sizeof(Delaunay2Triangle) * static_cast<size_t>(triangle_capacity)));
    if (triangles == nullptr) {
      fail_run(1, "ERROR: malloc %d for delaunay triangle buffer failed\n",
               triangle_capacity);
    }
  } else {
    long long grown = static_cast<long long>(triangle_capacity) * 3 / 2;
    if (grown > kMaxTriangles) grown = kMaxTriangles;
    void* block = triangles;
    if (grown <= triangle_capacity ||
        !grow_las(&block, sizeof(Delaunay2Triangle) * static_cast<size_t>(grown))) {
      fail_run(1, "ERROR: realloc %d for delaunay triangle buffer failed\n",
               static_cast<int>(grown));
    }
    triangles = static_cast<Delaunay2Triangle*>(block);
    first_new = triangle_capacity;
    triangle_capacity = static_cast<int>(grown);
  }
  for (int t = first_new; t < triangle_capacity; t++) {
    triangles[t].next = t + 1;
    triangles[t].radius = 0.0f;
  }
  triangles[triangle_capacity - 1].next = -1;
  triangle_free = first_new;
}

bool Delaunay2::inOuterHalfPlane(const Delaunay2Triangle* t, const Delaunay2Vertex* v) const {
  // The "circle" of an infinite triangle is the open outer half-plane of
  // its hull edge plus the closed edge itself.
  const double* p = xy(v);
  const double* a = xy(t->vertex[1]);
  const double* b = xy(t->vertex[2]);
  const double s = orient2d(a, b, p);
  if (s != 0.0) return s > 0.0;
  return segment_position(p, a, b, "OnSegment") != OnSegment::kOff;
}

// ---------------------------------------------------------------------------
// Point location

// A straight walk towards v from the midpoint M of an edge of the start
// triangle that v does not lie beyond. In the current triangle, entered
// through edge e, v lies on the inner side of e; the line from M through
// the opposite corner c(e) decides which of the two other edges the segment
// M->v can leave by, and that edge is tested first.
//
// v lying inside that edge proves v is in the triangle only when the
// segment M->v really crosses the entry edge, which needs M on the start
// edge. M is computed in floating point, though, and the rounding can put
// it off the edge by more than the triangle is wide: a sliver with a long
// edge, such as two corners 1e-17 apart at y = 1.7e19 and a third corner
// near the origin, has its edge midpoint rounded by hundreds of units. The
// line from such an M can pass on the wrong side of a corner, and a point
// just beyond the untested edge was taken for inside: the cavity then grew
// from a triangle that does not hold the point, the mesh overlapped itself
// and later insertions never ended. So a triangle is only accepted once v
// lies inside both edges; when it does not, the walk leaves by the edge v
// lies beyond. Every step thus crosses an edge that v lies beyond, which
// ends in a Delaunay triangulation whatever M is. With M on the start edge
// the second test always agrees (the walk only takes one extra test at its
// end), so every walk that was right before takes the same path.
int Delaunay2::locate(const Delaunay2Vertex* v, int start) const {
  const double* p = xy(v);
  int t = start;
  const Delaunay2Triangle* tri = &triangles[t];
  int e = 0;
  double s = orient2d(p, xy(tri->vertex[1]), xy(tri->vertex[2]));
  if (s < 0.0) {
    int through = 0;  // edge to cross first, or -1 when another edge faces v
    if (tri->neighbor[0] == NO_NEIGHBOR) {
      if (tri->vertex[0] == infinite) return -2;
      through = -1;
      s = orient2d(p, xy(tri->vertex[0]), xy(tri->vertex[1]));
      if (s >= 0.0) {
        e = 2;
      } else if (tri->neighbor[2] != NO_NEIGHBOR) {
        through = 2;
      } else {
        s = orient2d(p, xy(tri->vertex[2]), xy(tri->vertex[0]));
        if (s >= 0.0) {
          e = 1;
        } else if (tri->neighbor[1] != NO_NEIGHBOR) {
          through = 1;
        } else {
          return -2;
        }
      }
    }
    if (through >= 0) {
      const int n = tri->neighbor[through];
      t = n >> 2;
      e = n & 3;
      tri = &triangles[t];
    }
  }

  const Delaunay2Vertex* a = tri->vertex[next3(e)];
  const Delaunay2Vertex* b = tri->vertex[prev3(e)];
  if (s == 0.0) {
    const OnSegment on = InSegment(p, xy(a), xy(b));
    if (on == OnSegment::kEndpoint) return -1;
    if (on == OnSegment::kInterior) return t;
  }
  const double mid[2] = {(a->x + b->x) * 0.5, (a->y + b->y) * 0.5};

  // A walk may give up after kWalkBudget crossings; in a smaller store,
  // running out of live triangles first means it has gone round in a circle.
  const bool walk_bounded_by_store = triangle_count < kWalkBudget;
  int budget = walk_bounded_by_store ? triangle_count : kWalkBudget;
  for (;;) {
    if (tri->vertex[0] == infinite) return (s != 0.0) ? t : locate_special(v, tri);
    const Delaunay2Vertex* apex = tri->vertex[e];
    const Delaunay2Vertex* left = tri->vertex[next3(e)];
    const Delaunay2Vertex* right = tri->vertex[prev3(e)];
    // v strictly inside the first edge tested: the other one decides (see
    // above).
    int leave;
    OnSegment on = OnSegment::kOff;
    if (orient2d(p, mid, xy(apex)) > 0.0) {
      s = orient2d(p, xy(left), xy(apex));
      leave = prev3(e);
      if (s < 0.0) {
        s = orient2d(p, xy(apex), xy(right));
        if (s < 0.0) return t;
        leave = next3(e);
      }
    } else {
      if (p[0] == apex->x && p[1] == apex->y) return -1;
      s = orient2d(p, xy(apex), xy(right));
      leave = next3(e);
      if (s < 0.0) {
        s = orient2d(p, xy(left), xy(apex));
        if (s < 0.0) return t;
        leave = prev3(e);
      }
    }
    if (s == 0.0) on = InSegment(p, xy(tri->vertex[next3(leave)]), xy(tri->vertex[prev3(leave)]));
    if (on == OnSegment::kEndpoint) return -1;
    if (on == OnSegment::kInterior) return t;

    const int n = tri->neighbor[leave];
    if (n == NO_NEIGHBOR) return -2;
    t = n >> 2;
    e = n & 3;
    tri = &triangles[t];
    if (--budget == 0) {
      if (walk_bounded_by_store) store_corrupt("walk to", "crosses", p, triangle_count);
      return -2;
    }
  }
}

// v is collinear with the hull edge of the infinite triangle t but not on
// it: walk along the hull in v's direction until a hull edge is no longer
// collinear with v (its outer half-plane then holds v) or v turns out to lie
// on a hull edge.
int Delaunay2::locate_special(const Delaunay2Vertex* v, const Delaunay2Triangle* t) const {
  const double* p = xy(v);
  for (int steps = 0;; steps++) {
    if (steps > triangle_count) store_corrupt("walk along the hull to", "crosses", p, triangle_count);
    const double* a = xy(t->vertex[1]);
    const double* b = xy(t->vertex[2]);
    int axis = 0;
    if (a[0] == b[0]) {
      if (a[1] == b[1]) {
        fail_run(1, "FATAL ERROR: degenerate finite edge of infinite triangle\n");
      }
      axis = 1;
    }
    const double pv = p[axis], av = a[axis], bv = b[axis];
    const bool increasing = av < bv;
    int n;
    if (increasing ? pv > bv : pv < bv) {
      n = t->neighbor[1];  // beyond b: the infinite triangle sharing corner 2
    } else if (increasing ? pv < av : pv > av) {
      n = t->neighbor[2];  // beyond a: the infinite triangle sharing corner 1
    } else {
      return (pv == av || pv == bv) ? -1 : static_cast<int>(t - triangles);
    }
    if (n == NO_NEIGHBOR) return -2;
    t = &triangles[n >> 2];
    if (orient2d(p, xy(t->vertex[2]), xy(t->vertex[1])) != 0.0) {
      return static_cast<int>(t - triangles);
    }
  }
}

// Scans every live slot. A hull edge whose line holds v settles nothing by
// itself: v may lie beyond its end, and the walk along the hull from there
// stops where hull triangles on the box's border have already been released
// (their finite neighbours written). In a stream of gridded points a later
// point on the border, beyond a run of such released hull edges, is exactly
// that case; the triangle that holds it (an infinite one whose open outer
// half-plane holds it, or one with it on an edge) is further on in the scan.
int Delaunay2::locate_brute(const Delaunay2Vertex* v) const {
  const double* p = xy(v);
  bool hull_walk_gave_up = false;
  for (int t = 0; t < triangle_max; t++) {
    const Delaunay2Triangle& tri = triangles[t];
    if (tri.radius == 0.0f) continue;
    const double* c1 = xy(tri.vertex[1]);
    const double* c2 = xy(tri.vertex[2]);
    if (tri.vertex[0] == infinite) {
      const double s = orient2d(p, c1, c2);
      if (s > 0.0) return t;
      if (s == 0.0) {
        const int r = locate_special(v, &tri);
        if (r != -2) return r;
        hull_walk_gave_up = true;
      }
      continue;
    }
    const double* c0 = xy(tri.vertex[0]);
    const double s0 = orient2d(p, c1, c2);
    const double s1 = orient2d(p, c2, c0);
    const double s2 = orient2d(p, c0, c1);
    if (s0 >= 0.0 && s1 >= 0.0 && s2 >= 0.0) {
      const int zeros = (s0 == 0.0) + (s1 == 0.0) + (s2 == 0.0);
      return zeros >= 2 ? -1 : t;
    }
  }
  if (hull_walk_gave_up) return -2;
  fail_run(1, "FATAL ERROR: fail to brute_locate a point\n");
}

// Tries triangles of the leaf's waiting list, spreading out from the head in
// both directions: head, prev, next, prev.prev, next.next, ... Lists of up to
// seven triangles are tried completely, each triangle once.
int Delaunay2::locateFromWaitingList(const Delaunay2Vertex* v, const SScell2D* leaf) const {
  if (leaf->head == -1) return -2;
  int backward = leaf->head;
  int forward = leaf->head;
  int tried = leaf->head;
  int r = locate(v, tried);
  for (int i = 1; r == -2 && i < kWaitingListTries; i++) {
    const int candidate = (i % 2 == 1) ? (backward = triangles[backward].prev)
                                       : (forward = triangles[forward].next);
    if (candidate == tried) break;  // the two directions have met
    r = locate(v, candidate);
    tried = candidate;
  }
  return r;
}

void Delaunay2::set_location_grid(double min_x, double min_y, double max_x, double max_y) {
  location_grid.spread(min_x, min_y, max_x, max_y);
}

// The grid bucket's triangle when it is live and strictly closer to v than
// the last triangle made, else the last triangle (-1 without either). The
// distance is taken to corner 1, which is finite in every triangle.
int Delaunay2::startTriangle(const Delaunay2Vertex* v, int last, const int* grid_slot) const {
  if (grid_slot == nullptr) return last;
  const int hint = *grid_slot;
  if (hint < 0 || hint >= triangle_max || hint == last || triangles[hint].radius == 0.0f) {
    return last;
  }
  const auto distance2 = [v](const Delaunay2Triangle& t) {
    const double dx = t.vertex[1]->x - v->x;
    const double dy = t.vertex[1]->y - v->y;
    return dx * dx + dy * dy;
  };
  if (last == -1 || distance2(triangles[hint]) < distance2(triangles[last])) return hint;
  return last;
}

bool Delaunay2::strictlyInside(const Delaunay2Triangle& t, const Delaunay2Vertex* v) const {
  if (t.vertex[0] == infinite) return false;
  const double* p = xy(v);
  return orient2d(xy(t.vertex[1]), xy(t.vertex[2]), p) > 0.0 &&
         orient2d(xy(t.vertex[2]), xy(t.vertex[0]), p) > 0.0 &&
         orient2d(xy(t.vertex[0]), xy(t.vertex[1]), p) > 0.0;
}

// Cheap, likely starting points first: the newest triangle, triangles
// waiting on v's leaf and on its siblings, the newest hull triangle, and
// only then a scan of every slot.
//
// Before them a walk from the grid's hint, kept only when its answer cannot
// depend on where a walk starts: v repeats a vertex, or lies strictly inside
// a finite triangle. A point on an edge or outside the hull has several valid
// answers, and the one found decides the order in which the new triangles are
// made (and so the output order); those points take the walk from the last
// triangle, the same as without the grid.
int Delaunay2::locateWithHints(const Delaunay2Vertex* v, SScontainer2D* container,
                               const int* grid_slot) const {
  const bool last_live = last_triangle >= 0 && triangles[last_triangle].radius != 0.0f;
  const int last = last_live ? last_triangle : -1;
  const int start = startTriangle(v, last, grid_slot);
  if (start != last) {
    const int r = locate(v, start);
    if (r == -1 || (r >= 0 && strictlyInside(triangles[r], v))) return r;
  }
  int r = last != -1 ? locate(v, last) : -2;

  const SScell2D* leaf = (r == -2 && container != nullptr) ? container->get_leaf(v->x, v->y) : nullptr;
  if (leaf != nullptr) {
    r = locateFromWaitingList(v, leaf);
    const SScell2D* parent = leaf->parent;
    for (int j = 0; r == -2 && parent != nullptr && j < 4; j++) {
      const SScell2D* sibling = parent->child[j];
      if ((parent->child_mask & (1u << j)) == 0 || sibling == nullptr || sibling == leaf ||
          sibling->head == -1) {
        continue;
      }
      r = locate(v, sibling->head);
    }
  }

  if (r == -2) {
    if (hull != -1) r = locate(v, triangles[hull].prev);
    if (r == -2) r = locate_brute(v);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Insertion

// Called by a push that finds the stack full.
[[gnu::noinline]] void Delaunay2::growWorkStack() {
  const int grown = dfs_stack_max + kStackIncrement;
  void* block = dfs_stack;
  if (!grow_las(&block, sizeof(int) * static_cast<size_t>(grown))) {
    fail_run(1, "ERROR: realloc %d for delaunay work stack failed\n", grown);
  }
  dfs_stack = static_cast<int*>(block);
  dfs_stack_max = grown;
}

// The store's work stack held in locals for the length of one update: the
// triangle records are ints too, so every store into them would otherwise
// force the stack's fields to be read again.
class Delaunay2::WorkStack {
 public:
  explicit WorkStack(Delaunay2& store)
      : store(store), data(store.dfs_stack), top(store.dfs_stack_cur),
        capacity(store.dfs_stack_max) {}
  ~WorkStack() { store.dfs_stack_cur = top; }
  WorkStack(const WorkStack&) = delete;
  WorkStack& operator=(const WorkStack&) = delete;

  bool empty() const { return top == 0; }
  int pop() { return data[--top]; }
  void push(int entry) {
    if (top == capacity) grow();
    data[top++] = entry;
  }

 private:
  Delaunay2& store;
  int* data;
  int top;
  int capacity;

  void grow() {
    store.dfs_stack_cur = top;
    store.growWorkStack();
    data = store.dfs_stack;
    capacity = store.dfs_stack_max;
  }
};

bool Delaunay2::initialize(Delaunay2Vertex* a, Delaunay2Vertex* b, Delaunay2Vertex* c) {
  const double orientation = orient2d(xy(a), xy(b), xy(c));
  if (orientation == 0.0) return false;
  pending = -1;
  hull = -1;
  const int t0 = allocTriangle();
  const int t1 = allocTriangle();
  const int t2 = allocTriangle();
  const int t3 = allocTriangle();
  if (orientation < 0.0) {
    Delaunay2Vertex* swap = a;
    a = b;
    b = swap;
  }
  //            a
  //   T3     /   \    T2        T0 = (a, b, c), counterclockwise;
  //        /  T0   \            T1, T2, T3 = the infinite triangles on its
  //      b --------- c          edges 0, 1, 2, each hull edge stored
  //           T1                clockwise.
  const auto set = [this](int t, Delaunay2Vertex* c0, Delaunay2Vertex* c1, Delaunay2Vertex* c2) {
    triangles[t].vertex[0] = c0;
    triangles[t].vertex[1] = c1;
    triangles[t].vertex[2] = c2;
  };
  set(t0, a, b, c);
  set(t1, infinite, c, b);
  set(t2, infinite, a, c);
  set(t3, infinite, b, a);
  link_edge(triangles, t0, 0, t1, 0);
  link_edge(triangles, t0, 1, t2, 0);
  link_edge(triangles, t0, 2, t3, 0);
  link_edge(triangles, t1, 1, t3, 2);
  link_edge(triangles, t1, 2, t2, 1);
  link_edge(triangles, t2, 2, t3, 1);

  stat_duplicate_points = 0;
  stat_unlocated_points = 0;
  infinite->use_count = 3;
  a->use_count = 3;
  b->use_count = 3;
  c->use_count = 3;
  return true;
}

bool Delaunay2::insert(Delaunay2Vertex* v, SScontainer2D* container) {
  int* const grid_slot =
      location_grid.empty() ? nullptr : &location_grid.hint(v->x, v->y, triangle_count);
  const int t = locateWithHints(v, container, grid_slot);
  if (t >= 0) {
    update(v, t);
    if (grid_slot != nullptr) *grid_slot = last_triangle;
    return true;
  }
  if (t == -1) {
    stat_duplicate_points++;
  } else {
    stat_unlocated_points++;
    fprintf(stderr, "WARNING: no triangle found for point (%.17g, %.17g); point dropped\n", v->x,
            v->y);
  }
  deallocVertex(v);
  return false;
}

// The cavity traversal.
//
// Work stack entries:
//   x >= 0   neighbour reference 4 * u + j: triangle u, entered through its
//            edge j, still to be tested against v;
//   x < 0    wall token ~(4 * w + k): w has left the triangulation, and its
//            edge k, whose far side has been written out (NO_NEIGHBOR), is
//            part of the cavity boundary.
// A removed triangle counts its wall tokens still on the stack in `radius`
// and keeps its slot (and its place on its list) until the last one has
// been used, because the new triangle built on the wall copies its corners.
//
// Every cavity boundary edge yields one new triangle with v opposite that
// edge. The push orders (edges 0, 1, 2 of t; edges j+1, j+2 of an entered
// triangle, popped in reverse) walk the boundary clockwise around v, so each
// new triangle shares the edge from v to their common corner with the one
// built just before it:
//
//        a                 N = (v, a, b), counterclockwise, v in slot s
//        | ` .             (s = 0 here). N's edge v-b, slot s+1, is joined
//        |     ` .         to the remembered slot of P, the triangle built
//        |   N     v       before N; N's edge v-a, slot s+2, is remembered
//        |     . ` |       for the triangle built after it. Around v the
//        | . `  P  |       new triangles follow each other clockwise.
//        b ------- c
//
// The last triangle closes the fan with the first one.
void Delaunay2::update(Delaunay2Vertex* v, int t) {
  // Slot of v in the new triangle built on edge j of a kept triangle u; the
  // corners chosen below keep an infinite corner in slot 0.
  static const int kSlotOfV[3] = {0, 2, 1};

  // Only triangles alive now can join the cavity, each once.
  const int live = triangle_count;
  int cavity_budget = live - 1;

  WorkStack stack(*this);
  removeFromTriangulation(t, 0, 3, stack);

  int first = -1, first_slot = 0;
  int previous = -1, previous_slot = 0;
  while (!stack.empty()) {
    const int x = stack.pop();
    int n;  // the new triangle
    int s;  // slot of v in it, also the slot facing the cavity boundary edge
    if (x >= 0) {
      const int u = x >> 2;
      const int j = x & 3;
      if (inCircle(&triangles[u], v)) {
        if (--cavity_budget < 0) store_corrupt("cavity of", "holds", xy(v), live);
        removeFromTriangulation(u, next3(j), 2, stack);
        continue;
      }
      // u's corners in reverse order, (c0, c2, c1), with v in its slot:
      // (v, c2, c1) on edge 0, (c0, c2, v) on edge 1, (c0, v, c1) on edge 2.
      s = kSlotOfV[j];
      Delaunay2Vertex* corner[3] = {triangles[u].vertex[0], triangles[u].vertex[2],
                                    triangles[u].vertex[1]};
      corner[s] = v;
      n = addFanTriangle(corner[0], corner[1], corner[2]);
      triangles[n].neighbor[s] = x;
      triangles[u].neighbor[j] = 4 * n + s;
    } else {
      const int w = ~x >> 2;
      s = ~x & 3;
      Delaunay2Vertex* corner[3] = {triangles[w].vertex[0], triangles[w].vertex[1],
                                    triangles[w].vertex[2]};
      corner[s] = v;
      n = addFanTriangle(corner[0], corner[1], corner[2]);
      triangles[n].neighbor[s] = NO_NEIGHBOR;
      triangles[w].radius -= 1.0f;
      releaseIfUnreferenced(w);
    }

    if (first == -1) {
      first = n;
      first_slot = next3(s);
    } else {
      link_edge(triangles, n, next3(s), previous, previous_slot);
    }
    previous = n;
    previous_slot = prev3(s);
  }
  link_edge(triangles, first, first_slot, previous, previous_slot);
}

// t leaves the triangulation: its corners lose a use, the given edges
// (first_edge and the following ones, 2 or 3 of them) go on the work stack.
[[gnu::always_inline]] inline void Delaunay2::removeFromTriangulation(int t, int first_edge,
                                                                     int edges, WorkStack& stack) {
  Delaunay2Triangle& tri = triangles[t];
  tri.radius = 0.0f;
  tri.vertex[0]->use_count--;
  tri.vertex[1]->use_count--;
  tri.vertex[2]->use_count--;
  pushEdge(t, first_edge, stack);
  pushEdge(t, next3(first_edge), stack);
  if (edges == 3) pushEdge(t, prev3(first_edge), stack);
  releaseIfUnreferenced(t);
}

// Edge k of the removed triangle t goes on the work stack: the neighbour
// across it, or a wall token counted in t's radius.
[[gnu::always_inline]] inline void Delaunay2::pushEdge(int t, int k, WorkStack& stack) {
  Delaunay2Triangle& tri = triangles[t];
  const int n = tri.neighbor[k];
  if (n != NO_NEIGHBOR) {
    stack.push(n);
  } else {
    stack.push(~(4 * t + k));
    tri.radius += 1.0f;
  }
}

inline void Delaunay2::releaseIfUnreferenced(int t) {
  if (triangles[t].radius != 0.0f) return;
  unlinkFromList(t);
  deallocTriangle(t);
}

inline int Delaunay2::addFanTriangle(Delaunay2Vertex* a, Delaunay2Vertex* b, Delaunay2Vertex* c) {
  const int n = allocTriangle();
  Delaunay2Triangle& tri = triangles[n];
  tri.vertex[0] = a;
  tri.vertex[1] = b;
  tri.vertex[2] = c;
  a->use_count++;
  b->use_count++;
  c->use_count++;
  return n;
}
