#include "sscontainer2d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

#include "failure.h"
#include "quadcell.h"

namespace {

constexpr float halved_float(int times) {
  float e = 1.0f;
  for (int i = 0; i < times; i++) e *= 0.5f;
  return e;
}

constexpr double halved_double(int times) {
  double e = 1.0;
  for (int i = 0; i < times; i++) e *= 0.5;
  return e;
}

constexpr float single_epsilon = halved_float(23);
constexpr double double_epsilon = halved_double(52);
constexpr float sqrt_epsilon = halved_float(23);

// For a child in slot j, the bits of its siblings in later slots: the part of
// the parent a re-test still has to search after that child.
constexpr uint32_t children_mask[4] = {14, 12, 8, 0};

// The cell pool's chunks double in size up to one that keeps every count an
// int.
constexpr int kMaxChunkCells = 1 << 24;

// The largest index whose siblings (4p+1 .. 4p+4) all fit in an int.
constexpr int kLastCellIndex = INT_MAX - 3;

bool is_valid_index(int cell) { return cell >= 0 && cell <= kLastCellIndex; }

}  // namespace

SScell2D* SScontainer2D::find_cell(int cell) const {
  const auto it = cell_hash.find(cell);
  return it == cell_hash.end() ? nullptr : it->second;
}

void SScontainer2D::grow_pool() {
  const int cells = cell_buffer_increment;
  SScell2D* chunk = new (std::nothrow) SScell2D[cells];
  if (chunk == nullptr) fail_run(1, "ERROR: malloc for cell buffer of %d failed\n", cells);
  cell_buffer_chunks.push_back(chunk);
  for (int i = 0; i < cells - 1; i++) chunk[i].next = &chunk[i + 1];
  chunk[cells - 1].next = cell_buffer_next;
  cell_buffer_next = chunk;
  cell_buffer_cells += cells;
  if (cell_buffer_increment < kMaxChunkCells) cell_buffer_increment *= 2;
}

SScell2D* SScontainer2D::allocate_cell() {
  if (cell_buffer_next == nullptr) grow_pool();
  SScell2D* cell = cell_buffer_next;
  cell_buffer_next = cell->next;
  cell->next = nullptr;
  cell->parent = nullptr;
  for (SScell2D*& child : cell->child) child = nullptr;
  cell->child_mask = 0;
  cell->head_radius = 0.0f;
  cell->head = -1;
  cell->was_split = false;
  return cell;
}

// The cell keeps idx, parent and box: the ancestor walks of the re-tests
// still read them until the next allocation.
void SScontainer2D::recycle_cell(SScell2D* cell) {
  cell->next = cell_buffer_next;
  cell_buffer_next = cell;
}

void SScontainer2D::release_pool() {
  for (SScell2D* chunk : cell_buffer_chunks) delete[] chunk;
  cell_buffer_chunks.clear();
  cell_buffer_increment = kFirstChunkCells;
  cell_buffer_cells = 0;
  cell_buffer_next = nullptr;
}

namespace {

void set_box(SScell2D* cell, float min_x, float min_y, float max_x, float max_y) {
  cell->min_x = min_x;
  cell->min_y = min_y;
  cell->max_x = max_x;
  cell->max_y = max_y;
}

// Box of quarter j of a split cell.
quadcell::Box quarter(const SScell2D* cell, int j) {
  return quadcell::quarter({cell->min_x, cell->min_y, cell->max_x, cell->max_y}, cell->mid_x,
                           cell->mid_y, j);
}

}  // namespace

// Makes child j of a cell whose split point is set, with its quarter box.
SScell2D* SScontainer2D::make_child(SScell2D* parent, int j) {
  SScell2D* child = allocate_cell();
  child->idx = quadcell::child(parent->idx, j);
  const quadcell::Box box = quarter(parent, j);
  set_box(child, box.min_x, box.min_y, box.max_x, box.max_y);
  child->parent = parent;
  parent->child[j] = child;
  parent->child_mask |= 1u << j;
  parent->was_split = true;
  cell_hash[child->idx] = child;
  return child;
}

