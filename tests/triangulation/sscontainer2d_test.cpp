#include "sscontainer2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Exact arithmetic on doubles: a value is a nonoverlapping expansion (a sum of
// doubles, smallest magnitude first) so that signs of sums and products of
// input coordinates are decided without rounding.
using Expansion = std::vector<double>;

void grow(Expansion& e, double b) {
  Expansion out;
  double q = b;
  for (const double h : e) {
    const double s = q + h;
    const double bv = s - q;
    const double av = s - bv;
    const double err = (q - av) + (h - bv);
    if (err != 0.0) out.push_back(err);
    q = s;
  }
  if (q != 0.0) out.push_back(q);
  e.swap(out);
}

Expansion exact(double a) {
  Expansion e;
  grow(e, a);
  return e;
}

Expansion add(Expansion a, const Expansion& b) {
  for (const double x : b) grow(a, x);
  return a;
}

Expansion neg(Expansion a) {
  for (double& x : a) x = -x;
  return a;
}

Expansion sub(const Expansion& a, const Expansion& b) { return add(a, neg(b)); }

Expansion mul(const Expansion& a, const Expansion& b) {
  Expansion r;
  for (const double x : a) {
    for (const double y : b) {
      const double p = x * y;
      grow(r, std::fma(x, y, -p));  // the exact rounding error of x * y
      grow(r, p);
    }
  }
  return r;
}

int sign(const Expansion& e) { return e.empty() ? 0 : (e.back() > 0.0 ? 1 : -1); }

Expansion diff(double a, double b) { return sub(exact(a), exact(b)); }

Expansion squared_distance(double ax, double ay, double bx, double by) {
  const Expansion dx = diff(ax, bx), dy = diff(ay, by);
  return add(mul(dx, dx), mul(dy, dy));
}

// ---------------------------------------------------------------------------
// Circles

struct Corner {
  double x, y, w;  // w = x * x + y * y, rounded, as the triangle store keeps it
};

Corner corner(float x, float y) {
  const double dx = x, dy = y;
  return {dx, dy, dx * dx + dy * dy};
}

// Twice the signed area, exactly.
Expansion twice_area(const Corner& p, const Corner& q, const Corner& t) {
  return sub(mul(diff(p.x, t.x), diff(q.y, t.y)), mul(diff(p.y, t.y), diff(q.x, t.x)));
}

// Checks the circle of p, q, t against the exact circumcircle: every corner
// within `radius` of (cx, cy), the true squared radius within `radius2`, the
// true centre within `cerr` of (cx, cy) in each coordinate.
void expect_conservative(const Corner& p, const Corner& q, const Corner& t, const SScircle& c) {
  SCOPED_TRACE(testing::Message() << "P=(" << p.x << "," << p.y << ") Q=(" << q.x << "," << q.y
                                  << ") T=(" << t.x << "," << t.y << ")");
  const Expansion radius_sq = mul(exact(c.radius), exact(c.radius));
  for (const Corner* v : {&p, &q, &t}) {
    EXPECT_LE(sign(sub(squared_distance(v->x, v->y, c.cx, c.cy), radius_sq)), 0);
  }
  // r^2 = |PQ|^2 |QT|^2 |TP|^2 / (4 D^2), D twice the signed area.
  const Expansion d = twice_area(p, q, t);
  const Expansion sides = mul(mul(squared_distance(p.x, p.y, q.x, q.y),
                                  squared_distance(q.x, q.y, t.x, t.y)),
                              squared_distance(t.x, t.y, p.x, p.y));
  EXPECT_GE(sign(sub(mul(mul(d, d), exact(4.0 * c.radius2)), sides)), 0);
  // True centre: x = -Nx / (2D), y = Ny / (2D) with the exact lifted values.
  auto lifted_diff = [](const Corner& a, const Corner& b) {
    return sub(add(mul(exact(a.x), exact(a.x)), mul(exact(a.y), exact(a.y))),
               add(mul(exact(b.x), exact(b.x)), mul(exact(b.y), exact(b.y))));
  };
  const Expansion pw = lifted_diff(p, t), qw = lifted_diff(q, t);
  const Expansion nx = sub(mul(diff(p.y, t.y), qw), mul(pw, diff(q.y, t.y)));
  const Expansion ny = sub(mul(qw, diff(p.x, t.x)), mul(pw, diff(q.x, t.x)));
  const Expansion two_d = add(d, d);
  // |centre - c| <= cerr  <=>  |num - 2D c| <= 2|D| cerr.
  const Expansion slack = mul(sign(d) > 0 ? two_d : neg(two_d), exact(c.cerr));
  const Expansion off_x = sub(neg(nx), mul(two_d, exact(c.cx)));
  const Expansion off_y = sub(ny, mul(two_d, exact(c.cy)));
  for (const Expansion& off : {off_x, off_y}) {
    EXPECT_LE(sign(sub(off, slack)), 0);
    EXPECT_GE(sign(add(off, slack)), 0);
  }
}

