#include "vertex_table.h"

namespace {

constexpr size_t kInitialSlots = 1024;

}  // namespace

VertexTable::VertexTable() : slots_(kInitialSlots, Slot{kEmpty, {}}), mask_(kInitialSlots - 1) {}

void VertexTable::insert(int64_t key, const double* xyz) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  Slot& slot = slots_[probe(key)];
  if (slot.key == kEmpty) count_++;
  slot.key = key;
  for (int k = 0; k < 3; k++) slot.xyz[k] = xyz[k];
}

// Backward-shift deletion: the entries after the hole that could live in it
// move up, so every run stays unbroken and no tombstones are needed.
void VertexTable::erase(int64_t key) {
  size_t hole = probe(key);
  if (slots_[hole].key != key) return;
  count_--;
  for (size_t next = (hole + 1) & mask_; slots_[next].key != kEmpty; next = (next + 1) & mask_) {
    const size_t want = home(slots_[next].key);
    // The entry may fill the hole when its home is not cyclically in (hole, next].
    if (((next - want) & mask_) >= ((next - hole) & mask_)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole].key = kEmpty;
}

void VertexTable::grow() {
  std::vector<Slot> old(2 * slots_.size(), Slot{kEmpty, {}});
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.key != kEmpty) slots_[probe(slot.key)] = slot;
  }
}