// A cell with its box, not linked to any parent yet.
SScell2D* SScontainer2D::make_cell(int idx, float min_x, float min_y, float max_x, float max_y) {
  SScell2D* cell = allocate_cell();
  cell->idx = idx;
  set_box(cell, min_x, min_y, max_x, max_y);
  cell_hash[idx] = cell;
  return cell;
}

void SScontainer2D::set_finalized_region(float min_x, float min_y, float max_x, float max_y) {
  fin_cell_min_f[0] = min_x;
  fin_cell_min_f[1] = min_y;
  fin_cell_max_f[0] = max_x;
  fin_cell_max_f[1] = max_y;
}

// Releases a finalized subtree (already out of cell_hash at its top). Leaves
// with waiting lists are pushed on `leaves`, so they come out in reverse
// depth-first order; every other cell goes back to the pool.
SScell2D* SScontainer2D::finalize_subtree(SScell2D* cell, SScell2D* leaves) {
  if (cell->child_mask == 0) {
    if (cell->head == -1) {
      recycle_cell(cell);
      return leaves;
    }
    cell->next = leaves;
    return cell;
  }
  for (int j = 0; j < 4; j++) {
    if (cell->child_mask & (1u << j)) {
      cell_hash.erase(cell->child[j]->idx);
      leaves = finalize_subtree(cell->child[j], leaves);
    }
  }
  cell->child_mask = 0;
  recycle_cell(cell);
  return leaves;
}