TEST(SScircleTest, WorkedCase) {
  const Corner p = corner(2, 0), q = corner(1, 1), t = corner(0, 0);
  SScircle c{};
  c.initialize(&p.x, &q.x, &t.x);
  EXPECT_EQ(c.cx, 1.0f);
  EXPECT_EQ(c.cy, 0.0f);
  EXPECT_GT(c.radius, 1.0f);
  EXPECT_LT(c.radius, 1.0f + 1e-5f);
  EXPECT_GE(c.radius2, 1.0f);
  EXPECT_LT(c.radius2, 1.0f + 1e-5f);
  EXPECT_GE(c.cerr, 0.0f);
  expect_conservative(p, q, t, c);
}

// Families of triangles with float corners, from easy to nearly degenerate.
struct TriangleFamily {
  const char* name;
  std::function<void(std::mt19937&, float*)> make;  // six coordinates
};

float uniform(std::mt19937& rng, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng);
}

std::vector<TriangleFamily> triangle_families() {
  auto near = [](float centre, float size) {
    return [centre, size](std::mt19937& rng, float* v) {
      const float cx = centre + uniform(rng, -size, size) * 100.0f;
      const float cy = centre + uniform(rng, -size, size) * 100.0f;
      for (int i = 0; i < 3; i++) {
        v[2 * i] = cx + uniform(rng, -size, size);
        v[2 * i + 1] = cy + uniform(rng, -size, size);
      }
    };
  };
  return {
      {"spread", near(0.0f, 1000.0f)},
      {"small_far_from_origin", near(1.0e6f, 8.0f)},
      {"tiny_far_from_origin", near(1000.0f, 0.002f)},
      {"large_coordinates", near(3.0e7f, 200.0f)},
      // Below the float normal range rounding to float has no relative
      // bound: the stored bounds must still hold.
      {"below_normal_range", near(0.0f, 1.0e-37f)},
      {"subnormal", near(0.0f, 2.0e-43f)},
      {"flat", [](std::mt19937& rng, float* v) {
         // The third corner is the float nearest to a point of the segment,
         // moved by at most one unit in the last place.
         for (int i = 0; i < 4; i++) v[i] = uniform(rng, -100.0f, 100.0f);
         const float u = uniform(rng, 0.0f, 1.0f);
         v[4] = v[0] + u * (v[2] - v[0]);
         v[5] = v[1] + u * (v[3] - v[1]);
         v[5] = std::nextafter(v[5], uniform(rng, 0, 1) < 0.5f ? -1e9f : 1e9f);
       }},
  };
}

TEST(SScircleTest, BoundsAreConservative) {
  std::mt19937 rng(20240611);
  for (const TriangleFamily& family : triangle_families()) {
    SCOPED_TRACE(family.name);
    int checked = 0;
    while (checked < 1500) {
      float v[6];
      family.make(rng, v);
      const Corner p = corner(v[0], v[1]), q = corner(v[2], v[3]), t = corner(v[4], v[5]);
      if (sign(twice_area(p, q, t)) == 0) continue;
      SScircle c{};
      testing::internal::CaptureStdout();  // near-degenerate bounds may print their notice
      c.initialize(&p.x, &q.x, &t.x);
      testing::internal::GetCapturedStdout();
      expect_conservative(p, q, t, c);
      if (HasFailure()) return;
      checked++;
    }
  }
}

// The twice-area of this triangle cancels to 0 in double although its
// corners are not collinear; its circle cannot be bounded and must never
// count as lying in finalized space.
TEST(SScircleTest, CircleThatCannotBeBoundedReachesEverywhere) {
  const Corner p = corner(0.0f, 2.3509886e-38f), q = corner(0.0f, 9.8090893e-45f),
               t = corner(4.0f, 0.00048828125f);
  ASSERT_NE(sign(twice_area(p, q, t)), 0);
  SScircle c{};
  testing::internal::CaptureStdout();
  c.initialize(&p.x, &q.x, &t.x);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.radius, std::numeric_limits<float>::infinity());
  EXPECT_EQ(c.cx, 0.0f);
  EXPECT_EQ(c.cy, 0.0f);

  SScontainer2D qt;
  const float lo[3] = {0, 0, 0}, hi[3] = {4, 4, 0};
  qt.open(lo, hi);
  qt.finalize_cell(1);
  qt.finalize_cell(2);
  c.cell = nullptr;
  EXPECT_FALSE(qt.is_circle_finalized(&c, 0));
  EXPECT_NE(c.cell, nullptr);
  qt.close();
}

TEST(SScircleTest, DegenerateBoundPrintsOneLineOnStandardOutput) {
  const Corner p = corner(0, 0), q = corner(1, 1), t = corner(2, 2);
  SScircle c{};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  c.initialize(&p.x, &q.x, &t.x);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Zero is divided in the error bound. Use double_epsilon\n");
}

// ---------------------------------------------------------------------------
// The container

SScircle circle(float cx, float cy, float r, float cerr = 0.0f) {
  SScircle c{};
  c.next = c.prev = -1;
  c.cell = nullptr;
  c.cx = cx;
  c.cy = cy;
  c.cerr = cerr;
  c.radius = r;
  c.radius2 = r * r;
  return c;
}

void collect_cells(SScell2D* cell, std::vector<SScell2D*>* out, bool leaves_only) {
  if (cell == nullptr) return;
  if (cell->child_mask == 0 || !leaves_only) out->push_back(cell);
  for (int j = 0; j < 4; j++) {
    if (cell->child_mask & (1u << j)) collect_cells(cell->child[j], out, leaves_only);
  }
}

