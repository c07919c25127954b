// The finalization quadtree: which parts of the bounding box are finalized
// (announced to receive no further points), and whether a triangle's
// circumcircle lies entirely in finalized space.
//
// Cells are numbered and split as quadcell.h describes: root 0, children
// 4c+1 .. 4c+4, a split at the float midpoint of the box (except for the
// ancestors a sub-tree's open rebuilds, whose split is the given cell's
// corner).
// The leaves are the cells not finalized yet; their union is the unfinalized
// space. Only leaves carry waiting lists of triangles (by triangle index,
// through `head`); the triangles themselves belong to the triangle store.
//
// All state (the cell map, the cell pool, the last finalized region) belongs
// to the container: containers in one process are independent.
#ifndef TRILACE_SSCONTAINER2D_H
#define TRILACE_SSCONTAINER2D_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct SScell2D;

// The circle part that begins every triangle record of the triangle store.
// The container sees a triangle only through it, plus the triangle's index.
struct SScircle {
  int next;        // forward link of the circular list holding the triangle
  int prev;        // backward link
  SScell2D* cell;  // owner of that list: a cell for a waiting list; other
                   // values belong to the triangle store
  float cx, cy;    // circumcentre
  float cerr;      // error bound of the centre
  float radius;    // upper bound of the distance from (cx, cy) to any point of
                   // the circle, centre error included
  float radius2;   // upper bound of the squared radius

  // Circle through three points, each given as (x, y, x*x + y*y).
  void initialize(const double* p, const double* q, const double* t);
};

struct SScell2D {
  SScell2D* next;      // free list of the pool, or list of finalized leaves
  SScell2D* parent;    // none for the root
  int idx;             // cell index
  SScell2D* child[4];  // by slot; none for a finalized child
  uint32_t child_mask; // bit j set while child j exists; 0 = leaf
  float min_x, min_y;
  float mid_x, mid_y;  // split point, set when the cell gets children
  float max_x, max_y;
  float head_radius;   // radius of the triangle at the head of the waiting list
  int head;            // triangle index at the head of the waiting list; -1 = empty
  bool was_split;      // set once the cell has had children: a leaf with it set
                       // has lost all four to finalization, so its box is
                       // finalized space and no finalization may split it again
};

class SScontainer2D {
 public:
  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
  SScell2D* root = nullptr;
  SScell2D* current = nullptr;
  SScell2D* split_parent = nullptr;
  SScell2D* finalized_leaves = nullptr;

  SScontainer2D();
  ~SScontainer2D();
  SScontainer2D(const SScontainer2D&) = delete;
  SScontainer2D& operator=(const SScontainer2D&) = delete;

  // The root is cell 0 with the given box (only x and y are used).
  void open(const float* bb_min, const float* bb_max);
  // The same from double corners, each bound rounded outward to float.
  void open(const double* bb_min, const double* bb_max);
  // The box is that of cell `cell` of a larger tree: its ancestors up to
  // cell 0 are rebuilt with all their siblings.
  void open(const float* bb_min, const float* bb_max, int cell);
  void close();

  // Marks a cell finalized. Returns 0: nothing to re-test; 1: re-test the
  // split leaf's list (prepareParent); 2: re-test the lists of finalized
  // leaves (prepareLeaf until -1).
  int finalize_cell(int cell);
  int prepareParent();
  int prepareLeaf();

  // True: the circle lies in finalized space. False: the triangle has been
  // attached to the first unfinalized leaf its circle reaches (its `next`
  // holds the leaf's former head, its `cell` the leaf); the caller links it
  // into the leaf's circular list.
  bool is_circle_finalized(SScircle* circle, int index);
  bool is_circle_finalized_parent(SScircle* circle, int index);
  bool is_circle_finalized_leaf(SScircle* circle, int index);

  // The leaf containing (x, y), or none in finalized space and outside the
  // box (a point there lies in no leaf's box, so circles around it could be
  // declared finalized).
  SScell2D* get_leaf(double x, double y) const;
  // Whether (x, y) lies in the root box as opened (its border included);
  // false for NaN.
  bool contains(double x, double y) const;

  // Cells held by the pool, in use or free (for diagnostics and tests).
  size_t pool_cells() const;
  // The last finalized region, whose circles the fast path settles, and
  // whether it grew beyond the cell finalized last (for diagnostics and tests).
  bool last_finalized_region(float* lo, float* hi) const;

 private:
  // Cells where the last circle search and the last leaf lookup started;
  // none after a finalization (the cell may be gone). Both lookups begin
  // there and move up only as far as needed, which is exact while every
  // split point lies within its cell's box: a cell's box then lies within
  // the half its ancestors' splits assign to it.
  SScell2D* finger = nullptr;
  mutable SScell2D* leaf_finger = nullptr;

  // Every cell that exists (internal or leaf, not finalized), by index.
  std::unordered_map<int, SScell2D*> cell_hash;

  // The cell pool: chunks of doubling size, recycled through a free list
  // that is linked through `next`. Chunks go back to the system only when
  // the tree is released.
  static constexpr int kFirstChunkCells = 64;
  std::vector<SScell2D*> cell_buffer_chunks;
  int cell_buffer_increment = kFirstChunkCells;
  size_t cell_buffer_cells = 0;
  SScell2D* cell_buffer_next = nullptr;

  // The last finalized region: finalized space that settles a circle without
  // a tree walk. Zero-sized while nothing is finalized, so it settles nothing.
  float fin_cell_min_f[2] = {0.0f, 0.0f};
  float fin_cell_max_f[2] = {0.0f, 0.0f};
  bool fin_cell_enlarged = false;

  // Whether every split point lies within its cell's box, so that every
  // cell's box lies within the half its ancestors' splits give it. The
  // searches rely on it to start below the root and to pass over unreachable
  // subtrees. A split point outside its box (a sum that overflowed, a box
  // given upside down, NaN) clears it until the tree is released.
  bool boxes_nest = true;

  SScell2D* find_cell(int cell) const;
  void grow_pool();
  SScell2D* allocate_cell();
  void recycle_cell(SScell2D* cell);
  void release_pool();
  SScell2D* make_child(SScell2D* parent, int j);
  SScell2D* make_cell(int idx, float min_x, float min_y, float max_x, float max_y);
  void set_finalized_region(float min_x, float min_y, float max_x, float max_y);
  SScell2D* finalize_subtree(SScell2D* cell, SScell2D* leaves);
  bool inside_last_finalized(const SScircle* circle) const;

  SScell2D* search_start(const SScircle* circle);
  void set_split(SScell2D* cell, float mid_x, float mid_y);
  SScell2D* create_parent_and_siblings(int cell, bool finalizing);
  // For a cell that does not exist: true, after one warning, unless it lies
  // below a leaf that was never split (the event then splits that leaf).
  bool is_contradictory(int cell) const;
  void release_tree();
};

#endif