namespace {

// Whether the circle can reach the box: the centre is widened by cerr to a
// square, then the gap between square and box is compared with the radius.
bool reaches(const SScell2D* cell, const SScircle* circle) {
  const float lo_x = circle->cx - circle->cerr, hi_x = circle->cx + circle->cerr;
  const float lo_y = circle->cy - circle->cerr, hi_y = circle->cy + circle->cerr;
  float dx = 0.0f, dy = 0.0f;
  bool overlap_x = false, overlap_y = false;
  if (lo_x > cell->max_x) {
    dx = lo_x - cell->max_x;
  } else if (cell->min_x > hi_x) {
    dx = cell->min_x - hi_x;
  } else {
    overlap_x = true;
  }
  if (lo_y > cell->max_y) {
    dy = lo_y - cell->max_y;
  } else if (cell->min_y > hi_y) {
    dy = cell->min_y - hi_y;
  } else {
    overlap_y = true;
  }
  if (overlap_x && overlap_y) return true;
  if (overlap_x) return circle->radius > dy;
  if (overlap_y) return circle->radius > dx;
  return circle->radius2 > dx * dx + dy * dy;
}

// The triangle goes on the leaf's waiting list; the caller links it into the
// circular list just before the former head (held in circle->next).
void attach(SScell2D* leaf, SScircle* circle, int index) {
  circle->next = leaf->head;
  circle->cell = leaf;
  if (leaf->head == -1 || circle->radius < leaf->head_radius) {
    leaf->head = index;
    leaf->head_radius = circle->radius;
  }
}

// Whether boxes nest (see SScontainer2D::boxes_nest) is a template argument:
// as a function argument it would travel through every recursive call.
template <bool boxes_nest>
bool search_subtree(SScell2D* cell, SScircle* circle, int index);

// Visits the children of `cell` in slot order, restricted to the slots in
// `slots`, skipping halves that the circle's bounding square misses. True
// when the circle was attached to a leaf.
template <bool boxes_nest>
bool quadrant_scan(SScell2D* cell, uint32_t slots, SScircle* circle, int index) {
  const float r = circle->radius;
  if ((slots & 3u) && cell->mid_y > circle->cy - r) {
    if (slots & 1u) {
      if (circle->cx + r > cell->mid_x) {
        if (search_subtree<boxes_nest>(cell->child[0], circle, index)) return true;
      } else {
        slots &= ~5u;  // nothing in the upper x half
      }
    }
    if (slots & 2u) {
      if (cell->mid_x > circle->cx - r) {
        if (search_subtree<boxes_nest>(cell->child[1], circle, index)) return true;
      } else {
        slots &= ~10u;  // nothing in the lower x half
      }
    }
  }
  if ((slots & 12u) && circle->cy + r > cell->mid_y) {
    if ((slots & 4u) && circle->cx + r > cell->mid_x &&
        search_subtree<boxes_nest>(cell->child[2], circle, index)) {
      return true;
    }
    if ((slots & 8u) && cell->mid_x > circle->cx - r) {
      return search_subtree<boxes_nest>(cell->child[3], circle, index);
    }
  }
  return false;
}

// A subtree whose box the circle does not reach holds no leaf it reaches
// (while boxes nest, every gap to a leaf is at least the gap to its
// ancestor's box), so it is passed over whole: large circles along the front
// of a stream would otherwise visit every leaf in the corners of their
// bounding square.
template <bool boxes_nest>
bool search_subtree(SScell2D* cell, SScircle* circle, int index) {
  if (cell->child_mask == 0) {
    if (!reaches(cell, circle)) return false;
    attach(cell, circle, index);
    return true;
  }
  if (boxes_nest && !reaches(cell, circle)) return false;
  return quadrant_scan<boxes_nest>(cell, cell->child_mask, circle, index);
}

// Continues a depth-first search that stopped at `cell`: at every level up to
// the root, only the siblings after the path are searched, because those
// before it were out of reach or finalized when the triangle was attached.
// Cells on the path may already be back in the pool; only idx, parent and
// child_mask are read.
template <bool boxes_nest>
bool search_after(const SScell2D* cell, SScircle* circle, int index) {
  while (cell->idx != 0) {
    SScell2D* parent = cell->parent;
    const int j = quadcell::slot_in_parent(cell->idx);
    const uint32_t later = parent->child_mask & children_mask[j];
    if (later != 0 && quadrant_scan<boxes_nest>(parent, later, circle, index)) return true;
    cell = parent;
  }
  return false;
}

bool search_in(SScell2D* cell, SScircle* circle, int index, bool boxes_nest) {
  return boxes_nest ? search_subtree<true>(cell, circle, index)
                    : search_subtree<false>(cell, circle, index);
}

bool search_beyond(const SScell2D* cell, SScircle* circle, int index, bool boxes_nest) {
  return boxes_nest ? search_after<true>(cell, circle, index)
                    : search_after<false>(cell, circle, index);
}

}  // namespace

// Strictly inside the last finalized region, bounding square included.
bool SScontainer2D::inside_last_finalized(const SScircle* circle) const {
  const float r = circle->radius;
  return fin_cell_min_f[0] < circle->cx - r && circle->cx + r < fin_cell_max_f[0] &&
         fin_cell_min_f[1] < circle->cy - r && circle->cy + r < fin_cell_max_f[1];
}

