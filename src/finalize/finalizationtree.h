// The quadtree that finalizes an unfinalized point stream: which cells
// become the stream's finalization leaves, and when each leaf is complete.
//
// Cells follow the engine's quadtree exactly (quadcell.h): the root is the
// stream's single-precision box, cell c has the children 4c+1 .. 4c+4, and a
// cell splits at the float midpoint of its box.
//
// Counting. A first pass builds a count tree adaptively: a leaf counts the
// points that reach it until it holds `split_threshold`; the next point
// splits it, and from then on its points go to the children. The points a
// cell counted before its split are not known to any child, so these counts
// only shape the tree. After it, the finalization leaves are the largest
// cells whose subtree counted at most `leaf_points` points (or count leaves
// that could not split further): dense regions get deep leaves, sparse or
// empty regions shallow ones. A second pass then counts exactly how many
// points fall in each finalization leaf. The tree's size is bounded: the
// split threshold grows with the number of points, the depth stops where
// cell indices end (level 15) and the node count is capped.
//
// Streaming. route() assigns each point to its leaf and counts it down; a
// leaf is complete when all its points have arrived. Empty leaves go out at
// once; a complete leaf goes out when it touches the box's border or a leaf
// already out and none of its neighbours is still incomplete, so the
// finalized space grows as one region without holes and the engine's front
// stays short. What is left goes out at the end in depth-first order.
// Each cell is finalized when its four children are.
#ifndef TRILACE_FINALIZATIONTREE_H
#define TRILACE_FINALIZATIONTREE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pointblocks.h"
#include "quadcell.h"

class FinalizationTree {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr int kMaxDepth = 15;  // cells of level 16 leave the int range
  static constexpr uint64_t kLinearLeafPoints = 800;

  // The box (x and y of the corners) and the number of points to come.
  // `leaf_points` is the most points a leaf is planned with; it grows with
  // the input so that the tree keeps within `max_nodes`.
  void open(const float* bb_min, const float* bb_max, uint64_t npoints, uint32_t leaf_points,
            uint32_t max_nodes = 1u << 21);

  bool contains(float x, float y) const {
    return x >= root_.min_x && x <= root_.max_x && y >= root_.min_y && y <= root_.max_y;
  }

  // First pass: one call per point inside the box.
  void count(float x, float y);
  // Ends the first pass: chooses the leaves.
  void plan();
  // Second pass: one call per point inside the box.
  void count_in_leaf(float x, float y) { nodes_[leaf_of(x, y)].remaining++; }
  // The same for `points` points counted apart, in the leaf `leaf_of` gave.
  void count_in_leaf(uint32_t leaf, uint64_t points) { nodes_[leaf].remaining += points; }
  // Ends the second pass: empty leaves go out before any point.
  void arm();

  // Streaming pass: the leaf of a point inside the box, already counted
  // down; a leaf that completes is emitted or kept ready as above.
  uint32_t route(float x, float y) { return route_leaf(leaf_of(x, y)); }
  // The same for a point whose leaf_of is known.
  uint32_t route_leaf(uint32_t leaf);
  // Whether complete leaves go out while the stream runs. An input in random
  // order completes its leaves in random order, near its end; emitting them
  // then would leave the engine a front full of holes, so the caller turns
  // this off while most of what was read still waits for leaves that are
  // incomplete. The leaves that complete meanwhile are held, and go out when
  // it is turned on again (tiles in scan order: each tile's leaves complete
  // together at its end, after a stretch of points in random order).
  void set_coherent(bool coherent);
  bool coherent() const { return coherent_; }
  // The points routed to leaves that still wait for some of theirs.
  uint64_t incomplete_points() const { return incomplete_points_; }
  // The points of the leaves held while not coherent.
  uint64_t held_points() const { return held_points_; }
  // After the last point: every leaf not emitted yet is emitted, in
  // depth-first order. Returns the number of leaves that had not received
  // all their counted points (the input changed between the passes).
  uint64_t finish();

  // Leaves to hand out, in order, each followed by the cells it completes.
  bool has_emitted() const { return emit_next_ < emitted_.size(); }
  uint32_t next_emitted() { return emitted_[emit_next_++]; }
  int cell(uint32_t node) const { return nodes_[node].cell; }
  // The leaf whose cell holds (x, y), a point inside the box.
  uint32_t leaf_of(float x, float y) const;
  // The cell indices finalized by emitting `leaf`: the leaf's own index,
  // then each ancestor whose four children are now final.
  void completed_cells(uint32_t leaf, std::vector<int>& cells);
  bool is_emitted(uint32_t node) const { return nodes_[node].state == EMITTED; }
  // The points waiting for a leaf, kept with the leaf's counts: the node a
  // point's route reads anyway.
  PointBlocks::Chain& waiting(uint32_t leaf) { return nodes_[leaf].waiting; }
  // The leaf's place among all leaves in depth-first order.
  uint32_t rank(uint32_t leaf) const { return nodes_[leaf].rank; }
  // Whether `points` is more than a leaf is planned with although the leaf
  // could not be split: it lies at the depth limit. Points far from the
  // rest (one stray point kilometres away) stretch the box so that the
  // real data ends up in a few such cells.
  bool overfull(uint32_t leaf, uint64_t points) const {
    return nodes_[leaf].depth == kMaxDepth && points > leaf_points_;
  }

