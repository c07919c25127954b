#include "finalizationtree.h"

#include <algorithm>
#include <cmath>

void FinalizationTree::open(const float* bb_min, const float* bb_max, uint64_t npoints,
                            uint32_t leaf_points, uint32_t max_nodes) {
  root_ = {bb_min[0], bb_min[1], bb_max[0], bb_max[1]};
  max_nodes_ = max_nodes;
  // A uniform input of n points gives about 8n / leaf_points cells; keep
  // that within half the cap so clustered inputs still have room to refine.
  // Beyond leaves of kLinearLeafPoints (about a hundred million points at
  // the default cap) leaves grow only with the square root of the count and
  // the count tree stops at its cap instead: the engine's walks lengthen
  // with the leaves (a hundred million points in random order spent a third
  // more time streaming in leaves of 1,500 points than in leaves of 400).
  const uint64_t linear = 16 * npoints / max_nodes + 1;
  const uint64_t scaled =
      linear <= kLinearLeafPoints
          ? linear
          : static_cast<uint64_t>(kLinearLeafPoints *
                                  std::sqrt(static_cast<double>(linear) / kLinearLeafPoints));
  leaf_points_ = scaled > leaf_points ? static_cast<uint32_t>(scaled) : leaf_points;
  grid_level_ = linear > kLinearLeafPoints ? kLargeGridLevel : kGridLevel;
  grid_side_ = 1u << grid_level_;
  // Splitting at a quarter of a leaf keeps the points a cell counted before
  // its split (they are not in any child's count) a small share of a leaf.
  split_threshold_ = leaf_points_ / 4 > 0 ? leaf_points_ / 4 : 1;
  // Room for the whole count tree at once: growing it would copy it, and
  // pages never reached are never touched.
  nodes_.clear();
  nodes_.reserve(max_nodes_);
  nodes_.emplace_back();
  child_.clear();
  child_.reserve(max_nodes_);
  child_.push_back(0);
  emitted_.clear();
  emit_next_ = 0;
  coherent_ = true;
  held_.clear();
  incomplete_points_ = 0;
  held_points_ = 0;
  open_grid();
}

namespace {

// The bounds of the cells of `level` along one axis of [lo, hi], each split
// at the float midpoint as the cells themselves are.
std::vector<float> level_bounds(float lo, float hi, int level) {
  std::vector<float> bounds{lo, hi};
  for (int l = 0; l < level; l++) {
    std::vector<float> finer;
    for (size_t i = 0; i + 1 < bounds.size(); i++) {
      finer.push_back(bounds[i]);
      finer.push_back(quadcell::midpoint(bounds[i], bounds[i + 1]));
    }
    finer.push_back(bounds.back());
    bounds.swap(finer);
  }
  return bounds;
}

bool usable(const std::vector<float>& bounds) {
  for (size_t i = 0; i < bounds.size(); i++) {
    if (!std::isfinite(bounds[i]) || (i > 0 && bounds[i] < bounds[i - 1])) return false;
  }
  return true;
}

double cells_per_unit(const std::vector<float>& bounds) {
  const double extent = static_cast<double>(bounds.back()) - bounds.front();
  return extent > 0 ? static_cast<double>(bounds.size() - 1) / extent : 0.0;
}

}  // namespace

void FinalizationTree::open_grid() {
  x_bounds_ = level_bounds(root_.min_x, root_.max_x, grid_level_);
  y_bounds_ = level_bounds(root_.min_y, root_.max_y, grid_level_);
  grid_ok_ = usable(x_bounds_) && usable(y_bounds_) && max_nodes_ < (1u << kDepthShift);
  x_scale_ = cells_per_unit(x_bounds_);
  y_scale_ = cells_per_unit(y_bounds_);
  jump_.assign(grid_ok_ ? grid_side_ * grid_side_ : 0, 0);
}

// The last cell whose lower bound is at most v, from a guess that is off by
// a cell at most where float midpoints stray from exact halves.
uint32_t FinalizationTree::grid_index(const std::vector<float>& bounds, double scale,
                                      float v) const {
  const double guess = (static_cast<double>(v) - bounds[0]) * scale;
  uint32_t i = guess <= 0                ? 0
               : guess >= grid_side_ - 1 ? grid_side_ - 1
                                         : static_cast<uint32_t>(guess);
  while (i > 0 && v < bounds[i]) i--;
  while (i + 1 < grid_side_ && v >= bounds[i + 1]) i++;
  return i;
}