namespace {

// Whether the circle's bounding square, as the quadrant scan computes it,
// lies in the cell's box and is not flat. With nested boxes the scan of every
// ancestor then visits the child towards the cell and no other: a search from
// the cell finds what a search from the root finds.
bool square_inside(const SScell2D* cell, const SScircle* circle) {
  const float r = circle->radius;
  const float lo_x = circle->cx - r, hi_x = circle->cx + r;
  const float lo_y = circle->cy - r, hi_y = circle->cy + r;
  return cell->min_x <= lo_x && lo_x < hi_x && hi_x <= cell->max_x && cell->min_y <= lo_y &&
         lo_y < hi_y && hi_y <= cell->max_y;
}

// Whether the point lies in the cell's box without its upper edges. With
// nested boxes every descent from the root towards the point then passes
// through the cell, because a point on a split line goes to the upper half.
bool point_inside(const SScell2D* cell, double x, double y) {
  return cell->min_x <= x && x < cell->max_x && cell->min_y <= y && y < cell->max_y;
}

// Rounds a double bound outward to float: a minimum never ends above its
// value, a maximum never below. The step is absolute and doubles until the
// float actually moves past the value.
float round_down_to_float(double value) {
  const float f = static_cast<float>(value);
  if (!(f > value)) return f;
  float step = single_epsilon;
  while (!(static_cast<float>(f - step) <= value)) step *= 2.0f;
  return f - step;
}

// A bound computed in double, stored as a float that is not below it. The
// widening factors cover round-to-nearest only where float rounding has a
// relative bound, in the normal range; below it (subnormal and zero results)
// the float is moved up to the next one when rounding went down.
float bound_to_float(double value) {
  const float f = static_cast<float>(value);
  if (value < std::numeric_limits<float>::min() && f < value) {
    return std::nextafter(f, std::numeric_limits<float>::max());
  }
  return f;
}

float round_up_to_float(double value) {
  const float f = static_cast<float>(value);
  if (!(f < value)) return f;
  float step = single_epsilon;
  while (!(static_cast<float>(f + step) >= value)) step *= 2.0f;
  return f + step;
}

}  // namespace

void SScircle::initialize(const double* p, const double* q, const double* t) {
  const double pxt = p[0] - t[0], pyt = p[1] - t[1], pwt = p[2] - t[2];
  const double qxt = q[0] - t[0], qyt = q[1] - t[1], qwt = q[2] - t[2];
  const double a1 = pyt * qwt, a2 = pwt * qyt;
  const double b1 = qwt * pxt, b2 = pwt * qxt;
  const double c1 = pxt * qyt, c2 = pyt * qxt;
  const double nx = a1 - a2, ny = b1 - b2, d = c1 - c2;  // d: twice the signed area

  const double centre_x = -nx / (2.0 * d);
  const double centre_y = ny / (2.0 * d);
  cx = static_cast<float>(centre_x);
  cy = static_cast<float>(centre_y);
  const double e = t[0] * nx - t[1] * ny + t[2] * d;
  const double e_over_d = e / d;
  const double s = centre_x * centre_x + centre_y * centre_y + e_over_d;

  // Forward error bounds of the centre and the squared radius, from the
  // magnitudes of the products that went into each difference.
  const double abs_d = std::fabs(d), abs_e = std::fabs(e);
  const double perm_d = std::fabs(c1) + std::fabs(c2);
  const double perm_nx = std::fabs(a1) + std::fabs(a2);
  const double perm_ny = std::fabs(b1) + std::fabs(b2);
  const double err_nx = 2.0 * (perm_nx * abs_d + perm_d * std::fabs(nx)) + std::fabs(nx) * abs_d;
  const double err_ny = 2.0 * (perm_ny * abs_d + perm_d * std::fabs(ny)) + std::fabs(ny) * abs_d;
  double den = (abs_d - (4.0 * perm_d + abs_d) * 2.0 * double_epsilon) * abs_d;
  if (den <= 0.0) {
    fputs("Zero is divided in the error bound. Use double_epsilon\n", stdout);
    den = double_epsilon;
  }
  const double ex = 2.0 * (3.0 * err_nx / den + std::fabs(centre_x));
  const double ey = 2.0 * (3.0 * err_ny / den + std::fabs(centre_y));
  // |e| / |d| is |e / d| bit for bit: a correctly rounded quotient only
  // changes sign with its operands.
  const double e_e =
      2.0 * ((14.0 * abs_e * abs_d + 8.0 * abs_e * perm_d) / den + std::fabs(e_over_d));

  // One bound for both coordinates, as the reach test widens the centre to a
  // square: rounding either coordinate to float counts, whichever of the two
  // has the larger computed error.
  const double centre_size = std::max(std::fabs(centre_x), std::fabs(centre_y));
  double centre_error = single_epsilon * centre_size + std::max(ex, ey) * double_epsilon;
  // Below the normal range the rounding of the centre to float is an
  // absolute error of up to half the smallest subnormal.
  if (centre_size < std::numeric_limits<float>::min()) {
    centre_error += std::numeric_limits<float>::denorm_min();
  }
  cerr = bound_to_float(centre_error);
  const float widen = 1.0f + single_epsilon;
  radius2 = bound_to_float(
      (3.0 * double_epsilon *
           (2.0 * (std::fabs(centre_x) * ex + e_e + std::fabs(centre_y) * ey +
                   (ex * ex + ey * ey) * double_epsilon) +
            s) +
       s) *
      widen);
  radius = widen * (cerr + (1.0f + sqrt_epsilon) * std::sqrt(radius2));
  // A triangle that is not degenerate can still have a twice-area that
  // cancels to 0 in double, or a circle beyond the float range: the centre
  // or a bound is then NaN or infinite, and NaN fails every comparison, which
  // the tests would read as "finalized". Such a circle cannot be bounded, so
  // it is taken to reach everywhere: it is released only with cell 0.
  if (!(std::isfinite(cx) && std::isfinite(cy) && std::isfinite(radius) &&
        std::isfinite(radius2))) {
    cx = cy = 0.0f;
    cerr = radius = radius2 = std::numeric_limits<float>::infinity();
  }
}

