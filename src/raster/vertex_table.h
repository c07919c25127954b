// The coordinates of the vertices a raster writer still needs, by vertex
// number: an open-addressing hash table with linear probing. Entries leave
// when their vertex is finalized, so the table follows the mesh's front; its
// storage only grows (doubling at half load), so a run allocates a few times
// at the start and then never.
#ifndef TRILACE_VERTEX_TABLE_H
#define TRILACE_VERTEX_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class VertexTable {
 public:
  VertexTable();

  // Stores (or replaces) the x, y, z of vertex `key` (>= 0).
  void insert(int64_t key, const double* xyz);
  // The x, y, z of vertex `key`, or nullptr when it is not held.
  const double* find(int64_t key) const {
    const Slot& slot = slots_[probe(key)];
    return slot.key == key ? slot.xyz : nullptr;
  }
  void erase(int64_t key);
  size_t size() const { return count_; }
  size_t capacity() const { return slots_.size(); }

 private:
  struct Slot {
    int64_t key;  // kEmpty when free
    double xyz[3];
  };
  static constexpr int64_t kEmpty = -1;

  // Fibonacci hashing: vertex numbers arrive nearly consecutively, and the
  // multiplication spreads them over the whole table.
  size_t home(int64_t key) const {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  // The slot holding key, or the free slot that ends its run.
  size_t probe(int64_t key) const {
    size_t i = home(key);
    while (slots_[i].key != kEmpty && slots_[i].key != key) i = (i + 1) & mask_;
    return i;
  }
  void grow();

  std::vector<Slot> slots_;
  size_t mask_;
  size_t count_ = 0;
};

#endif