// Cells in depth-first order, children in slot order.
std::vector<SScell2D*> cells_of(const SScontainer2D& qt) {
  std::vector<SScell2D*> out;
  collect_cells(qt.root, &out, false);
  return out;
}

std::vector<SScell2D*> leaves_of(const SScontainer2D& qt) {
  std::vector<SScell2D*> out;
  collect_cells(qt.root, &out, true);
  return out;
}

std::vector<int> indices_of(const std::vector<SScell2D*>& cells) {
  std::vector<int> idx;
  for (const SScell2D* c : cells) idx.push_back(c->idx);
  return idx;
}

SScell2D* cell_with_index(const SScontainer2D& qt, int idx) {
  for (SScell2D* c : cells_of(qt)) {
    if (c->idx == idx) return c;
  }
  return nullptr;
}

// Structure and links of the whole tree, to show an event changed nothing.
std::vector<std::vector<double>> snapshot(const SScontainer2D& qt) {
  std::vector<std::vector<double>> s;
  for (const SScell2D* c : cells_of(qt)) {
    s.push_back({double(c->idx), double(c->child_mask), double(c->head), c->min_x, c->min_y,
                 c->max_x, c->max_y, c->parent ? double(c->parent->idx) : -1.0});
  }
  return s;
}

void expect_box(const SScell2D* c, float x0, float y0, float x1, float y1) {
  ASSERT_NE(c, nullptr);
  SCOPED_TRACE(testing::Message() << "cell " << c->idx);
  EXPECT_EQ(c->min_x, x0);
  EXPECT_EQ(c->min_y, y0);
  EXPECT_EQ(c->max_x, x1);
  EXPECT_EQ(c->max_y, y1);
}

void expect_region(const SScontainer2D& qt, float x0, float y0, float x1, float y1, bool enlarged) {
  float lo[2], hi[2];
  EXPECT_EQ(qt.last_finalized_region(lo, hi), enlarged);
  EXPECT_EQ(lo[0], x0);
  EXPECT_EQ(lo[1], y0);
  EXPECT_EQ(hi[0], x1);
  EXPECT_EQ(hi[1], y1);
}

// The engine's side of the waiting lists: triangle records, their circular
// lists, and the calling protocol of one finalization event.
class Waiting {
 public:
  explicit Waiting(SScontainer2D* qt) : qt_(qt) {}

  std::vector<SScircle> tris;
  std::vector<bool> final_;

  int add(const SScircle& c) {
    tris.push_back(c);
    final_.push_back(false);
    return static_cast<int>(tris.size()) - 1;
  }

  // Tests a new triangle; true when it is final.
  bool test_new(int t) { return settle(t, qt_->is_circle_finalized(&tris[t], t)); }

  // The members of the circular list that starts at `head`, in list order.
  std::vector<int> members(int head) const {
    std::vector<int> out;
    int t = head;
    do {
      out.push_back(t);
      t = tris[t].next;
    } while (t != head && out.size() <= tris.size());
    return out;
  }

  // One finalization event. `on_retest` sees each re-tested triangle with
  // the index of the cell it waited on and the result.
  int finalize(int cell, const std::function<void(int, int, bool)>& on_retest = nullptr) {
    const int r = qt_->finalize_cell(cell);
    if (r == 1) retest(qt_->prepareParent(), true, on_retest);
    if (r == 2) {
      int h;
      while ((h = qt_->prepareLeaf()) != -1) retest(h, false, on_retest);
    }
    return r;
  }

 private:
  bool settle(int t, bool is_final) {
    if (is_final) {
      final_[t] = true;
      tris[t].cell = nullptr;
    } else {
      link(t);
    }
    return is_final;
  }

  // Completes an attachment: t goes just before the former head.
  void link(int t) {
    SScircle& c = tris[t];
    if (c.next == -1) {
      c.next = c.prev = t;
      return;
    }
    const int head = c.next;
    c.prev = tris[head].prev;
    tris[c.prev].next = t;
    tris[head].prev = t;
  }

  void retest(int head, bool split, const std::function<void(int, int, bool)>& on_retest) {
    ASSERT_NE(head, -1);
    for (const int t : members(head)) {
      const int waited_on = qt_->current->idx;
      const bool fin = split ? qt_->is_circle_finalized_parent(&tris[t], t)
                             : qt_->is_circle_finalized_leaf(&tris[t], t);
      settle(t, fin);
      if (on_retest) on_retest(t, waited_on, fin);
    }
  }

  SScontainer2D* qt_;
};

class SScontainer2DTest : public ::testing::Test {
 protected:
  void TearDown() override {
    testing::internal::CaptureStderr();
    qt.close();
    testing::internal::GetCapturedStderr();
  }

  void open_unit() {
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};
    qt.open(lo, hi);
  }

  SScontainer2D qt;
  Waiting w{&qt};
};