  // Visits every leaf that still waits to go out, in depth-first order (the
  // order in which the leaves left at the end go out).
  template <typename Visit>
  void for_each_waiting_leaf(Visit visit) {
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
      const uint32_t n = stack.back();
      stack.pop_back();
      if (nodes_[n].state == ABOVE) {
        for (int j = 4; j-- > 0;) stack.push_back(child_[n] + j);
      } else if (nodes_[n].state == INCOMPLETE || nodes_[n].state == READY) {
        visit(n);
      }
    }
  }

  // Statistics for the verbose report.
  uint64_t leaf_count() const { return leaf_count_; }
  int min_leaf_depth() const { return min_leaf_depth_; }
  int max_leaf_depth() const { return max_leaf_depth_; }
  uint64_t largest_leaf() const { return largest_leaf_; }
  uint32_t planned_leaf_points() const { return leaf_points_; }
  uint64_t overfull_leaves() const { return overfull_leaves_; }
  uint64_t largest_overfull_leaf() const { return largest_overfull_leaf_; }
  uint32_t node_count() const { return static_cast<uint32_t>(nodes_.size()); }
  uint32_t split_threshold() const { return split_threshold_; }

 private:
  enum State : uint8_t { COUNTING, ABOVE, INCOMPLETE, READY, EMITTED, BELOW };
  using Box = quadcell::Box;
  struct Node {
    // First pass: the points that stopped here; planning: those of the
    // subtree; streaming (leaves): the points still to come.
    uint64_t remaining = 0;
    PointBlocks::Chain waiting;
    uint32_t parent = kNone;
    uint32_t rank = 0;       // leaves: their place in depth-first order
    int cell = 0;
    uint8_t depth = 0;
    uint8_t done_children = 0;
    bool empty = false;      // a leaf without points
    State state = COUNTING;
  };

  std::vector<Node> nodes_;
  // First of each cell's four children, 0 for none; apart from the nodes
  // because every descent reads it and nothing else on its way down. After
  // planning only the cells above the leaves keep their children.
  std::vector<uint32_t> child_;

  // A jump table over the cells of one level: every descent starts at the
  // deepest cell (down to that level) on its point's path instead of the
  // root. A cell's x range depends only on the x ranges above it, so the
  // bounds of the level are one array per axis, made by the same float
  // midpoints, and a point's grid cell is the last whose lower bound it
  // reaches: exactly where the descent would take it. Used only when the
  // bounds come out finite and nondecreasing (a box near the float range's
  // end can overflow its midpoints; descents then start at the root).
  // Level 8 (256 KiB) in general; level 10 (4 MiB) where leaves grow with
  // the square root of the count, so that descents into the deep trees of
  // such inputs start at or next to their leaves.
  static constexpr int kGridLevel = 8;
  static constexpr int kLargeGridLevel = 10;
  static constexpr int kDepthShift = 27;  // jump entries: depth << 27 | node
  int grid_level_ = kGridLevel;
  uint32_t grid_side_ = 1u << kGridLevel;
  bool grid_ok_ = false;
  std::vector<float> x_bounds_, y_bounds_;  // grid_side_ + 1 each
  double x_scale_ = 0, y_scale_ = 0;        // cells per unit, for a first guess
  std::vector<uint32_t> jump_;
  Box root_{};
  uint32_t split_threshold_ = 0;
  uint32_t leaf_points_ = 0;
  uint32_t max_nodes_ = 0;
  std::vector<uint32_t> emitted_;  // leaves in emission order
  size_t emit_next_ = 0;
  bool coherent_ = true;
  std::vector<uint32_t> held_;     // leaves completed while not coherent
  uint64_t incomplete_points_ = 0;
  uint64_t held_points_ = 0;
  std::vector<uint64_t> planned_;  // by rank: the points each leaf was counted with
  std::vector<uint32_t> work_;     // leaves to try after a completion
  uint64_t leaf_count_ = 0;
  int min_leaf_depth_ = 0, max_leaf_depth_ = 0;
  uint64_t largest_leaf_ = 0;
  uint64_t overfull_leaves_ = 0;
  uint64_t largest_overfull_leaf_ = 0;

  void open_grid();
  uint32_t grid_index(const std::vector<float>& bounds, double scale, float v) const;
  // The start of a descent: the jump table's cell for (x, y) and its box.
  uint32_t start(float x, float y, Box& box) const;
  void set_jumps(uint32_t node);
  void rebuild_jumps();
  Box box_of(uint32_t node) const;
  void split(uint32_t node);
  void keep_leaves_and_above();
  void on_complete(uint32_t leaf);
  template <typename Visit>
  void for_each_neighbour(const Box& box, Visit visit) const;
  bool is_eligible(uint32_t leaf) const;
  void emit(uint32_t leaf);
  void cascade_from(uint32_t leaf);
  void emit_if_eligible(uint32_t leaf);
  void release_held();
  uint32_t neighbour(const Box& box, int side, float along) const;
};

#endif