SScontainer2D::SScontainer2D() = default;

SScontainer2D::~SScontainer2D() { release_tree(); }

void SScontainer2D::release_tree() {
  cell_hash.clear();
  release_pool();
  root = current = split_parent = finalized_leaves = nullptr;
  finger = leaf_finger = nullptr;
  boxes_nest = true;
  set_finalized_region(0.0f, 0.0f, 0.0f, 0.0f);
  fin_cell_enlarged = false;
}

void SScontainer2D::open(const float* bb_min, const float* bb_max) { open(bb_min, bb_max, 0); }

void SScontainer2D::open(const double* bb_min, const double* bb_max) {
  const float lo[2] = {round_down_to_float(bb_min[0]), round_down_to_float(bb_min[1])};
  const float hi[2] = {round_up_to_float(bb_max[0]), round_up_to_float(bb_max[1])};
  open(lo, hi, 0);
}

void SScontainer2D::open(const float* bb_min, const float* bb_max, int cell) {
  release_tree();
  if (!is_valid_index(cell)) {
    fprintf(stderr, "WARNING: %d is not a usable quadtree cell index; the box becomes the root\n",
            cell);
    cell = 0;
  }
  SScell2D* top = make_cell(cell, bb_min[0], bb_min[1], bb_max[0], bb_max[1]);
  // Grow the tree upward: the current top is slot j of its parent, whose box
  // mirrors it across the split point.
  while (cell != 0) {
    const int j = quadcell::slot_in_parent(cell);
    const int p = quadcell::parent(cell);
    const float a = top->min_x, b = top->min_y, c = top->max_x, d = top->max_y;
    const bool lower_x = !quadcell::is_upper_x(j);
    const bool upper_y = quadcell::is_upper_y(j);
    SScell2D* parent = make_cell(p, lower_x ? a : 2.0f * a - c, upper_y ? 2.0f * b - d : b,
                                 lower_x ? 2.0f * c - a : c, upper_y ? d : 2.0f * d - b);
    set_split(parent, lower_x ? c : a, upper_y ? b : d);
    for (int i = 0; i < 4; i++) {
      if (i != j) make_child(parent, i);
    }
    top->parent = parent;
    parent->child[j] = top;
    parent->child_mask |= 1u << j;
    top = parent;
    cell = p;
  }
  root = top;
  min_x = root->min_x;
  min_y = root->min_y;
  max_x = root->max_x;
  max_y = root->max_y;
}