TEST_F(SScontainer2DTest, FirstFinalizationSplitsTheRoot) {
  open_unit();
  const int t = w.add(circle(0.25f, 0.75f, 0.05f));
  EXPECT_FALSE(w.test_new(t));
  EXPECT_EQ(qt.root->head, t);
  std::vector<std::pair<int, int>> retested;  // triangle, cell it waited on
  EXPECT_EQ(w.finalize(1, [&](int tri, int cell, bool) { retested.emplace_back(tri, cell); }), 1);
  EXPECT_EQ(retested, (std::vector<std::pair<int, int>>{{t, 0}}));
  EXPECT_EQ(qt.root->head, -1);
  EXPECT_EQ(indices_of(cells_of(qt)), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(qt.root->child_mask, 14u);
  EXPECT_EQ(qt.root->child[0], nullptr);
  EXPECT_EQ(w.tris[t].cell, cell_with_index(qt, 4));
  expect_region(qt, 0.5f, 0.0f, 1.0f, 0.5f, false);

  // Without a waiting list on the root there is nothing to re-test.
  open_unit();
  EXPECT_EQ(qt.finalize_cell(1), 0);

  // Across x from the finalized slot 0: the region covers the lower half.
  EXPECT_EQ(qt.finalize_cell(2), 0);
  expect_region(qt, 0.0f, 0.0f, 1.0f, 0.5f, true);
  // Slot 2 next to slot 3 (present) and above the finalized slot 0.
  EXPECT_EQ(qt.finalize_cell(3), 0);
  expect_region(qt, 0.5f, 0.0f, 1.0f, 1.0f, true);
}

TEST_F(SScontainer2DTest, LeafWithBothNeighboursKeepsItsOwnBox) {
  open_unit();
  EXPECT_EQ(qt.finalize_cell(21), 0);  // splits 0, 1 and 5 on the way down
  expect_region(qt, 0.875f, 0.0f, 1.0f, 0.125f, false);
  EXPECT_EQ(indices_of(cells_of(qt)),
            (std::vector<int>{0, 1, 5, 22, 23, 24, 6, 7, 8, 2, 3, 4}));
  // Internal, neighbours 6 and 7 present: its own box, flagged as enlarged
  // because it had children.
  EXPECT_EQ(qt.finalize_cell(5), 0);
  expect_region(qt, 0.75f, 0.0f, 1.0f, 0.25f, true);
  // A leaf with neighbours 7 and 6 present: its own box.
  EXPECT_EQ(qt.finalize_cell(8), 0);
  expect_region(qt, 0.5f, 0.25f, 0.75f, 0.5f, false);
  // Next to the finalized cell 5 across x: the width of cell 1.
  EXPECT_EQ(qt.finalize_cell(6), 0);
  expect_region(qt, 0.5f, 0.0f, 1.0f, 0.25f, true);
}

// Elsewhere the tree search gives the same answers as the fast path; a leaf
// that lost all its children overlaps the region and tells them apart.
TEST_F(SScontainer2DTest, FastPathSettlesOnlyCirclesStrictlyInsideTheRegion) {
  open_unit();
  const int waiter = w.add(circle(0.25f, 0.75f, 0.05f));
  w.test_new(waiter);
  for (int c = 1; c <= 3; c++) w.finalize(c);
  EXPECT_EQ(w.tris[waiter].cell, cell_with_index(qt, 4));
  std::vector<bool> retests;
  EXPECT_EQ(w.finalize(4, [&](int, int, bool fin) { retests.push_back(fin); }), 2);
  EXPECT_EQ(retests, std::vector<bool>{true});
  expect_region(qt, 0.0f, 0.5f, 1.0f, 1.0f, true);
  ASSERT_EQ(qt.root->child_mask, 0u);

  SScircle inside = circle(0.5f, 0.75f, 0.24f);
  EXPECT_TRUE(qt.is_circle_finalized(&inside, 0));
  SScircle touching = circle(0.5f, 0.75f, 0.25f);  // reaches y = 1 exactly
  EXPECT_FALSE(qt.is_circle_finalized(&touching, 1));
  EXPECT_EQ(touching.cell, qt.root);
}

TEST_F(SScontainer2DTest, CellWithAllChildrenFinalizedStaysALeaf) {
  open_unit();
  for (int c = 1; c <= 4; c++) EXPECT_EQ(qt.finalize_cell(c), 0);
  ASSERT_NE(qt.root, nullptr);
  EXPECT_EQ(qt.root->child_mask, 0u);
  // Its space is finalized: no point may enter it any more.
  EXPECT_EQ(qt.get_leaf(0.25, 0.25), nullptr);
  const int t = w.add(circle(0.25f, 0.25f, 0.1f));
  EXPECT_FALSE(w.test_new(t));
  EXPECT_EQ(w.tris[t].cell, qt.root);
  std::vector<int> retested;
  EXPECT_EQ(w.finalize(0, [&](int tri, int, bool) { retested.push_back(tri); }), 2);
  EXPECT_EQ(retested, std::vector<int>{t});
  EXPECT_EQ(qt.root, nullptr);
  EXPECT_EQ(qt.get_leaf(0.25, 0.25), nullptr);
}

TEST_F(SScontainer2DTest, SubtreeLeavesComeOutInReverseDepthFirstOrder) {
  open_unit();
  qt.finalize_cell(21);
  const std::vector<int> waiting = {22, 23, 24, 6, 7, 8, 2};
  for (const int idx : waiting) {
    const SScell2D* c = cell_with_index(qt, idx);
    const int t = w.add(circle((c->min_x + c->max_x) / 2, (c->min_y + c->max_y) / 2,
                               (c->max_x - c->min_x) / 8));
    EXPECT_FALSE(w.test_new(t));
    EXPECT_EQ(w.tris[t].cell, c);
  }
  std::vector<int> order;
  EXPECT_EQ(w.finalize(1, [&](int, int cell, bool fin) {
    order.push_back(cell);
    EXPECT_TRUE(fin);
  }),
            2);
  EXPECT_EQ(order, (std::vector<int>{8, 7, 6, 24, 23, 22}));
  EXPECT_EQ(qt.prepareLeaf(), -1);
  EXPECT_EQ(indices_of(cells_of(qt)), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(qt.get_leaf(0.8, 0.2), nullptr);
}

TEST_F(SScontainer2DTest, HeadIsTheFirstOfTheStrictlySmallestRadius) {
  open_unit();
  struct Step {
    float radius;
    int expected_head;  // index into the triangles added so far
  };
  const Step steps[] = {{0.02f, 0}, {0.03f, 0}, {0.02f, 0}, {0.01f, 3}, {0.01f, 3}};
  int former_head = -1;
  for (const Step& s : steps) {
    const int t = w.add(circle(0.5f, 0.5f, s.radius));
    w.tris[t].prev = 1234;  // must stay untouched by the container
    EXPECT_FALSE(qt.is_circle_finalized(&w.tris[t], t));
    EXPECT_EQ(w.tris[t].next, former_head);
    EXPECT_EQ(w.tris[t].prev, 1234);
    EXPECT_EQ(w.tris[t].cell, qt.root);
    EXPECT_EQ(qt.root->head, s.expected_head);
    EXPECT_EQ(qt.root->head_radius, w.tris[s.expected_head].radius);
    // Link as the engine does, just before the former head.
    if (former_head == -1) {
      w.tris[t].next = w.tris[t].prev = t;
    } else {
      w.tris[t].prev = w.tris[former_head].prev;
      w.tris[w.tris[t].prev].next = t;
      w.tris[former_head].prev = t;
    }
    former_head = qt.root->head;
  }
  EXPECT_EQ(w.members(qt.root->head), (std::vector<int>{3, 0, 1, 2, 4}));
}

TEST_F(SScontainer2DTest, GetLeafOnSplitLinesInFinalizedSpaceAndOutside) {
  open_unit();
  qt.finalize_cell(21);  // root split at (0.5, 0.5), cell 1 at (0.75, 0.25), 5 at (0.875, 0.125)
  struct Case {
    double x, y;
    int leaf;  // -1: none
  } const cases[] = {
      {0.5, 0.5, 3},         // on both lines: upper x, upper y
      {0.5, 0.25, 8},        // inside cell 1, on its y line, left of its x line
      {0.75, 0.25, 7},       // on both lines of cell 1
      {0.9, 0.05, -1},       // in finalized cell 21
      {0.875, 0.125, 23},    // on the lines of cell 5
      {0.4999999999, 0.1, 2},   // compared as doubles, not rounded to float
      {1.0, 1.0, 3},            // the box's border belongs to it
      {1.0000001, 0.5, -1},     // outside the box: in no leaf
      {-0.5, 0.75, -1},
      {0.25, std::nan(""), -1},  // not a number: in no leaf
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    SScell2D* leaf = qt.get_leaf(c.x, c.y);
    if (c.leaf == -1) {
      EXPECT_EQ(leaf, nullptr);
    } else {
      ASSERT_NE(leaf, nullptr);
      EXPECT_EQ(leaf->idx, c.leaf);
    }
  }
}

TEST_F(SScontainer2DTest, OpenAsCellOfALargerTree) {
  const float lo[2] = {0, 0}, hi[2] = {1, 1};
  qt.open(lo, hi, 5);
  EXPECT_EQ(indices_of(cells_of(qt)), (std::vector<int>{0, 1, 5, 6, 7, 8, 2, 3, 4}));
  expect_box(qt.root, -3, 0, 1, 4);
  EXPECT_EQ(qt.root->mid_x, -1.0f);
  EXPECT_EQ(qt.root->mid_y, 2.0f);
  const SScell2D* c1 = cell_with_index(qt, 1);
  expect_box(c1, -1, 0, 1, 2);
  EXPECT_EQ(c1->mid_x, 0.0f);
  EXPECT_EQ(c1->mid_y, 1.0f);
  expect_box(cell_with_index(qt, 5), 0, 0, 1, 1);
  expect_box(cell_with_index(qt, 8), -1, 1, 0, 2);
  expect_box(cell_with_index(qt, 2), -3, 0, -1, 2);
  EXPECT_EQ(qt.min_x, -3.0f);
  EXPECT_EQ(qt.min_y, 0.0f);
  EXPECT_EQ(qt.max_x, 1.0f);
  EXPECT_EQ(qt.max_y, 4.0f);
  EXPECT_EQ(qt.get_leaf(0.5, 0.5)->idx, 5);
  EXPECT_EQ(cell_with_index(qt, 5)->parent, c1);

  // One level up from each slot: the given box is that slot of the root.
  struct Case {
    int cell;
    float x0, y0, x1, y1;
  } const cases[] = {{1, -1, 0, 1, 2}, {2, 0, 0, 2, 2}, {3, -1, -1, 1, 1}, {4, 0, -1, 2, 1}};
  for (const Case& c : cases) {
    qt.open(lo, hi, c.cell);
    expect_box(qt.root, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(qt.get_leaf(0.5, 0.5)->idx, c.cell);
    EXPECT_EQ(cells_of(qt).size(), 5u);
  }

  testing::internal::CaptureStderr();
  qt.open(lo, hi, -7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: -7 is not a usable quadtree cell index; the box becomes the root\n");
  expect_box(qt.root, 0, 0, 1, 1);
  EXPECT_EQ(qt.root->idx, 0);
}

TEST_F(SScontainer2DTest, OpenWithDoublesRoundsOutward) {
  struct Case {
    double value;
    float as_min, as_max;
  } const cases[] = {
      {0.1, 0.1f - 0x1p-23f, 0.1f},                  // rounds up: absolute step of 2^-23
      {0.7, 0.7f, 0.7f + 0x1p-23f},                  // rounds down
      {1000000.3, 1000000.25f, 1000000.3125f},       // step doubles until the float moves
      {0.5, 0.5f, 0.5f},                             // exact: unchanged
      {-2.5e-3, -2.5e-3f - 0x1p-23f, -2.5e-3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const double lo[2] = {c.value, c.value - 1.0}, hi[2] = {c.value + 1.0, c.value};
    qt.open(lo, hi);
    EXPECT_EQ(qt.min_x, c.as_min);
    EXPECT_EQ(qt.max_y, c.as_max);
    EXPECT_LE(double(qt.min_x), c.value);
    EXPECT_GE(double(qt.max_y), c.value);
    expect_box(qt.root, qt.min_x, qt.min_y, qt.max_x, qt.max_y);
  }
  EXPECT_FLOAT_EQ(0.1f - 0x1p-23f, 0.09999988f);
}

TEST_F(SScontainer2DTest, ContradictoryFinalizationsAreIgnored) {
  struct Case {
    const char* name;
    std::vector<int> before;
    int event;
    const char* warning;
  } const cases[] = {
      {"twice", {1}, 1, "WARNING: ignoring finalization of cell 1: already finalized\n"},
      {"child of finalized", {1}, 5,
       "WARNING: ignoring finalization of cell 5: it lies in finalized cell 1\n"},
      {"deep inside finalized", {1}, 85,
       "WARNING: ignoring finalization of cell 85: it lies in finalized cell 1\n"},
      {"finalized internal cell", {21, 1}, 6,
       "WARNING: ignoring finalization of cell 6: it lies in finalized cell 1\n"},
      {"child of leaf that lost all children", {1, 2, 3, 4}, 3,
       "WARNING: ignoring finalization of cell 3: already finalized\n"},
      {"below leaf that lost all children", {1, 2, 3, 4}, 11,
       "WARNING: ignoring finalization of cell 11: it lies in finalized cell 2\n"},
      {"after the root", {0}, 3,
       "WARNING: ignoring finalization of cell 3: no unfinalized space left\n"},
      {"root twice", {0}, 0,
       "WARNING: ignoring finalization of cell 0: no unfinalized space left\n"},
      {"negative", {}, -1,
       "WARNING: ignoring finalization of cell -1: not a usable quadtree cell index\n"},
      {"siblings beyond 32 bits", {}, INT_MAX,
       "WARNING: ignoring finalization of cell 2147483647: not a usable quadtree cell index\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_unit();
    w = Waiting(&qt);
    const int t = w.add(circle(0.1f, 0.9f, 0.01f));
    for (const int cell : c.before) w.finalize(cell);
    w.test_new(t);
    float lo[2], hi[2], lo2[2], hi2[2];
    const bool enlarged = qt.last_finalized_region(lo, hi);
    const auto before = snapshot(qt);
    const size_t pool = qt.pool_cells();
    testing::internal::CaptureStderr();
    EXPECT_EQ(qt.finalize_cell(c.event), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    EXPECT_EQ(snapshot(qt), before);
    EXPECT_EQ(qt.last_finalized_region(lo2, hi2), enlarged);
    EXPECT_EQ(std::vector<float>(lo, lo + 2), std::vector<float>(lo2, lo2 + 2));
    EXPECT_EQ(std::vector<float>(hi, hi + 2), std::vector<float>(hi2, hi2 + 2));
    EXPECT_EQ(qt.pool_cells(), pool);
    EXPECT_EQ(qt.split_parent, nullptr);
    // A legitimate event still works afterwards.
    if (qt.root != nullptr) {
      EXPECT_NE(w.finalize(0), 1);
    }
    EXPECT_EQ(qt.root, nullptr);
  }
  SScontainer2D unopened;
  testing::internal::CaptureStderr();
  EXPECT_EQ(unopened.finalize_cell(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: ignoring finalization of cell 0: no unfinalized space left\n");
}

TEST_F(SScontainer2DTest, DeepSplitsBelowAnUnsplitLeafAreLegitimate) {
  open_unit();
  // The deepest cell whose siblings still fit in 32 bits, below the root.
  const int deepest = INT_MAX - 3;
  EXPECT_EQ(qt.finalize_cell(deepest), 0);
  SScell2D* leaf = qt.get_leaf(0.0, 0.0);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(cells_of(qt).size(), 1u + 4u * 15u + 3u);  // 16 ancestors split
  EXPECT_EQ(qt.finalize_cell(0), 0);
  EXPECT_EQ(qt.root, nullptr);
}

TEST_F(SScontainer2DTest, CloseWarnsAboutUnfinalizedSpaceAndReopenStartsClean) {
  open_unit();
  qt.finalize_cell(1);
  testing::internal::CaptureStderr();
  qt.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: closing container containing unfinalized\n");
  EXPECT_EQ(qt.pool_cells(), 0u);
  EXPECT_EQ(qt.root, nullptr);

  // The old finalized region must not settle circles of the new tree.
  open_unit();
  SScircle c = circle(0.75f, 0.25f, 0.1f);
  EXPECT_FALSE(qt.is_circle_finalized(&c, 0));
  EXPECT_EQ(c.cell, qt.root);

  // Opening again without close releases the previous tree.
  qt.finalize_cell(21);
  open_unit();
  EXPECT_EQ(indices_of(cells_of(qt)), std::vector<int>{0});
  EXPECT_EQ(qt.pool_cells(), 64u);

  qt.finalize_cell(0);
  testing::internal::CaptureStderr();
  qt.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Finalizes every cell of a full tree of the given depth below `cell`, leaves
// first and then each parent, as a sweeping point stream does.
void sweep(Waiting* w, int cell, int depth) {
  if (depth > 0) {
    for (int j = 0; j < 4; j++) sweep(w, 4 * cell + 1 + j, depth - 1);
  }
  w->finalize(cell);
}

TEST_F(SScontainer2DTest, PoolRecyclesCellsAndGrowsByDoubling) {
  open_unit();
  sweep(&w, 0, 6);  // 5461 cells made and released over time
  EXPECT_EQ(qt.root, nullptr);
  EXPECT_EQ(qt.pool_cells(), 64u);

  // Full tree of depth 5 alive at once: 1365 cells need five chunks.
  open_unit();
  for (int c = 341; c <= 1364; c += 4) qt.finalize_cell(c);
  const std::vector<SScell2D*> cells = cells_of(qt);
  EXPECT_EQ(cells.size(), 1365u - 256u);
  EXPECT_EQ(std::set<SScell2D*>(cells.begin(), cells.end()).size(), cells.size());
  EXPECT_EQ(qt.pool_cells(), 64u + 128u + 256u + 512u + 1024u);
  for (SScell2D* leaf : leaves_of(qt)) {
    EXPECT_EQ(qt.get_leaf((leaf->min_x + leaf->max_x) / 2, (leaf->min_y + leaf->max_y) / 2), leaf);
  }
}

// ---------------------------------------------------------------------------
// Random finalization sequences against a brute-force search over all leaves.

// Slot path from the root; depth-first order is the lexicographic order.
std::vector<int> path_of(int idx) {
  std::vector<int> path;
  for (; idx > 0; idx = (idx - 1) / 4) path.push_back((idx - 1) % 4);
  std::reverse(path.begin(), path.end());
  return path;
}

int depth_of(int idx) { return static_cast<int>(path_of(idx).size()); }

// The reach rule: the centre widened by cerr, the gap to the box against the
// radius, in float.
bool reaches(const SScell2D* b, const SScircle& c) {
  const float gx = std::max({c.cx - c.cerr - b->max_x, b->min_x - (c.cx + c.cerr), 0.0f});
  const float gy = std::max({c.cy - c.cerr - b->max_y, b->min_y - (c.cy + c.cerr), 0.0f});
  if (gx == 0.0f && gy == 0.0f) return true;
  if (gx == 0.0f) return c.radius > gy;
  if (gy == 0.0f) return c.radius > gx;
  return c.radius2 > gx * gx + gy * gy;
}

// Checks one test result against all leaves: with `after` set (re-tests),
// leaves at or before that cell in depth-first order are ones the search has
// passed. The triangle must wait on the first reached leaf after that point;
// passed or skipped leaves that it reaches must be finalized space (leaves
// that lost all their children).
void expect_same_as_brute_force(const SScontainer2D& qt, const SScircle& c, bool fin, int after) {
  const SScell2D* first = nullptr;
  for (const SScell2D* leaf : leaves_of(qt)) {
    if (!reaches(leaf, c)) continue;
    const bool passed = after >= 0 && path_of(leaf->idx) <= path_of(after);
    if (passed || (fin && first == nullptr)) {
      EXPECT_TRUE(leaf->was_split) << "reached unfinalized leaf " << leaf->idx << " was skipped";
      continue;
    }
    if (first == nullptr) first = leaf;
  }
  if (!fin) {
    ASSERT_NE(c.cell, nullptr);
    EXPECT_EQ(c.cell, first) << "waits on " << c.cell->idx << ", expected "
                             << (first ? first->idx : -1);
  }
}

// Lists, heads and owners agree with the tree.
void expect_lists_consistent(const SScontainer2D& qt, const Waiting& w) {
  size_t waiting = 0;
  for (const SScell2D* cell : cells_of(qt)) {
    if (cell->head == -1) continue;
    EXPECT_EQ(cell->child_mask, 0u) << "internal cell " << cell->idx << " keeps a list";
    EXPECT_EQ(cell->head_radius, w.tris[cell->head].radius);
    for (const int t : w.members(cell->head)) {
      EXPECT_EQ(w.tris[t].cell, cell);
      EXPECT_GE(w.tris[t].radius, cell->head_radius);
      waiting++;
    }
  }
  EXPECT_EQ(waiting, static_cast<size_t>(std::count(w.final_.begin(), w.final_.end(), false)));
}

// The leaf a plain descent from the root finds, as get_leaf must answer.
const SScell2D* descend(const SScontainer2D& qt, double x, double y) {
  if (!qt.contains(x, y)) return nullptr;
  const SScell2D* cell = qt.root;
  while (cell != nullptr && cell->child_mask != 0) {
    cell = cell->child[(x < cell->mid_x ? 1 : 0) + (y < cell->mid_y ? 0 : 2)];
  }
  return (cell != nullptr && cell->was_split) ? nullptr : cell;
}

// Lookups in random order, a third of them on split lines, where the half
// a point belongs to is decided by the strict comparison.
void expect_leaves_as_descent(const SScontainer2D& qt, std::mt19937& rng) {
  const std::vector<SScell2D*> cells = cells_of(qt);
  for (int i = 0; i < 40 && !cells.empty(); i++) {
    double x = uniform(rng, -0.05f, 1.05f), y = uniform(rng, -0.05f, 1.05f);
    const SScell2D* cell = cells[rng() % cells.size()];
    if (cell->child_mask != 0 && i % 3 == 0) (i % 2 ? x : y) = i % 2 ? cell->mid_x : cell->mid_y;
    EXPECT_EQ(qt.get_leaf(x, y), descend(qt, x, y)) << x << "," << y;
  }
}

TEST_F(SScontainer2DTest, ReTestsFindTheLeafAFreshSearchFinds) {
  int retests = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    open_unit();
    w = Waiting(&qt);
    auto add_circles = [&](int n) {
      for (int i = 0; i < n; i++) {
        const float r = std::exp(uniform(rng, std::log(0.002f), std::log(0.3f)));
        const int t = w.add(circle(uniform(rng, -0.1f, 1.1f), uniform(rng, -0.1f, 1.1f), r));
        const bool fin = w.test_new(t);
        expect_same_as_brute_force(qt, w.tris[t], fin, -1);
      }
    };
    add_circles(30);
    for (int step = 0; step < 80 && qt.root != nullptr; step++) {
      const std::vector<SScell2D*> cells = cells_of(qt);
      std::vector<SScell2D*> unsplit;
      for (SScell2D* c : cells) {
        if (c->child_mask == 0 && !c->was_split && depth_of(c->idx) < 7) unsplit.push_back(c);
      }
      int event;
      if (!unsplit.empty() && uniform(rng, 0, 1) < 0.6f) {
        event = unsplit[rng() % unsplit.size()]->idx;
        for (int levels = 1 + rng() % 3; levels > 0; levels--) event = 4 * event + 1 + rng() % 4;
      } else {
        event = cells[rng() % cells.size()]->idx;
        if (event == 0 && cells.size() > 1) continue;
      }
      w.finalize(event, [&](int t, int waited_on, bool fin) {
        retests++;
        expect_same_as_brute_force(qt, w.tris[t], fin, waited_on);
      });
      expect_lists_consistent(qt, w);
      add_circles(10);
      expect_lists_consistent(qt, w);
      expect_leaves_as_descent(qt, rng);
      if (HasFailure()) return;
    }
    if (qt.root != nullptr) w.finalize(0);
    EXPECT_EQ(std::count(w.final_.begin(), w.final_.end(), false), 0);
  }
  EXPECT_GT(retests, 1000);
}

// Split points that overflow to infinity: lookups that start at the previous
// cell must still answer as a search from the root.
TEST_F(SScontainer2DTest, LookupsStayExactWhenSplitPointsOverflow) {
  const float lo[3] = {1e38f, 1e38f, 0.0f}, hi[3] = {3e38f, 3e38f, 0.0f};
  qt.open(lo, hi);
  qt.finalize_cell(6);  // splits the root at (inf, inf) and cell 1 below it
  std::mt19937 rng(7);
  for (int i = 0; i < 200; i++) {
    const double x = uniform(rng, 0.9e38f, 3.1e38f), y = uniform(rng, 0.9e38f, 3.1e38f);
    EXPECT_EQ(qt.get_leaf(x, y), descend(qt, x, y)) << x << "," << y;
  }
  w = Waiting(&qt);
  for (int i = 0; i < 50; i++) {
    const int t = w.add(circle(uniform(rng, 1e38f, 3e38f), uniform(rng, 1e38f, 3e38f), 1e36f));
    expect_same_as_brute_force(qt, w.tris[t], w.test_new(t), -1);
  }
}

}  // namespace