uint32_t FinalizationTree::start(float x, float y, Box& box) const {
  if (!grid_ok_) {
    box = root_;
    return 0;
  }
  const uint32_t ix = grid_index(x_bounds_, x_scale_, x);
  const uint32_t iy = grid_index(y_bounds_, y_scale_, y);
  const uint32_t entry = jump_[iy * grid_side_ + ix];
  // The node's box: the bounds of its span of grid cells.
  const int shift = grid_level_ - static_cast<int>(entry >> kDepthShift);
  const uint32_t x0 = (ix >> shift) << shift, y0 = (iy >> shift) << shift;
  box = {x_bounds_[x0], y_bounds_[y0], x_bounds_[x0 + (1u << shift)], y_bounds_[y0 + (1u << shift)]};
  return entry & ((1u << kDepthShift) - 1);
}

// After `node` split (or during a rebuild): the grid cells of its span now
// start at its children.
void FinalizationTree::set_jumps(uint32_t node) {
  const int depth = nodes_[node].depth;
  if (!grid_ok_ || depth >= grid_level_) return;
  // The node's span from its path.
  uint32_t ix = 0, iy = 0;
  int level = 0;
  for (uint32_t n = node; nodes_[n].parent != kNone; n = nodes_[n].parent, level++) {
    const int slot = quadcell::slot_in_parent(nodes_[n].cell);
    ix |= static_cast<uint32_t>(quadcell::is_upper_x(slot) ? 1 : 0) << level;
    iy |= static_cast<uint32_t>(quadcell::is_upper_y(slot) ? 1 : 0) << level;
  }
  const int shift = grid_level_ - depth;
  const uint32_t half = 1u << (shift - 1);
  const uint32_t first = child_[node];
  const uint32_t entry_depth = static_cast<uint32_t>(depth + 1) << kDepthShift;
  for (uint32_t dy = 0; dy < 2 * half; dy++) {
    for (uint32_t dx = 0; dx < 2 * half; dx++) {
      const uint32_t slot = static_cast<uint32_t>(quadcell::slot(dx >= half, dy >= half));
      jump_[((iy << shift) + dy) * grid_side_ + (ix << shift) + dx] = entry_depth | (first + slot);
    }
  }
}

// After planning, descents stop at the leaves: the table is made again from
// the root down through the cells that keep their children.
void FinalizationTree::rebuild_jumps() {
  if (!grid_ok_) return;
  std::fill(jump_.begin(), jump_.end(), 0);
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    if (child_[n] == 0 || nodes_[n].depth >= grid_level_) continue;
    set_jumps(n);
    for (int j = 0; j < 4; j++) stack.push_back(child_[n] + j);
  }
}

FinalizationTree::Box FinalizationTree::box_of(uint32_t node) const {
  int slots[kMaxDepth + 1];
  int depth = 0;
  for (uint32_t n = node; nodes_[n].parent != kNone; n = nodes_[n].parent) {
    slots[depth++] = quadcell::slot_in_parent(nodes_[n].cell);
  }
  Box box = root_;
  while (depth > 0) box = quadcell::child_box(box, slots[--depth]);
  return box;
}

void FinalizationTree::split(uint32_t node) {
  const uint32_t first = static_cast<uint32_t>(nodes_.size());
  const int cell = nodes_[node].cell;
  const uint8_t depth = static_cast<uint8_t>(nodes_[node].depth + 1);
  for (int j = 0; j < 4; j++) {
    Node child;
    child.parent = node;
    child.cell = quadcell::child(cell, j);
    child.depth = depth;
    nodes_.push_back(child);
    child_.push_back(0);
  }
  child_[node] = first;
  set_jumps(node);
}

void FinalizationTree::count(float x, float y) {
  Box box;
  uint32_t n = start(x, y, box);
  for (;;) {
    if (child_[n] == 0) {
      const bool can_split = nodes_[n].depth < kMaxDepth && nodes_.size() + 4 <= max_nodes_;
      if (nodes_[n].remaining < split_threshold_ || !can_split) break;
      split(n);
    }
    n = child_[n] + quadcell::descend(box, x, y);
  }
  nodes_[n].remaining++;
}

void FinalizationTree::plan() {
  // Children come after their parent in the array: one backward sweep adds
  // every subtree to its own count.
  for (size_t i = nodes_.size(); i-- > 0;) {
    Node& node = nodes_[i];
    if (child_[i] != 0) {
      for (int j = 0; j < 4; j++) node.remaining += nodes_[child_[i] + j].remaining;
    }
  }
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    Node& node = nodes_[n];
    const uint32_t child = child_[n];
    const bool is_leaf = node.state != BELOW && (child == 0 || node.remaining <= leaf_points_);
    if (node.state != BELOW && !is_leaf) {
      node.state = ABOVE;
    } else if (is_leaf) {
      node.state = INCOMPLETE;
    }
    node.remaining = 0;  // the second pass counts the leaves exactly
    // From now on descents stop at the leaves: only cells above them keep
    // their children.
    if (node.state != ABOVE) child_[n] = 0;
    if (child == 0) continue;
    for (int j = 0; j < 4; j++) {
      if (node.state != ABOVE) nodes_[child + j].state = BELOW;
      stack.push_back(child + j);
    }
  }
  keep_leaves_and_above();
  rebuild_jumps();
}

