#include "pointblocks.h"

#include <new>

#include "lasutility.h"

uint32_t PointBlocks::allocate() {
  uint32_t id;
  if (free_ != kNone) {
    id = free_;
    free_ = block(id).next;
  } else {
    if (unused_ == 0) {
      Block* chunk = chunks_.size() < kNone / kChunkBlocks
                         ? new (std::nothrow) Block[kChunkBlocks]
                         : nullptr;
      if (!chunk) {
        exit_with_message(1, "ERROR: out of memory: too many points waiting for their cells\n");
      }
      chunks_.emplace_back(chunk);
      unused_ = kChunkBlocks;
    }
    id = static_cast<uint32_t>(chunks_.size() * kChunkBlocks - unused_);
    unused_--;
  }
  Block& fresh = block(id);
  fresh.next = kNone;
  fresh.count = 0;
  return id;
}

void PointBlocks::append(Chain& chain, const float* point) {
  if (chain.tail == kNone || block(chain.tail).count == kBlockPoints) {
    const uint32_t id = allocate();
    if (chain.tail == kNone) {
      chain.head = id;
    } else {
      block(chain.tail).next = id;
    }
    chain.tail = id;
  }
  Block& tail = block(chain.tail);
  float* slot = tail.xyz + 3 * tail.count++;
  slot[0] = point[0];
  slot[1] = point[1];
  slot[2] = point[2];
  if (++points_ > most_points_) most_points_ = points_;
}

void PointBlocks::take(Chain& chain, std::vector<float>& out) {
  for (uint32_t id = chain.head; id != kNone;) {
    Block& taken = block(id);
    out.insert(out.end(), taken.xyz, taken.xyz + 3 * taken.count);
    points_ -= taken.count;
    const uint32_t next = taken.next;
    taken.next = free_;
    free_ = id;
    id = next;
  }
  chain = Chain{};
}