void SScontainer2D::close() {
  if (root != nullptr) fprintf(stderr, "WARNING: closing container containing unfinalized\n");
  release_tree();
}

size_t SScontainer2D::pool_cells() const { return cell_buffer_cells; }

bool SScontainer2D::last_finalized_region(float* lo, float* hi) const {
  lo[0] = fin_cell_min_f[0];
  lo[1] = fin_cell_min_f[1];
  hi[0] = fin_cell_max_f[0];
  hi[1] = fin_cell_max_f[1];
  return fin_cell_enlarged;
}

bool SScontainer2D::is_contradictory(int cell) const {
  if (!is_valid_index(cell)) {
    fprintf(stderr, "WARNING: ignoring finalization of cell %d: not a usable quadtree cell index\n",
            cell);
    return true;
  }
  if (root == nullptr) {
    fprintf(stderr, "WARNING: ignoring finalization of cell %d: no unfinalized space left\n", cell);
    return true;
  }
  // An absent cell is legitimate only below a leaf that was never split:
  // splitting that leaf makes it. Otherwise some cell on the way up was
  // finalized; `below` ends as that cell.
  int below = cell;
  int up = quadcell::parent(cell);
  const SScell2D* ancestor = find_cell(up);
  while (ancestor == nullptr) {
    below = up;
    up = quadcell::parent(up);
    ancestor = find_cell(up);
  }
  if (ancestor->child_mask == 0 && !ancestor->was_split) return false;
  if (below == cell) {
    fprintf(stderr, "WARNING: ignoring finalization of cell %d: already finalized\n", cell);
  } else {
    fprintf(stderr, "WARNING: ignoring finalization of cell %d: it lies in finalized cell %d\n",
            cell, below);
  }
  return true;
}

int SScontainer2D::finalize_cell(int cell) {
  split_parent = nullptr;
  finger = leaf_finger = nullptr;
  const auto it = cell_hash.find(cell);
  if (it == cell_hash.end()) {
    if (is_contradictory(cell)) return 0;
    create_parent_and_siblings(cell, true);
    fin_cell_enlarged = false;
    return split_parent != nullptr ? 1 : 0;
  }
  SScell2D* finalized = it->second;
  cell_hash.erase(it);
  if (SScell2D* parent = finalized->parent) {
    const int j = quadcell::slot_in_parent(cell);
    parent->child[j] = nullptr;
    parent->child_mask &= ~(1u << j);
    set_finalized_region(finalized->min_x, finalized->min_y, finalized->max_x, finalized->max_y);
    // With the neighbour across x (or y) finalized too, the region covers
    // that whole half of the parent.
    if (!(parent->child_mask & (1u << (j ^ 1)))) {
      fin_cell_enlarged = true;
      fin_cell_min_f[0] = parent->min_x;
      fin_cell_max_f[0] = parent->max_x;
    } else if (!(parent->child_mask & (1u << (j ^ 2)))) {
      fin_cell_enlarged = true;
      fin_cell_min_f[1] = parent->min_y;
      fin_cell_max_f[1] = parent->max_y;
    } else {
      fin_cell_enlarged = finalized->child_mask != 0;
    }
  } else {
    root = nullptr;
  }
  // Leaves of an earlier event that the caller did not drain stay listed.
  finalized_leaves = finalize_subtree(finalized, finalized_leaves);
  return finalized_leaves != nullptr ? 2 : 0;
}

void SScontainer2D::set_split(SScell2D* cell, float mid_x, float mid_y) {
  cell->mid_x = mid_x;
  cell->mid_y = mid_y;
  if (!(cell->min_x <= mid_x && mid_x <= cell->max_x && cell->min_y <= mid_y &&
        mid_y <= cell->max_y)) {
    boxes_nest = false;
  }
}

