// The coordinates of the vertices a raster writer still needs, by vertex
// number: an open-addressing hash table with linear probing. Entries leave
// when their vertex is finalized, so the table follows the mesh's front; its
// storage only grows (doubling at half load), so a run allocates a few times
// at the start and then never.
#ifndef TRILACE_VERTEX_TABLE_H
#define TRILACE_VERTEX_TABLE_H

#include <cstddef>
#include <vector>

class VertexTable {
 public:
  VertexTable();

  // Stores (or replaces) the x, y, z of vertex `key` (>= 0).
  void insert(int key, const double* xyz);
  // The x, y, z of vertex `key`, or nullptr when it is not held.
  const double* find(int key) const;
  void erase(int key);
  size_t size() const { return count_; }
  size_t capacity() const { return slots_.size(); }

 private:
  struct Slot {
    int key;  // kEmpty when free
    double xyz[3];
  };
  static constexpr int kEmpty = -1;

  size_t home(int key) const;
  size_t probe(int key) const;  // the slot holding key, or the free slot ending its run
  void grow();

  std::vector<Slot> slots_;
  size_t mask_;
  size_t count_ = 0;
};

#endif
