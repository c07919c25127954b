// The coordinates of the vertices a raster writer still needs, by vertex
// number, as the engine hands them over (floats in the stream's frame), in
// the front-following table of index_table.h: entries leave when their
// vertex is finalized.
#ifndef TRILACE_VERTEX_TABLE_H
#define TRILACE_VERTEX_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "index_table.h"

class VertexTable {
 public:
  // Stores (or replaces) the x, y, z of vertex `key` (>= 0).
  void insert(int64_t key, const float* xyz) {
    std::array<float, 3>& slot = table_[key];
    for (int k = 0; k < 3; k++) slot[k] = xyz[k];
  }
  // The x, y, z of vertex `key`, or nullptr when it is not held.
  const float* find(int64_t key) const {
    const std::array<float, 3>* xyz = table_.find(key);
    return xyz != nullptr ? xyz->data() : nullptr;
  }
  void erase(int64_t key) { table_.erase(key); }
  size_t size() const { return table_.size(); }
  size_t capacity() const { return table_.capacity(); }

 private:
  IndexTable<std::array<float, 3>> table_;
};

#endif