SScell2D* SScontainer2D::create_parent_and_siblings(int cell, bool finalizing) {
  const int p = quadcell::parent(cell);
  SScell2D* parent = find_cell(p);
  if (parent != nullptr) {
    split_parent = parent->head != -1 ? parent : nullptr;
  } else {
    parent = create_parent_and_siblings(p, false);
  }
  set_split(parent, quadcell::midpoint(parent->min_x, parent->max_x),
            quadcell::midpoint(parent->min_y, parent->max_y));
  parent->was_split = true;
  SScell2D* made = nullptr;
  for (int j = 0; j < 4; j++) {
    const int k = quadcell::child(p, j);
    if (k == cell && finalizing) {
      const quadcell::Box box = quarter(parent, j);
      set_finalized_region(box.min_x, box.min_y, box.max_x, box.max_y);
      parent->child[j] = nullptr;
      continue;
    }
    SScell2D* child = make_child(parent, j);
    if (k == cell) made = child;
  }
  return made;
}

int SScontainer2D::prepareParent() {
  current = split_parent;
  if (current == nullptr) return -1;
  const int head = current->head;
  current->head = -1;
  return head;
}

int SScontainer2D::prepareLeaf() {
  if (finalized_leaves == nullptr) return -1;
  current = finalized_leaves;
  finalized_leaves = current->next;
  recycle_cell(current);
  return current->head;
}

bool SScontainer2D::is_circle_finalized(SScircle* circle, int index) {
  if (inside_last_finalized(circle)) return true;
  if (root == nullptr) return true;
  return !search_in(search_start(circle), circle, index, boxes_nest);
}

// The smallest cell near the last one whose box holds the circle's bounding
// square (the root when none does).
SScell2D* SScontainer2D::search_start(const SScircle* circle) {
  if (!boxes_nest) return root;
  SScell2D* cell = finger != nullptr ? finger : root;
  while (cell != root && !square_inside(cell, circle)) cell = cell->parent;
  if (cell == root && !square_inside(root, circle)) return root;
  while (cell->child_mask != 0) {
    const int slot = quadcell::slot_of(circle->cx, circle->cy, cell->mid_x, cell->mid_y);
    SScell2D* child = cell->child[slot];
    if (child == nullptr || !square_inside(child, circle)) break;
    cell = child;
  }
  finger = cell;
  return cell;
}

bool SScontainer2D::is_circle_finalized_parent(SScircle* circle, int index) {
  if (fin_cell_enlarged && inside_last_finalized(circle)) return true;
  if (current == nullptr) return is_circle_finalized(circle, index);
  if (search_in(current, circle, index, boxes_nest)) return false;
  return !search_beyond(current, circle, index, boxes_nest);
}

bool SScontainer2D::is_circle_finalized_leaf(SScircle* circle, int index) {
  if (fin_cell_enlarged && inside_last_finalized(circle)) return true;
  if (current == nullptr) return is_circle_finalized(circle, index);
  return !search_beyond(current, circle, index, boxes_nest);
}

bool SScontainer2D::contains(double x, double y) const {
  return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
}

SScell2D* SScontainer2D::get_leaf(double x, double y) const {
  if (!contains(x, y)) return nullptr;
  SScell2D* cell = root;
  if (boxes_nest && leaf_finger != nullptr) {
    cell = leaf_finger;
    while (cell != root && !point_inside(cell, x, y)) cell = cell->parent;
  }
  while (cell != nullptr && cell->child_mask != 0) {
    cell = cell->child[quadcell::slot_of(x, y, cell->mid_x, cell->mid_y)];
  }
  if (cell != nullptr) leaf_finger = cell;
  // A leaf that was split has lost all four children to finalization: the
  // point lies in one of them, in finalized space, although the leaf itself
  // still holds waiting triangles until its own index is finalized.
  if (cell != nullptr && cell->was_split) return nullptr;
  return cell;
}
