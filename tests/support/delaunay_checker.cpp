/*
 * Checks triangle lists and triangle stores for Delaunay triangulation tests, using exact orient2d
 * and incircle predicates. check_delaunay requires in-range indices and strictly counterclockwise
 * triangles. It requires each directed edge to be used once and every interior edge to be locally
 * Delaunay. Unpaired edges must form one convex, counterclockwise boundary cycle that winds once,
 * and each distinct location must be the vertex of exactly one point. Without triangles, all
 * points must be collinear. store_triangles lists the live finite triangles of a Delaunay2 store,
 * and check_store checks that store's neighbour links, use counts, per-owner circular lists and
 * free-slot list. Every check stops at the first failure and returns a formatted message.
 */
#include "delaunay_checker.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "delaunay2.h"
#include "predicates.h"

namespace delaunay_check {

namespace {

// The format attribute lets the compiler check the arguments against the printf format.
Result failure(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
Result failure(const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  // vsnprintf truncates longer messages to 511 characters.
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  return Result{false, text};
}

// The predicates read x and then y from this address, so y must directly follow x in Point.
const double* xy(const Point& p) { return &p.x; }

// One triangle edge in the direction the triangle lists it. Sorted by key, edges group by start
// vertex and then by end vertex.
struct DirectedEdge {
  uint64_t key;  // from << 32 | to
  int triangle;
  int slot;      // the edge runs from corner slot to corner slot+1
};

uint64_t edge_key(int from, int to) {
  // The casts through uint32_t keep a negative index from sign-extending into the high half.
  // edge_key(1, 2) is 0x0000000100000002.
  return (static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32) | static_cast<uint32_t>(to);
}

// Direction of a->b in the half-turn [0, pi) (true) or [pi, 2 pi) (false).
bool upper_half(const Point& a, const Point& b) {
  // A horizontal direction counts as upper only when it points toward +x, so every nonzero
  // direction falls in exactly one half.
  return b.y > a.y || (b.y == a.y && b.x > a.x);
}

// For collinear a, b, c: does b->c continue in the direction of a->b?
bool goes_on(const Point& a, const Point& b, const Point& c) {
  // The test compares along x unless the segment a->b is vertical, in which case it compares along
  // y. A zero-length step b->c does not count as going on.
  if (a.x != b.x) return (a.x < b.x) == (b.x < c.x) && b.x != c.x;
  return (a.y < b.y) == (b.y < c.y) && b.y != c.y;
}

Result check_vertices_used(const std::vector<Point>& points, const std::vector<Triangle>& triangles) {
  std::vector<char> used(points.size(), 0);
  for (const Triangle& t : triangles) {
    for (int v : t) used[v] = 1;
  }
  std::vector<int> order(points.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
  // Sorting by (x, y) puts coincident points next to each other, so each group below covers one
  // location.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return points[a].x < points[b].x || (points[a].x == points[b].x && points[a].y < points[b].y);
  });
  for (size_t begin = 0; begin < order.size();) {
    size_t end = begin;
    int vertex = -1;
    for (; end < order.size() && points[order[end]].x == points[order[begin]].x &&
           points[order[end]].y == points[order[begin]].y;
         end++) {
      // Duplicate points may be left out of the triangulation, but exactly one point per location
      // must be a vertex. Two points at the same spot both used fails, and none used fails too.
      if (!used[order[end]]) continue;
      if (vertex != -1) {
        return failure("points %d and %d coincide and are both vertices", vertex, order[end]);
      }
      vertex = order[end];
    }
    if (vertex == -1) {
      const Point& p = points[order[begin]];
      return failure("point %d (%.17g, %.17g) is not a vertex", order[begin], p.x, p.y);
    }
    begin = end;
  }
  return Result{};
}

Result check_without_triangles(const std::vector<Point>& points) {
  for (size_t i = 1; i < points.size(); i++) {
    // Points equal to point 0 are skipped until the first distinct point i. Together with point 0
    // it fixes the line that every later point must lie on.
    if (points[i].x == points[0].x && points[i].y == points[0].y) continue;
    for (size_t k = i + 1; k < points.size(); k++) {
      if (orient2d(xy(points[0]), xy(points[i]), xy(points[k])) != 0.0) {
        return failure("no triangles, but points 0, %zu and %zu are not collinear", i, k);
      }
    }
    // Only the first distinct point is needed. If all points coincide, the loop passes without any
    // test.
    break;
  }
  return Result{};
}

// `next` maps each boundary vertex to the end of its outgoing boundary edge.
Result check_boundary(const std::vector<Point>& points, const std::unordered_map<int, int>& next) {
  if (next.empty()) return failure("no boundary edges");
  // The walk may start at any boundary vertex, because the cycle checks below do not depend on
  // where it begins.
  const int start = next.begin()->first;
  int prev = start;
  int cur = next.at(start);
  size_t steps = 1;
  int upward_turns = 0;
  for (;;) {
    const auto it = next.find(cur);
    if (it == next.end()) return failure("boundary edge into %d does not continue", cur);
    const int following = it->second;
    const Point& a = points[prev];
    const Point& b = points[cur];
    const Point& c = points[following];
    const double turn = orient2d(xy(a), xy(b), xy(c));
    // All turns must be left turns or straight continuations, which makes the boundary convex and
    // counterclockwise.
    if (turn < 0.0) return failure("boundary turns right at vertex %d", cur);
    if (turn == 0.0 && !goes_on(a, b, c)) return failure("boundary reverses at vertex %d", cur);
    // The counter grows each time the edge direction passes from the lower half into the upper
    // half. Going once around with only left turns crosses exactly once.
    if (!upper_half(a, b) && upper_half(b, c)) upward_turns++;
    // The turn at start is checked before leaving, so every vertex of the cycle is tested once.
    if (cur == start) break;
    if (++steps > next.size()) return failure("boundary edges do not close into a cycle");
    prev = cur;
    cur = following;
  }
  // Fewer steps than edges means the walk closed a cycle that leaves other boundary edges out.
  if (steps != next.size()) {
    return failure("boundary is not a single cycle (%zu of %zu edges)", steps, next.size());
  }
  if (upward_turns != 1) return failure("boundary winds %d times", upward_turns);
  return Result{};
}

}  // namespace

Result check_delaunay(const std::vector<Point>& points, const std::vector<Triangle>& triangles) {
  // The predicate tables are initialized before any orient2d or incircle call.
  exactinit();
  const int n = static_cast<int>(points.size());
  if (triangles.empty()) return check_without_triangles(points);

  std::vector<DirectedEdge> edges;
  edges.reserve(triangles.size() * 3);
  for (size_t t = 0; t < triangles.size(); t++) {
    const Triangle& tri = triangles[t];
    for (int v : tri) {
      if (v < 0 || v >= n) return failure("triangle %zu has vertex %d out of range", t, v);
    }
    // A zero-area triangle fails here as well as a clockwise one.
    if (orient2d(xy(points[tri[0]]), xy(points[tri[1]]), xy(points[tri[2]])) <= 0.0) {
      return failure("triangle %zu (%d %d %d) is not counterclockwise", t, tri[0], tri[1], tri[2]);
    }
    for (int k = 0; k < 3; k++) {
      edges.push_back({edge_key(tri[k], tri[(k + 1) % 3]), static_cast<int>(t), k});
    }
  }
  // Sorting by key makes duplicate edges adjacent and lets lower_bound find each reverse edge.
  std::sort(edges.begin(), edges.end(),
            [](const DirectedEdge& a, const DirectedEdge& b) { return a.key < b.key; });

  std::unordered_map<int, int> boundary_next;
  for (size_t i = 0; i < edges.size(); i++) {
    const DirectedEdge& e = edges[i];
    const int from = static_cast<int>(e.key >> 32);
    const int to = static_cast<int>(e.key & 0xffffffffu);
    // The same directed edge in two triangles means overlapping triangles, with two triangles on
    // the same side of one edge.
    if (i + 1 < edges.size() && edges[i + 1].key == e.key) {
      return failure("edge %d->%d is used by triangles %d and %d", from, to, e.triangle,
                     edges[i + 1].triangle);
    }
    const uint64_t twin_key = edge_key(to, from);
    const auto twin = std::lower_bound(
        edges.begin(), edges.end(), twin_key,
        [](const DirectedEdge& a, uint64_t key) { return a.key < key; });
    if (twin == edges.end() || twin->key != twin_key) {
      // An edge without a reverse twin is a boundary edge, and each vertex may start at most one
      // of them.
      if (!boundary_next.emplace(from, to).second) {
        return failure("vertex %d starts two boundary edges", from);
      }
      continue;
    }
    // Both directions of an interior edge reach this point, and only the one with from < to is
    // tested.
    if (from > to) continue;  // each interior edge once
    const Triangle& mine = triangles[e.triangle];
    // The twin runs from corner slot to slot+1 of its own triangle, so corner slot+2 is the vertex
    // across the edge.
    const int opposite = triangles[twin->triangle][(twin->slot + 2) % 3];
    // (from, to, third corner) is counterclockwise, so a positive incircle puts the opposite
    // vertex strictly inside the circumcircle. Cocircular points (zero) pass.
    if (incircle(xy(points[from]), xy(points[to]), xy(points[mine[(e.slot + 2) % 3]]),
                 xy(points[opposite])) > 0.0) {
      return failure("edge %d-%d is not locally Delaunay (triangles %d and %d)", from, to,
                     e.triangle, twin->triangle);
    }
  }

  Result boundary = check_boundary(points, boundary_next);
  if (!boundary.ok) return boundary;
  return check_vertices_used(points, triangles);
}

std::vector<Triangle> store_triangles(const Delaunay2& store) {
  std::vector<Triangle> result;
  for (int t = 0; t < store.triangle_max; t++) {
    const Delaunay2Triangle& tri = store.triangle(t);
    // Radius 0 marks a free slot, and check_links allows the infinite vertex only in corner 0, so
    // this test drops every triangle that touches it.
    if (tri.radius == 0.0f || tri.vertex[0] == store.infinite) continue;
    result.push_back({static_cast<int>(tri.vertex[0]->index),
                      static_cast<int>(tri.vertex[1]->index),
                      static_cast<int>(tri.vertex[2]->index)});
  }
  return result;
}

namespace {

// Walks the circular list from `head`, marking its members in `seen`.
Result check_list(const Delaunay2& store, int head, const SScell2D* owner, std::vector<char>& seen) {
  int t = head;
  int steps = 0;
  do {
    if (t < 0 || t >= store.triangle_max) return failure("list link to slot %d out of range", t);
    const Delaunay2Triangle& tri = store.triangle(t);
    // Triangles are checked for range, liveness, owner and duplicates before their links are
    // followed.
    if (tri.radius == 0.0f) return failure("free slot %d is on a list", t);
    if (tri.cell != owner) return failure("triangle %d is on a list its cell does not name", t);
    if (seen[t]) return failure("triangle %d is on a list twice", t);
    seen[t] = 1;
    // Each next link must lead back through prev, which keeps the list doubly linked.
    if (tri.next < 0 || tri.next >= store.triangle_max || store.triangle(tri.next).prev != t) {
      return failure("list links of triangle %d are not mutual", t);
    }
    t = tri.next;
    // Counting steps stops a list that loops without returning to head.
    if (++steps > store.triangle_max) return failure("list from %d does not close", head);
  } while (t != head);
  return Result{};
}

Result check_links(const Delaunay2& store, int t, bool markers_allowed) {
  const Delaunay2Triangle& tri = store.triangle(t);
  for (int k = 0; k < 3; k++) {
    if (k != 0 && tri.vertex[k] == store.infinite) {
      return failure("triangle %d has the infinite vertex in corner %d", t, k);
    }
    const int n = tri.neighbor[k];
    if (n == NO_NEIGHBOR) {
      if (!markers_allowed) return failure("triangle %d has no neighbour on edge %d", t, k);
      continue;
    }
    // A neighbour value packs the slot as 4 * u plus the edge j, so j = 3 cannot be valid.
    const int u = n >> 2;
    const int j = n & 3;
    if (n < 0 || j == 3 || u >= store.triangle_max || store.triangle(u).radius == 0.0f) {
      return failure("triangle %d links edge %d to a dead or invalid slot (%d)", t, k, n);
    }
    const Delaunay2Triangle& other = store.triangle(u);
    // Triangle 5 linking edge 1 to u means u must store 4*5+1 = 21 on edge j.
    if (other.neighbor[j] != 4 * t + k) {
      return failure("link %d.%d -> %d.%d is not mutual", t, k, u, j);
    }
    // Edge k joins corners k+1 and k+2, and the neighbour must hold the same two vertices in the
    // reverse order.
    if (tri.vertex[(k + 1) % 3] != other.vertex[(j + 2) % 3] ||
        tri.vertex[(k + 2) % 3] != other.vertex[(j + 1) % 3]) {
      return failure("triangles %d and %d do not share the corners of their common edge", t, u);
    }
  }
  return Result{};
}

}  // namespace

Result check_store(const Delaunay2& store, bool markers_allowed) {
  std::unordered_map<const Delaunay2Vertex*, int> uses;
  std::unordered_set<SScell2D*> cells;
  int live = 0;
  for (int t = 0; t < store.triangle_max; t++) {
    const Delaunay2Triangle& tri = store.triangle(t);
    if (tri.radius == 0.0f) continue;
    live++;
    Result links = check_links(store, t, markers_allowed);
    if (!links.ok) return links;
    // The tally includes the infinite vertex, so its use_count is checked too.
    for (const Delaunay2Vertex* v : tri.vertex) uses[v]++;
    // Null marks the pending list and HULL_LIST_CELL marks the hull list. Other cells are gathered
    // here to walk their lists below.
    if (tri.cell != nullptr && tri.cell != HULL_LIST_CELL) cells.insert(tri.cell);
  }
  if (live != store.triangle_count) {
    return failure("%d live slots but triangle_count %d", live, store.triangle_count);
  }
  for (const auto& [v, count] : uses) {
    if (v->use_count != count) {
      return failure("vertex (%.17g, %.17g) has use_count %d but %d live triangles", v->x, v->y,
                     v->use_count, count);
    }
  }

  // A shared seen table across all lists catches a triangle that sits on two lists.
  std::vector<char> seen(store.triangle_max, 0);
  Result lists;
  if (store.pending != -1) lists = check_list(store, store.pending, nullptr, seen);
  if (lists.ok && store.hull != -1) lists = check_list(store, store.hull, HULL_LIST_CELL, seen);
  for (SScell2D* cell : cells) {
    if (!lists.ok) break;
    if (cell->head == -1) return failure("cell %d names triangles but its list is empty", cell->idx);
    lists = check_list(store, cell->head, cell, seen);
    // The head radius is compared only after the list checks passed, so the head slot is known to
    // be live.
    if (lists.ok && cell->head_radius != store.triangle(cell->head).radius) {
      return failure("cell %d: head_radius differs from its head's radius", cell->idx);
    }
  }
  if (!lists.ok) return lists;
  // Every live triangle must be reached by the pending list, the hull list or the list of its
  // cell.
  for (int t = 0; t < store.triangle_max; t++) {
    if (store.triangle(t).radius != 0.0f && !seen[t]) {
      return failure("triangle %d is on no list its owner reaches", t);
    }
  }

  int free_slots = 0;
  // The free list runs through next from triangle_free. Its length is bounded so that a loop is
  // reported instead of spinning forever.
  for (int t = store.triangle_free; t != -1; t = store.triangle(t).next) {
    if (t < 0 || t >= store.triangle_capacity) return failure("free-slot link %d out of range", t);
    if (store.triangle(t).radius != 0.0f) return failure("live slot %d on the free list", t);
    if (++free_slots > store.triangle_capacity) return failure("free-slot list does not end");
  }
  // When the triangle array exists, free plus live slots must add up to the capacity.
  if (store.triangles != nullptr && free_slots != store.triangle_capacity - store.triangle_count) {
    return failure("%d free slots listed, %d expected", free_slots,
                   store.triangle_capacity - store.triangle_count);
  }
  return Result{};
}

}  // namespace delaunay_check
