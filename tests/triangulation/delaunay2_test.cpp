#include "delaunay2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "delaunay_checker.h"
#include "point_order.h"
#include "predicates.h"
#include "sscontainer2d.h"
#include "testutil.h"

using delaunay_check::Point;
using delaunay_check::Triangle;

namespace {

Delaunay2Vertex* make_vertex(Delaunay2& d, const Point& p, int index) {
  const double xyz[3] = {p.x, p.y, 0.0};
  Delaunay2Vertex* v = d.allocVertex(xyz);
  v->index = index;
  return v;
}

// Fills a fresh store the way the streaming engine starts one: the first
// point, the first point differing from it and the first point off their
// line make the first triangle; every other point is then inserted in the
// given order. Returns the number of points insert rejected.
int build(Delaunay2& d, const std::vector<Point>& points, const std::vector<int>& order,
          SScontainer2D* container = nullptr) {
  const auto same = [&](int a, int b) {
    return points[a].x == points[b].x && points[a].y == points[b].y;
  };
  size_t second = 1;
  while (second < order.size() && same(order[0], order[second])) second++;
  size_t third = second + 1;
  while (third < order.size() && orient2d(&points[order[0]].x, &points[order[second]].x,
                                          &points[order[third]].x) == 0.0) {
    third++;
  }
  if (third >= order.size()) {
    ADD_FAILURE() << "no three points off one line";
    return -1;
  }
  EXPECT_TRUE(d.initialize(make_vertex(d, points[order[0]], order[0]),
                           make_vertex(d, points[order[second]], order[second]),
                           make_vertex(d, points[order[third]], order[third])));
  int rejected = 0;
  for (size_t i = 1; i < order.size(); i++) {
    if (i == second || i == third) continue;
    if (!d.insert(make_vertex(d, points[order[i]], order[i]), container)) rejected++;
  }
  return rejected;
}

std::vector<int> identity_order(size_t n) {
  std::vector<int> order(n);
  for (size_t i = 0; i < n; i++) order[i] = static_cast<int>(i);
  return order;
}

int build(Delaunay2& d, const std::vector<Point>& points) {
  return build(d, points, identity_order(points.size()));
}

void expect_valid(const Delaunay2& d, const std::vector<Point>& points,
                  const std::vector<Triangle>& written = {}) {
  const delaunay_check::Result store = delaunay_check::check_store(d, !written.empty());
  EXPECT_TRUE(store.ok) << store.failure;
  std::vector<Triangle> triangles = delaunay_check::store_triangles(d);
  triangles.insert(triangles.end(), written.begin(), written.end());
  const delaunay_check::Result mesh = delaunay_check::check_delaunay(points, triangles);
  EXPECT_TRUE(mesh.ok) << mesh.failure;
}

std::vector<Point> uniform(int n, double size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coord(0.0, size);
  std::vector<Point> points(n);
  for (Point& p : points) p = {coord(rng), coord(rng)};
  return points;
}

std::vector<Point> grid(int nx, int ny) {
  std::vector<Point> points;
  for (int y = 0; y < ny; y++) {
    for (int x = 0; x < nx; x++) points.push_back({double(x), double(y)});
  }
  return points;
}

template <typename T>
void shuffle(std::vector<T>& items, unsigned seed) {
  std::mt19937 rng(seed);
  std::shuffle(items.begin(), items.end(), rng);
}

// The lattice points on the circle of radius 65 about the origin.
std::vector<Point> lattice_circle() {
  std::vector<Point> points;
  for (int x = -65; x <= 65; x++) {
    for (int y = -65; y <= 65; y++) {
      if (x * x + y * y == 65 * 65) points.push_back({double(x), double(y)});
    }
  }
  return points;
}

// Like the engine's release of a final triangle: the neighbours get the
// marker, the corners lose a use, the slot is freed.
Triangle write_out(Delaunay2& d, int t) {
  Delaunay2Triangle& tri = d.triangle(t);
  for (int n : tri.neighbor) {
    if (n != NO_NEIGHBOR) d.triangle(n >> 2).neighbor[n & 3] = NO_NEIGHBOR;
  }
  for (Delaunay2Vertex* v : tri.vertex) v->use_count--;
  const Triangle indices = {static_cast<int>(tri.vertex[0]->index),
                            static_cast<int>(tri.vertex[1]->index),
                            static_cast<int>(tri.vertex[2]->index)};
  d.unlinkFromList(t);
  d.deallocTriangle(t);
  return indices;
}

int free_list_length(const Delaunay2& d) {
  int n = 0;
  for (const Delaunay2Vertex* v = d.vertex_free; v != nullptr; v = v->next) n++;
  return n;
}

// ---------------------------------------------------------------------------
// Point sets inserted and checked by the Delaunay checker

struct PointSet {
  std::string name;
  std::function<std::vector<Point>()> make;
  int duplicates;
};

std::vector<PointSet> point_sets() {
  return {
      {"uniform", [] { return uniform(3000, 1000.0, 1); }, 0},
      {"grid_shuffled",
       [] {
         std::vector<Point> p = grid(40, 40);
         shuffle(p, 2);
         return p;
       },
       0},
      {"grid_row_major", [] { return grid(40, 40); }, 0},
      {"line_then_one_off",
       [] {
         std::vector<Point> p;
         for (int i = 0; i < 100; i++) p.push_back({double(i), 2.0 * i + 1.0});
         shuffle(p, 3);
         p.push_back({50.0, 0.0});
         return p;
       },
       0},
      {"hull_lines_extended",  // points beyond the ends of collinear hull edges
       [] {
         std::vector<Point> p = {{0, 0}, {1, 0}, {0.5, 1}};
         for (int i = 2; i < 40; i++) {
           p.push_back({double(i), 0.0});
           p.push_back({1.0 - i, 0.0});
           p.push_back({0.5 * i, double(i)});
         }
         return p;
       },
       0},
      {"duplicate_clusters",
       [] {
         std::vector<Point> distinct = uniform(300, 100.0, 4);
         std::vector<Point> p;
         for (size_t i = 0; i < distinct.size(); i++) {
           for (size_t k = 0; k <= i % 4; k++) p.push_back(distinct[i]);
         }
         shuffle(p, 5);
         return p;
       },
       450},  // 300 points repeated 1, 2, 3, 4 times in turn: 750 in all
      {"outside_in_every_direction",
       [] {
         std::vector<Point> p = {{0, 0}, {1, 0}, {0, 1}};
         for (int i = 1; i < 600; i++) {
           p.push_back({(1.0 + i) * std::cos(2.4 * i), (1.0 + i) * std::sin(2.4 * i)});
         }
         return p;
       },
       0},
      {"on_hull_edges",
       [] {
         std::vector<Point> p = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
         for (int k : {4, 1, 7, 2, 6, 3, 5}) {
           p.insert(p.end(), {{double(k), 0}, {8, double(k)}, {double(k), 8}, {0, double(k)}});
         }
         for (const Point& q : uniform(50, 8.0, 6)) p.push_back(q);
         return p;
       },
       0},
      {"cocircular_then_centre",
       [] {
         std::vector<Point> p = lattice_circle();
         shuffle(p, 7);
         p.push_back({0.0, 0.0});
         return p;
       },
       0},
      {"tiny_and_far_from_origin",
       [] {
         std::vector<Point> p = uniform(1000, 1e-6, 8);
         for (Point& q : p) q = {q.x + 1e6, q.y - 3e6};
         return p;
       },
       0},
  };
}

class Delaunay2PointSetTest : public ::testing::TestWithParam<PointSet> {};

TEST_P(Delaunay2PointSetTest, InsertionGivesTheDelaunayTriangulation) {
  const std::vector<Point> points = GetParam().make();
  Delaunay2 d;
  EXPECT_EQ(build(d, points), GetParam().duplicates);
  EXPECT_EQ(d.stat_duplicate_points, GetParam().duplicates);
  EXPECT_EQ(d.stat_unlocated_points, 0);
  EXPECT_EQ(d.dfs_stack_cur, 0);
  expect_valid(d, points);
}

INSTANTIATE_TEST_SUITE_P(PointSets, Delaunay2PointSetTest, ::testing::ValuesIn(point_sets()),
                         [](const auto& info) { return info.param.name; });

// Small adversarial sets: every coordinate is one of three to six values
// shared by the whole set, drawn from floats between the smallest subnormal
// and 3.4e38. Points repeat, runs of them are exactly collinear (equal x or
// equal y), and long slivers appear, such as two corners 1e-17 apart at
// y = 1.7e19 with a third near the origin, whose edge midpoints round far off
// their edges. The draws use only mt19937's raw output, so every platform
// builds the same table.
constexpr float kSharedValues[] = {0.0f,          1.4e-45f, 5.5e-40f, 1.1754944e-38f, 1.2e-32f,
                                   8.7e-18f,      0.00048828125f, 0.5f, 1.0f,     4.0f,
                                   1.7105085e19f, 2.86e20f, 3.4028235e38f};

std::vector<Point> shared_value_set(unsigned seed) {
  std::mt19937 rng(seed);
  const size_t count = 4 + rng() % 13;
  const unsigned shared = 3 + seed % 4;
  float values[6];
  for (unsigned i = 0; i < shared; i++) {
    values[i] = kSharedValues[rng() % std::size(kSharedValues)];
    if (rng() % 4 == 0) values[i] = -values[i];
  }
  std::vector<Point> points(count);
  for (Point& p : points) {
    const float x = values[rng() % shared];
    p = {x, values[rng() % shared]};
  }
  return points;
}

// Whether some three of the points are not collinear.
bool spans_a_triangle(const std::vector<Point>& points) {
  for (const Point& b : points) {
    if (b.x == points[0].x && b.y == points[0].y) continue;
    for (const Point& c : points) {
      if (orient2d(&points[0].x, &b.x, &c.x) != 0.0) return true;
    }
    return false;
  }
  return false;
}

TEST(Delaunay2SharedValueSets, EachGivesTheDelaunayTriangulation) {
  int checked = 0;
  std::string failure;
  testing::internal::CaptureStderr();  // each store reports its duplicates
  for (unsigned seed = 0; seed < 10000 && failure.empty(); seed++) {
    const std::vector<Point> points = shared_value_set(seed);
    if (!spans_a_triangle(points)) continue;
    Delaunay2 d;
    build(d, points);
    const delaunay_check::Result store = delaunay_check::check_store(d);
    const delaunay_check::Result mesh =
        delaunay_check::check_delaunay(points, delaunay_check::store_triangles(d));
    if (!store.ok || !mesh.ok || d.stat_unlocated_points != 0 || d.dfs_stack_cur != 0) {
      failure = "seed " + std::to_string(seed) + ": " + store.failure + mesh.failure;
    }
    checked++;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
  EXPECT_GT(checked, 8000);
}

TEST(Delaunay2Large, MillionUniformPointsInHilbertOrder) {
  const std::vector<Point> points = uniform(1000000, 1.0, 9);
  Delaunay2 d;
  EXPECT_EQ(build(d, points, hilbert_order(points)), 0);
  expect_valid(d, points);
}

// The location grid over a box that covers only part of the points: points
// in random order, inside the box, far outside it in every direction, and
// on a shuffled lattice (ties on edges), still give the triangulation.
TEST(Delaunay2LocationGrid, RandomOrderInsideAndOutsideItsBox) {
  std::vector<Point> points = uniform(20000, 100.0, 4);
  for (const Point& far : {Point{-1e6, 50}, Point{1e6, 50}, Point{50, -1e6}, Point{50, 1e6},
                           Point{-3e5, -3e5}, Point{3e5, 3e5}}) {
    points.push_back(far);
  }
  const std::vector<Point> lattice = grid(40, 40);
  points.insert(points.end(), lattice.begin(), lattice.end());
  shuffle(points, 8);
  Delaunay2 d;
  d.set_location_grid(0.0, 0.0, 50.0, 50.0);
  EXPECT_EQ(build(d, points), 0);
  EXPECT_EQ(d.stat_unlocated_points, 0);
  expect_valid(d, points);
}

// Slot by slot, the same triangles with the same links, lists and pools.
void expect_same_store(const Delaunay2& a, const Delaunay2& b) {
  ASSERT_EQ(a.triangle_max, b.triangle_max);
  EXPECT_EQ(a.triangle_count, b.triangle_count);
  EXPECT_EQ(a.last_triangle, b.last_triangle);
  EXPECT_EQ(a.pending, b.pending);
  EXPECT_EQ(a.triangle_free, b.triangle_free);
  const auto same_vertex = [&](const Delaunay2Vertex* u, const Delaunay2Vertex* v) {
    if (u == a.infinite || v == b.infinite) return u == a.infinite && v == b.infinite;
    return u->x == v->x && u->y == v->y;
  };
  for (int t = 0; t < a.triangle_max; t++) {
    const Delaunay2Triangle& s = a.triangle(t);
    const Delaunay2Triangle& u = b.triangle(t);
    ASSERT_EQ(s.radius == 0.0f, u.radius == 0.0f) << "slot " << t;
    if (s.radius == 0.0f) continue;
    for (int k = 0; k < 3; k++) {
      ASSERT_TRUE(same_vertex(s.vertex[k], u.vertex[k])) << "slot " << t << " corner " << k;
      ASSERT_EQ(s.neighbor[k], u.neighbor[k]) << "slot " << t << " edge " << k;
    }
    ASSERT_EQ(s.next, u.next) << "slot " << t;
  }
}

// Grid hints only choose where a walk starts, but a point on an edge or
// outside the hull has several valid answers, and the one found decides the
// order in which the new triangles are made (and so the output order).
// Points of every kind, in random order (so hints are taken often), must
// leave the store exactly as walks from the last triangle alone do.
TEST(Delaunay2LocationGrid, HintsNeverChangeTheStore) {
  std::vector<Point> points = uniform(3000, 50.0, 11);
  const std::vector<Point> lattice = grid(30, 30);  // edges, cocircular quadruples
  points.insert(points.end(), lattice.begin(), lattice.end());
  points.insert(points.end(), lattice.begin(), lattice.begin() + 50);  // repeats
  for (const Point& far : {Point{-500, 20}, Point{700, 20}, Point{20, -900}, Point{25, 800}}) {
    points.push_back(far);
  }
  shuffle(points, 12);

  Delaunay2 plain;
  const int rejected = build(plain, points);
  Delaunay2 hinted;
  hinted.set_location_grid(0.0, 0.0, 50.0, 50.0);
  EXPECT_EQ(build(hinted, points), rejected);
  expect_same_store(plain, hinted);
  expect_valid(plain, points);
}

TEST(Delaunay2Large, ThousandByThousandGrid) {
  const std::vector<Point> points = grid(1000, 1000);
  Delaunay2 d;
  EXPECT_EQ(build(d, points, hilbert_order(points)), 0);
  expect_valid(d, points);
}

// ---------------------------------------------------------------------------
// Pools and lists

TEST(Delaunay2Pool, VertexChunksGrowByHalf) {
  Delaunay2 d;
  EXPECT_EQ(d.infinite->use_count, 0);
  EXPECT_EQ(d.infinite->lifted, 1.0);
  EXPECT_EQ(free_list_length(d), 1023);
  EXPECT_EQ(d.vertex_chunk, 1536);

  const float pf[3] = {1.5f, -2.0f, 7.25f};
  Delaunay2Vertex* first = d.allocVertex(pf);
  EXPECT_EQ(first, d.infinite + 1);
  EXPECT_EQ(first->lifted, 1.5 * 1.5 + 4.0);
  EXPECT_EQ(first->z, 7.25f);
  EXPECT_EQ(first->index, -1);
  const double pd[3] = {0.1, 0.2, 0.1};
  Delaunay2Vertex* second = d.allocVertex(pd);
  EXPECT_EQ(second, d.infinite + 2);
  EXPECT_EQ(second->x, 0.1);
  EXPECT_EQ(second->z, 0.1f);

  for (int i = 2; i < 1023; i++) d.allocVertex(pd);
  EXPECT_EQ(d.vertex_free, nullptr);
  d.allocVertex(pd);  // the 1024th: a chunk of 1536
  EXPECT_EQ(free_list_length(d), 1535);
  EXPECT_EQ(d.vertex_chunk, 2304);
  for (int i = 0; i < 1536; i++) d.allocVertex(pd);  // exhausts it, opens one of 2304
  EXPECT_EQ(free_list_length(d), 2303);
  EXPECT_EQ(d.vertex_chunk, 3456);

  d.deallocVertex(first);
  EXPECT_EQ(d.allocVertex(pd), first);
}

TEST(Delaunay2Pool, TriangleArrayGrowsAndReusesFreedSlotsFirst) {
  Delaunay2 d;
  EXPECT_EQ(d.triangles, nullptr);
  EXPECT_EQ(d.allocTriangle(), 0);
  EXPECT_EQ(d.triangle_capacity, 1024);
  for (int t = 1; t < 1024; t++) ASSERT_EQ(d.allocTriangle(), t);
  EXPECT_EQ(d.allocTriangle(), 1024);
  EXPECT_EQ(d.triangle_capacity, 1536);
  EXPECT_EQ(d.last_triangle, 1024);

  // The pending list holds the slots in allocation order.
  int t = d.pending;
  for (int expected = 0; expected <= 1024; expected++, t = d.triangle(t).next) {
    ASSERT_EQ(t, expected);
    ASSERT_EQ(d.triangle(t).radius, -1.0f);
  }
  EXPECT_EQ(t, d.pending);

  d.unlinkFromList(500);
  d.deallocTriangle(500);
  EXPECT_EQ(d.triangle_count, 1024);
  EXPECT_EQ(d.allocTriangle(), 500);
  EXPECT_EQ(d.triangle(d.pending).prev, 500);  // appended at the end again
  EXPECT_EQ(d.allocTriangle(), 1025);
  EXPECT_EQ(d.triangle_max, 1026);
}

TEST(Delaunay2Pool, UnlinkKeepsCellHeadAndRadius) {
  Delaunay2 d;
  SScell2D cell{};
  const int a = d.allocTriangle();
  const int b = d.allocTriangle();
  const int c = d.allocTriangle();
  for (int t : {a, b, c}) d.unlinkFromList(t);
  EXPECT_EQ(d.pending, -1);
  // Waiting list a -> b -> c -> a, head a.
  const int members[3] = {a, b, c};
  const float radii[3] = {1.0f, 2.5f, 4.0f};
  for (int i = 0; i < 3; i++) {
    Delaunay2Triangle& tri = d.triangle(members[i]);
    tri.cell = &cell;
    tri.radius = radii[i];
    tri.next = members[(i + 1) % 3];
    tri.prev = members[(i + 2) % 3];
  }
  cell.head = a;
  cell.head_radius = 1.0f;

  d.unlinkFromList(c);  // not the head: head and radius stay
  EXPECT_EQ(cell.head, a);
  EXPECT_EQ(cell.head_radius, 1.0f);
  d.unlinkFromList(a);  // the head: its successor takes over with its radius
  EXPECT_EQ(cell.head, b);
  EXPECT_EQ(cell.head_radius, 2.5f);
  EXPECT_EQ(d.triangle(b).next, b);
  d.unlinkFromList(b);  // the only member
  EXPECT_EQ(cell.head, -1);
}

// ---------------------------------------------------------------------------
// First triangle, in-circle test, point location

TEST(Delaunay2Initialize, RejectsCollinearAndOrdersCounterclockwise) {
  Delaunay2 d;
  Delaunay2Vertex* a = make_vertex(d, {0, 0}, 0);
  Delaunay2Vertex* b = make_vertex(d, {0, 4}, 1);
  Delaunay2Vertex* c = make_vertex(d, {4, 0}, 2);
  Delaunay2Vertex* on_line = make_vertex(d, {0, 9}, 3);
  EXPECT_FALSE(d.initialize(a, b, on_line));
  EXPECT_EQ(d.triangles, nullptr);
  EXPECT_EQ(d.triangle_count, 0);
  EXPECT_EQ(a->use_count, 0);

  ASSERT_TRUE(d.initialize(a, b, c));  // clockwise: stored as (b, a, c)
  const Delaunay2Triangle& t0 = d.triangle(0);
  EXPECT_EQ(t0.vertex[0], b);
  EXPECT_EQ(t0.vertex[1], a);
  EXPECT_EQ(t0.vertex[2], c);
  EXPECT_EQ(d.triangle_count, 4);
  EXPECT_EQ(d.last_triangle, 3);
  for (const Delaunay2Vertex* v : {d.infinite, a, b, c}) EXPECT_EQ(v->use_count, 3);
  for (int t = 1; t < 4; t++) EXPECT_EQ(d.triangle(t).vertex[0], d.infinite);
  int t = d.pending;
  for (int expected = 0; expected < 4; expected++, t = d.triangle(t).next) EXPECT_EQ(t, expected);
  const delaunay_check::Result store = delaunay_check::check_store(d);
  EXPECT_TRUE(store.ok) << store.failure;
}

// The infinite triangle of the first triangle's hull edge on y = 0.
int bottom_hull_triangle(const Delaunay2& d) {
  for (int t = 1; t < 4; t++) {
    const Delaunay2Triangle& tri = d.triangle(t);
    if (tri.vertex[1]->y == 0.0 && tri.vertex[2]->y == 0.0) return t;
  }
  return -1;
}

TEST(Delaunay2InCircle, FiniteAndInfiniteTriangles) {
  Delaunay2 d;
  const std::vector<Point> corners = {{0, 0}, {4, 0}, {0, 4}};
  ASSERT_EQ(build(d, corners), 0);
  const Delaunay2Triangle* finite = &d.triangle(0);
  const Delaunay2Triangle* hull_edge = &d.triangle(bottom_hull_triangle(d));
  struct Case {
    Point p;
    const Delaunay2Triangle* t;
    bool inside;
  } cases[] = {
      {{1, 1}, finite, true},       {{4, 4}, finite, true},  // cocircular counts as inside
      {{4.5, 4}, finite, false},    {{2, -1}, hull_edge, true},
      {{2, 0}, hull_edge, true},    {{0, 0}, hull_edge, true},
      {{4, 0}, hull_edge, true},    {{4.5, 0}, hull_edge, false},
      {{-0.5, 0}, hull_edge, false}, {{2, 1}, hull_edge, false},
  };
  for (const Case& c : cases) {
    Delaunay2Vertex* v = make_vertex(d, c.p, -1);
    EXPECT_EQ(d.inCircle(c.t, v), c.inside) << c.p.x << ", " << c.p.y;
  }
}

TEST(Delaunay2InCircleDeathTest, IdenticalHullEdgeEndpointsAreFatal) {
  Delaunay2 d;
  Delaunay2Vertex* a = make_vertex(d, {1, 1}, 0);
  Delaunay2Vertex* p = make_vertex(d, {2, 2}, 1);
  Delaunay2Triangle degenerate{};
  degenerate.vertex[0] = d.infinite;
  degenerate.vertex[1] = a;
  degenerate.vertex[2] = a;
  EXPECT_EXIT(testutil::exit_as_main([&] { d.inCircle(&degenerate, p); }), ::testing::ExitedWithCode(1),
              "FATAL ERROR: identical endpoints in OnSegment\\(\\) test");
}

TEST(Delaunay2Locate, VerticesFromEveryStartAndEdgesByBruteForce) {
  const std::vector<Point> points = uniform(60, 10.0, 10);
  Delaunay2 d;
  ASSERT_EQ(build(d, points), 0);
  for (int start = 0; start < d.triangle_max; start++) {
    if (d.triangle(start).radius == 0.0f) continue;
    for (const Point& p : points) {
      Delaunay2Vertex* v = make_vertex(d, p, -1);
      ASSERT_EQ(d.locate(v, start), -1) << "start " << start;
      d.deallocVertex(v);
    }
  }
  // A point inside a shared edge: the lower of the two triangles, by scan.
  for (int t = 0; t < d.triangle_max; t++) {
    const Delaunay2Triangle& tri = d.triangle(t);
    if (tri.radius == 0.0f || tri.vertex[0] == d.infinite) continue;
    const int other = tri.neighbor[0] >> 2;
    if (d.triangle(other).vertex[0] == d.infinite) continue;
    const Delaunay2Vertex* a = tri.vertex[1];
    const Delaunay2Vertex* b = tri.vertex[2];
    Delaunay2Vertex* mid = make_vertex(d, {a->x + (b->x - a->x) * 0.5, a->y + (b->y - a->y) * 0.5}, -1);
    if (orient2d(&a->x, &b->x, &mid->x) != 0.0) continue;  // midpoint rounded off the edge
    EXPECT_EQ(d.locate_brute(mid), std::min(t, other));
    const int walked = d.locate(mid, d.last_triangle);
    EXPECT_TRUE(walked == t || walked == other);
  }
}

TEST(Delaunay2Locate, WalkGivesUpAfterItsBudget) {
  // A strip two points high and 2001 long: a walk along it crosses about
  // two triangles per unit of x.
  std::vector<Point> points;
  for (int i = 0; i <= 2000; i++) {
    points.push_back({double(i), 0.0});
    points.push_back({double(i), 1.0});
  }
  Delaunay2 d;
  ASSERT_EQ(build(d, points), 0);
  int left_end = -1;
  for (int t = 0; t < d.triangle_max && left_end == -1; t++) {
    const Delaunay2Triangle& tri = d.triangle(t);
    if (tri.radius != 0.0f && tri.vertex[0] != d.infinite && tri.vertex[0]->x + tri.vertex[1]->x +
                                                                  tri.vertex[2]->x < 2.0) {
      left_end = t;
    }
  }
  ASSERT_NE(left_end, -1);
  Delaunay2Vertex* far = make_vertex(d, {1999.5, 0.5}, -1);
  Delaunay2Vertex* near = make_vertex(d, {1000.5, 0.5}, -1);
  EXPECT_EQ(d.locate(far, left_end), -2);  // about 4000 crossings
  const int found = d.locate(near, left_end);  // about 2000
  ASSERT_GE(found, 0);
  EXPECT_TRUE(d.inCircle(&d.triangle(found), near));
}

// ---------------------------------------------------------------------------
// Insertion

TEST(Delaunay2Insert, DuplicateChangesOnlyTheCount) {
  const std::vector<Point> points = {{0, 0}, {10, 0}, {0, 10}, {3, 3}};
  Delaunay2 d;
  ASSERT_EQ(build(d, points), 0);
  const int count = d.triangle_count;
  Delaunay2Vertex* again = make_vertex(d, {3, 3}, 4);
  EXPECT_FALSE(d.insert(again, nullptr));
  EXPECT_EQ(d.stat_duplicate_points, 1);
  EXPECT_EQ(d.vertex_free, again);
  EXPECT_EQ(d.triangle_count, count);
  expect_valid(d, points);
}

TEST(Delaunay2Insert, InteriorPointAddsTwoTriangles) {
  Delaunay2 d;
  ASSERT_EQ(build(d, {{0, 0}, {10, 0}, {0, 10}}), 0);
  Delaunay2Vertex* v = make_vertex(d, {2, 2}, 3);
  ASSERT_TRUE(d.insert(v, nullptr));
  EXPECT_EQ(d.triangle_count, 6);
  EXPECT_EQ(v->use_count, 3);
  EXPECT_EQ(d.infinite->use_count, 3);
}

TEST(Delaunay2Insert, CavityKeepsWallsOfWrittenTriangles) {
  std::vector<Point> points = uniform(300, 100.0, 11);
  Delaunay2 d;
  ASSERT_EQ(build(d, points), 0);
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Find a triangle U with two finite neighbours W1, W2 and a point inside U
  // outside both their circles; write W1 and W2 out, so U meets two walls.
  for (int u = 0; u < d.triangle_max; u++) {
    const Delaunay2Triangle& tri = d.triangle(u);
    if (tri.radius == 0.0f || tri.vertex[0] == d.infinite) continue;
    const int w1 = tri.neighbor[0] >> 2;
    const int w2 = tri.neighbor[1] >> 2;
    if (d.triangle(w1).vertex[0] == d.infinite || d.triangle(w2).vertex[0] == d.infinite) continue;
    for (int attempt = 0; attempt < 50; attempt++) {
      double l0 = unit(rng), l1 = unit(rng);
      if (l0 + l1 > 1.0) l0 = 1.0 - l0, l1 = 1.0 - l1;
      const double l2 = 1.0 - l0 - l1;
      const Point p = {l0 * tri.vertex[0]->x + l1 * tri.vertex[1]->x + l2 * tri.vertex[2]->x,
                       l0 * tri.vertex[0]->y + l1 * tri.vertex[1]->y + l2 * tri.vertex[2]->y};
      Delaunay2Vertex* v = make_vertex(d, p, static_cast<int>(points.size()));
      const bool usable = d.locate_brute(v) == u && !d.inCircle(&d.triangle(w1), v) &&
                          !d.inCircle(&d.triangle(w2), v);
      if (!usable) {
        d.deallocVertex(v);
        continue;
      }
      const std::vector<Triangle> written = {write_out(d, w1), write_out(d, w2)};
      points.push_back(p);
      ASSERT_TRUE(d.insert(v, nullptr));
      int walls = 0;
      for (int t = 0; t < d.triangle_max; t++) {
        const Delaunay2Triangle& n = d.triangle(t);
        if (n.radius == 0.0f) continue;
        for (int k = 0; k < 3; k++) walls += (n.neighbor[k] == NO_NEIGHBOR && n.vertex[k] == v);
      }
      EXPECT_EQ(walls, 2);
      expect_valid(d, points, written);
      return;
    }
  }
  FAIL() << "no triangle suited the test";
}

TEST(Delaunay2Insert, LargeCavityGrowsTheWorkStack) {
  // A point far below a long convex chain sees every edge of it.
  std::vector<Point> points;
  for (int i = -1500; i <= 1500; i++) points.push_back({double(i), double(i) * i});
  points.push_back({0.5, -1e9});
  Delaunay2 d;
  ASSERT_EQ(build(d, points), 0);
  EXPECT_GE(d.dfs_stack_max, 1000);
  EXPECT_EQ(d.dfs_stack_max % 500, 0);
  EXPECT_EQ(d.dfs_stack_cur, 0);
  expect_valid(d, points);
}

TEST(Delaunay2Insert, UnlocatablePointIsDroppedWithAWarning) {
  // The first triangle is written out and the hull triangle of its right
  // edge released: a point on the line of the bottom edge, beyond its right
  // end, walks along the hull into the released triangle.
  Delaunay2 d;
  ASSERT_EQ(build(d, {{0, 0}, {2, 0}, {1, 2}}), 0);
  write_out(d, 0);
  int right = -1;
  for (int t = 1; t < 4; t++) {
    const Delaunay2Triangle& tri = d.triangle(t);
    if (tri.vertex[1]->x + tri.vertex[2]->x == 3.0) right = t;
  }
  ASSERT_NE(right, -1);
  write_out(d, right);
  Delaunay2Vertex* v = make_vertex(d, {3, 0}, 3);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(d.insert(v, nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("WARNING: ", 0), 0u) << err;
  EXPECT_EQ(d.stat_unlocated_points, 1);
  EXPECT_EQ(d.stat_duplicate_points, 0);
  EXPECT_EQ(d.vertex_free, v);
  EXPECT_EQ(d.triangle_count, 2);
}

// A store that contradicts itself ends the run with one line instead of a
// walk or a cavity that never stops growing.
TEST(Delaunay2GuardDeathTest, CorruptStoreEndsTheRunInsteadOfLooping) {
  const auto fresh = [](Delaunay2& d) { ASSERT_EQ(build(d, {{0, 0}, {4, 0}, {0, 4}}), 0); };

  {  // Edge 0 of the triangle leads back into the triangle itself: a point
     // beyond it is walked round and round.
    Delaunay2 d;
    fresh(d);
    Delaunay2Triangle& t0 = d.triangle(0);
    const Point beyond = {t0.vertex[1]->x + t0.vertex[2]->x - t0.vertex[0]->x,
                          t0.vertex[1]->y + t0.vertex[2]->y - t0.vertex[0]->y};
    t0.neighbor[0] = 4 * 0 + 1;
    Delaunay2Vertex* v = make_vertex(d, beyond, 3);
    EXPECT_EXIT(testutil::exit_as_main([&] { d.locate(v, 0); }), ::testing::ExitedWithCode(1), "FATAL ERROR: walk to point");
  }
  {  // A hull triangle is its own successor along the hull: a point on the
     // line of its edge, beyond it, is never reached.
    Delaunay2 d;
    fresh(d);
    const int bottom = bottom_hull_triangle(d);
    Delaunay2Triangle& hull = d.triangle(bottom);
    hull.neighbor[1] = 4 * bottom + 1;
    hull.neighbor[2] = 4 * bottom + 2;
    Delaunay2Vertex* v = make_vertex(d, {9, 0}, 3);
    EXPECT_EXIT(testutil::exit_as_main([&] { d.locate_special(v, &hull); }), ::testing::ExitedWithCode(1),
                "FATAL ERROR: walk along the hull to point");
  }
  {  // A point placed into a triangle that does not hold it (what a walk
     // from a badly rounded midpoint once did) leaves the mesh overlapping
     // itself; the next cavity then runs away. The points are those of the
     // seven-point input in tests/data/degenerate.
    const std::vector<Point> points = {{8.694450750791796e-18, 1.7105084801125188e+19},
                                       {0, 5.510129769479473e-40},
                                       {5.173940515485225e-22, 2.8606949275550404e+20},
                                       {1.1862972908431382e-32, 1.7105084801125188e+19},
                                       {4, 0.0009765625},
                                       {4, 0.00048828125},
                                       {1.5025035308444492e-19, 1.7105084801125188e+19}};
    Delaunay2 d;
    ASSERT_EQ(build(d, {points.begin(), points.begin() + 5}), 0);
    int wrong = -1;  // the sliver with corners 0, 3 and 4, which point 5 lies beyond
    for (int t = 0; t < d.triangle_max && wrong == -1; t++) {
      const Delaunay2Triangle& tri = d.triangle(t);
      if (tri.radius == 0.0f || tri.vertex[0] == d.infinite) continue;
      std::array<int64_t, 3> corners = {tri.vertex[0]->index, tri.vertex[1]->index,
                                    tri.vertex[2]->index};
      std::sort(corners.begin(), corners.end());
      if (corners == std::array<int64_t, 3>{0, 3, 4}) wrong = t;
    }
    ASSERT_NE(wrong, -1);
    Delaunay2Vertex* misplaced = make_vertex(d, points[5], 5);
    ASSERT_NE(d.locate_brute(misplaced), wrong);
    d.update(misplaced, wrong);
    Delaunay2Vertex* next = make_vertex(d, points[6], 6);
    EXPECT_EXIT(testutil::exit_as_main([&] { d.insert(next, nullptr); }), ::testing::ExitedWithCode(1),
                "FATAL ERROR: cavity of point .* holds more than the [0-9]+ live triangles");
  }
}

// ---------------------------------------------------------------------------
// With the finalization quadtree

void append_to_hull(Delaunay2& d, int t) {
  Delaunay2Triangle& tri = d.triangle(t);
  tri.cell = HULL_LIST_CELL;
  if (d.hull == -1) {
    tri.next = tri.prev = t;
    d.hull = t;
    return;
  }
  tri.next = d.hull;
  tri.prev = d.triangle(d.hull).prev;
  d.triangle(tri.prev).next = t;
  d.triangle(d.hull).prev = t;
}

// What the engine's finalization pass does with the pending list when
// nothing new is final: finite triangles get their circle and wait on a
// leaf, infinite ones go to the hull list.
void park_pending(Delaunay2& d, SScontainer2D& container) {
  int t = d.pending;
  if (t == -1) return;
  d.triangle(d.triangle(t).prev).next = -1;
  d.pending = -1;
  while (t != -1) {
    Delaunay2Triangle& tri = d.triangle(t);
    const int next = tri.next;
    if (tri.vertex[0] == d.infinite) {
      append_to_hull(d, t);
    } else {
      tri.initialize(&tri.vertex[0]->x, &tri.vertex[1]->x, &tri.vertex[2]->x);
      ASSERT_FALSE(container.is_circle_finalized(&tri, t));
      if (tri.next == -1) {
        tri.next = tri.prev = t;
      } else {
        const int head = tri.next;
        tri.prev = d.triangle(head).prev;
        d.triangle(tri.prev).next = t;
        d.triangle(head).prev = t;
      }
    }
    t = next;
  }
}

TEST(Delaunay2WithContainer, HintsFromWaitingListsAndPointsInFinalizedSpace) {
  SScontainer2D container;
  const double lo[2] = {0.0, 0.0}, hi[2] = {100.0, 100.0};
  container.open(lo, hi);
  // Cell 5 is x 75..100, y 0..25: finalizing it splits the root and cell 1,
  // so leaves have siblings; no point is put there.
  const int retest = container.finalize_cell(5);
  if (retest == 1) {
    EXPECT_EQ(container.prepareParent(), -1);
  }
  while (retest == 2 && container.prepareLeaf() != -1) {
  }

  std::vector<Point> points;
  for (const Point& p : uniform(3000, 100.0, 13)) {
    if (!(p.x >= 75.0 && p.y < 25.0)) points.push_back(p);
  }
  const size_t half = points.size() / 2;
  Delaunay2 d;
  ASSERT_EQ(build(d, std::vector<Point>(points.begin(), points.begin() + half),
                  identity_order(half), &container),
            0);
  park_pending(d, container);
  for (size_t i = half; i < points.size(); i++) {
    d.last_triangle = -1;  // no recent triangle: start from the waiting lists
    ASSERT_TRUE(d.insert(make_vertex(d, points[i], static_cast<int>(i)), &container));
    if (i % 100 == 0) park_pending(d, container);
  }
  park_pending(d, container);
  expect_valid(d, points);

  // A point in finalized space has no leaf: the hull and the scan find it.
  ASSERT_EQ(container.get_leaf(90.0, 10.0), nullptr);
  points.push_back({90.0, 10.0});
  d.last_triangle = -1;
  EXPECT_TRUE(d.insert(make_vertex(d, points.back(), static_cast<int>(points.size() - 1)),
                       &container));
  EXPECT_EQ(d.stat_unlocated_points, 0);
  expect_valid(d, points);
}

}  // namespace
