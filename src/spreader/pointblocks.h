// Points waiting for their finalization leaf: one chain of fixed-size
// blocks per leaf, the blocks taken from chunks and recycled through a free
// list, so a waiting point costs its three floats plus a small share of its
// block's header and nothing is allocated per point.
//
// Beyond a budget the waiting points go to a temporary file: spill() writes
// a chain's points as one run and frees its blocks; take() reads a chain's
// runs back, in the order they were written, before its blocks, so a leaf's
// points come out in arrival order whatever went to the file.
#ifndef TRILACE_POINTBLOCKS_H
#define TRILACE_POINTBLOCKS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tempfile.h"

class PointBlocks {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // One leaf's waiting points: blocks in memory and runs in the file, each
  // list kNone while empty.
  struct Chain {
    uint32_t head = kNone;
    uint32_t tail = kNone;
    uint32_t first_run = kNone;
    uint32_t last_run = kNone;
  };

  // Bytes of blocks in memory beyond which over_budget() says so; the file
  // goes in `directory` (empty: $TMPDIR, else /tmp), created when first
  // needed.
  void set_budget(uint64_t bytes, const std::string& directory);
  bool over_budget() const { return blocks_in_use_ * sizeof(Block) > budget_; }

  void append(Chain& chain, const float* point);
  // Writes the chain's blocks to the file as one run and frees them.
  void spill(Chain& chain);
  // Appends the chain's points to `out` (x, y, z each) in arrival order and
  // recycles its blocks and runs; the chain is empty afterwards.
  void take(Chain& chain, std::vector<float>& out);

  uint64_t points() const { return points_; }
  uint64_t most_points() const { return most_points_; }
  uint64_t spilled_points() const { return spilled_points_; }
  uint64_t bytes_written() const { return file_ ? file_->size() : 0; }
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  static constexpr uint32_t kBlockPoints = 32;
  static constexpr uint32_t kChunkBlocks = 4096;
  struct Block {
    uint32_t next;
    uint32_t count;
    float xyz[3 * kBlockPoints];
  };
  struct Run {
    uint64_t offset;  // in the file, bytes
    uint64_t points;
    uint32_t next;
  };

  std::vector<std::unique_ptr<Block[]>> chunks_;
  uint32_t free_ = kNone;
  uint32_t unused_ = 0;  // blocks of the last chunk never handed out
  uint64_t blocks_in_use_ = 0;
  uint64_t points_ = 0;
  uint64_t most_points_ = 0;

  uint64_t budget_ = UINT64_MAX;
  std::string directory_;
  std::unique_ptr<TempFile> file_;
  std::vector<Run> runs_;
  uint32_t free_run_ = kNone;
  std::vector<float> staging_;  // one run on its way to the file
  uint64_t spilled_points_ = 0;
  uint64_t bytes_read_ = 0;

  Block& block(uint32_t id) { return chunks_[id / kChunkBlocks][id % kChunkBlocks]; }
  uint32_t allocate();
  void release(uint32_t id);
  uint32_t new_run(uint64_t offset, uint64_t points);
};

#endif
