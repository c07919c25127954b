// Values by 64-bit index (a vertex number): an open-addressing hash table
// with linear probing. Entries leave when their index is done with, so the
// table follows the mesh's front; its storage only grows (doubling at half
// load), so a run allocates a few times at the start and then never.
#ifndef TRILACE_INDEX_TABLE_H
#define TRILACE_INDEX_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Value>
class IndexTable {
 public:
  IndexTable() : slots_(kInitialSlots, Slot{kEmpty, Value{}}), mask_(kInitialSlots - 1) {}

  // The value stored under `key` (>= 0), made (value-initialized) when absent.
  Value& operator[](int64_t key) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    Slot& slot = slots_[probe(key)];
    if (slot.key == kEmpty) {
      count_++;
      slot.key = key;
      slot.value = Value{};
    }
    return slot.value;
  }
  // The value of `key`, or nullptr when it is not held.
  Value* find(int64_t key) {
    Slot& slot = slots_[probe(key)];
    return slot.key == key ? &slot.value : nullptr;
  }
  const Value* find(int64_t key) const {
    const Slot& slot = slots_[probe(key)];
    return slot.key == key ? &slot.value : nullptr;
  }
  // Backward-shift deletion: the entries after the hole that could live in
  // it move up, so every run stays unbroken and no tombstones are needed.
  void erase(int64_t key) {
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
  size_t size() const { return count_; }
  size_t capacity() const { return slots_.size(); }

 private:
  struct Slot {
    int64_t key;  // kEmpty when free
    Value value;
  };
  static constexpr int64_t kEmpty = -1;
  static constexpr size_t kInitialSlots = 1024;

  // Fibonacci hashing: indices arrive nearly consecutively, and the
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
  void grow() {
    std::vector<Slot> old(2 * slots_.size(), Slot{kEmpty, Value{}});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.key != kEmpty) slots_[probe(slot.key)] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_;
  size_t count_ = 0;
};

#endif