// The count tree is several times larger than the leaves and the cells above
// them: it is replaced by a copy of those alone, in breadth-first order so
// that every cell's four children still follow it side by side.
void FinalizationTree::keep_leaves_and_above() {
  std::vector<Node> nodes;
  std::vector<uint32_t> child;
  const auto kept = static_cast<size_t>(std::count_if(
      nodes_.begin(), nodes_.end(), [](const Node& node) { return node.state != BELOW; }));
  nodes.reserve(kept);
  child.reserve(kept);
  nodes.push_back(nodes_[0]);
  child.push_back(0);
  std::vector<uint32_t> old_of{0};  // old index of each kept node
  old_of.reserve(kept);
  for (uint32_t n = 0; n < nodes.size(); n++) {
    const uint32_t first = child_[old_of[n]];
    if (first == 0) continue;
    child[n] = static_cast<uint32_t>(nodes.size());
    for (uint32_t j = 0; j < 4; j++) {
      nodes.push_back(nodes_[first + j]);
      nodes.back().parent = n;
      child.push_back(0);
      old_of.push_back(first + j);
    }
  }
  nodes_.swap(nodes);
  child_.swap(child);
}

uint32_t FinalizationTree::leaf_of(float x, float y) const {
  Box box;
  uint32_t n = start(x, y, box);
  while (child_[n] != 0) {
    n = child_[n] + quadcell::descend(box, x, y);
  }
  return n;
}

void FinalizationTree::arm() {
  leaf_count_ = 0;
  largest_leaf_ = 0;
  overfull_leaves_ = 0;
  largest_overfull_leaf_ = 0;
  min_leaf_depth_ = kMaxDepth + 1;
  max_leaf_depth_ = 0;
  for (uint32_t n = 0; n < nodes_.size(); n++) {
    Node& node = nodes_[n];
    if (node.state != INCOMPLETE) continue;
    leaf_count_++;
    if (node.remaining > largest_leaf_) largest_leaf_ = node.remaining;
    if (node.depth < min_leaf_depth_) min_leaf_depth_ = node.depth;
    if (node.depth > max_leaf_depth_) max_leaf_depth_ = node.depth;
    if (overfull(n, node.remaining)) {
      overfull_leaves_++;
      largest_overfull_leaf_ = std::max(largest_overfull_leaf_, node.remaining);
    }
    node.empty = node.remaining == 0;
  }
  planned_.clear();
  planned_.reserve(leaf_count_);
  for_each_waiting_leaf([&](uint32_t leaf) {
    nodes_[leaf].rank = static_cast<uint32_t>(planned_.size());
    planned_.push_back(nodes_[leaf].remaining);
  });
  for (uint32_t n = 0; n < nodes_.size(); n++) {
    if (nodes_[n].state == INCOMPLETE && nodes_[n].empty) on_complete(n);
  }
}

uint32_t FinalizationTree::route_leaf(uint32_t n) {
  Node& leaf = nodes_[n];
  if (leaf.state == EMITTED) return kNone;
  // A leaf that already had all its points (the input changed since it was
  // counted) takes the extra ones while it waits. An incomplete leaf has
  // points to come (empty leaves completed when armed), and completes
  // holding exactly the points it was counted with.
  if (leaf.state == INCOMPLETE) {
    incomplete_points_++;
    if (--leaf.remaining == 0) {
      incomplete_points_ -= planned_[leaf.rank];
      on_complete(n);
    }
  }
  return n;
}

void FinalizationTree::set_coherent(bool coherent) {
  const bool resumes = coherent && !coherent_;
  coherent_ = coherent;
  if (resumes) release_held();
}

// The held leaves go out in depth-first order, as the leaves left at the end
// do: a flood from neighbour to neighbour would wind through the whole
// region and leave the engine a front as long as the flood's path. A leaf
// passed over because no neighbour was out yet goes out in the cascades
// after; one not eligible at all waits, as any ready leaf does, for a
// neighbour to complete or go out.
void FinalizationTree::release_held() {
  std::sort(held_.begin(), held_.end(),
            [this](uint32_t a, uint32_t b) { return nodes_[a].rank < nodes_[b].rank; });
  const size_t first = emitted_.size();
  for (const uint32_t leaf : held_) {
    if (nodes_[leaf].state == READY && is_eligible(leaf)) emit(leaf);
  }
  held_.clear();
  held_points_ = 0;
  const size_t end = emitted_.size();
  for (size_t i = first; i < end; i++) cascade_from(emitted_[i]);
}

