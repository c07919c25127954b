// Points waiting for their finalization leaf: one chain of fixed-size
// blocks per leaf, the blocks taken from chunks and recycled through a free
// list, so a waiting point costs its three floats plus a small share of its
// block's header and nothing is allocated per point.
#ifndef TRILACE_POINTBLOCKS_H
#define TRILACE_POINTBLOCKS_H

#include <cstdint>
#include <memory>
#include <vector>

class PointBlocks {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // One chain; `head` and `tail` are kNone while it is empty.
  struct Chain {
    uint32_t head = kNone;
    uint32_t tail = kNone;
  };

  void append(Chain& chain, const float* point);
  // Appends the chain's points to `out` (x, y, z each) and recycles its
  // blocks; the chain is empty afterwards.
  void take(Chain& chain, std::vector<float>& out);
  uint64_t points() const { return points_; }
  uint64_t most_points() const { return most_points_; }

 private:
  static constexpr uint32_t kBlockPoints = 32;
  static constexpr uint32_t kChunkBlocks = 4096;
  struct Block {
    uint32_t next;
    uint32_t count;
    float xyz[3 * kBlockPoints];
  };

  std::vector<std::unique_ptr<Block[]>> chunks_;
  uint32_t free_ = kNone;
  uint32_t unused_ = 0;  // blocks of the last chunk never handed out
  uint64_t points_ = 0;
  uint64_t most_points_ = 0;

  Block& block(uint32_t id) { return chunks_[id / kChunkBlocks][id % kChunkBlocks]; }
  uint32_t allocate();
};

#endif