void FinalizationTree::on_complete(uint32_t leaf) {
  nodes_[leaf].state = READY;
  if (nodes_[leaf].empty) {
    emit(leaf);
    cascade_from(leaf);
    return;
  }
  if (!coherent_) {
    held_.push_back(leaf);
    held_points_ += planned_[nodes_[leaf].rank];
    return;
  }
  // The leaf itself, or a ready neighbour that waited only for it.
  work_.assign(1, leaf);
  for_each_neighbour(box_of(leaf), [this](uint32_t other) {
    if (other != kNone && nodes_[other].state == READY) work_.push_back(other);
  });
  for (const uint32_t candidate : work_) emit_if_eligible(candidate);
}

void FinalizationTree::emit_if_eligible(uint32_t leaf) {
  if (nodes_[leaf].state == READY && is_eligible(leaf)) {
    emit(leaf);
    cascade_from(leaf);
  }
}

void FinalizationTree::emit(uint32_t leaf) {
  nodes_[leaf].state = EMITTED;
  emitted_.push_back(leaf);
}

// The leaf across one side of `box`, found by descending to the point just
// beyond that side at fraction `along` of its length. Sides: 0 left,
// 1 right, 2 bottom, 3 top. kNone when the side is on the border.
uint32_t FinalizationTree::neighbour(const Box& box, int side, float along) const {
  const bool vertical = side < 2;
  if ((side == 0 && box.min_x <= root_.min_x) || (side == 1 && box.max_x >= root_.max_x) ||
      (side == 2 && box.min_y <= root_.min_y) || (side == 3 && box.max_y >= root_.max_y)) {
    return kNone;
  }
  const float px = vertical ? (side == 0 ? box.min_x : box.max_x)
                            : box.min_x + (box.max_x - box.min_x) * along;
  const float py = vertical ? box.min_y + (box.max_y - box.min_y) * along
                            : (side == 2 ? box.min_y : box.max_y);
  uint32_t n = 0;
  Box cell = root_;
  while (child_[n] != 0) {
    const float mid_x = quadcell::midpoint(cell.min_x, cell.max_x);
    const float mid_y = quadcell::midpoint(cell.min_y, cell.max_y);
    // Just left of (or below) a side means "at or below the split".
    const bool lower_x = side == 0 ? px <= mid_x : px < mid_x;
    const bool lower_y = side == 2 ? py <= mid_y : py < mid_y;
    const int slot = quadcell::slot(!lower_x, !lower_y);
    cell = quadcell::quarter(cell, mid_x, mid_y, slot);
    n = child_[n] + slot;
  }
  return n;
}

template <typename Visit>
void FinalizationTree::for_each_neighbour(const Box& box, Visit visit) const {
  for (int side = 0; side < 4; side++) {
    for (const float along : {0.25f, 0.5f, 0.75f}) visit(neighbour(box, side, along));
  }
}

// A ready leaf goes out when it extends the finalized space (it touches the
// border or a leaf already out) and none of its neighbours still waits for
// points: the engine then finalizes its triangles soon, instead of keeping
// them around holes of incomplete leaves.
bool FinalizationTree::is_eligible(uint32_t leaf) const {
  bool extends = false;
  bool neighbours_complete = true;
  for_each_neighbour(box_of(leaf), [&](uint32_t other) {
    if (other == kNone || nodes_[other].state == EMITTED) extends = true;
    if (other != kNone && nodes_[other].state == INCOMPLETE) neighbours_complete = false;
  });
  return extends && neighbours_complete;
}

void FinalizationTree::cascade_from(uint32_t leaf) {
  std::vector<uint32_t> stack{leaf};
  while (!stack.empty()) {
    const Box box = box_of(stack.back());
    stack.pop_back();
    for_each_neighbour(box, [&](uint32_t other) {
      if (other != kNone && nodes_[other].state == READY && is_eligible(other)) {
        emit(other);
        stack.push_back(other);
      }
    });
  }
}

uint64_t FinalizationTree::finish() {
  uint64_t never_completed = 0;
  for_each_waiting_leaf([&](uint32_t leaf) {
    if (nodes_[leaf].state == INCOMPLETE) never_completed++;
    emit(leaf);
  });
  return never_completed;
}

void FinalizationTree::completed_cells(uint32_t leaf, std::vector<int>& cells) {
  cells.assign(1, nodes_[leaf].cell);
  for (uint32_t p = nodes_[leaf].parent; p != kNone; p = nodes_[p].parent) {
    if (++nodes_[p].done_children < 4) break;
    cells.push_back(nodes_[p].cell);
  }
}
