#include "hilbertorder.h"

#include <algorithm>

namespace {

// The curve visits the cells of a 2^bits x 2^bits grid. Its orientation in
// each quadrant is one of four: the cell's coordinates complemented or not,
// swapped or not (bit 0 and bit 1 of the state). kStep[state][x bit][y bit]
// gives the quadrant's digit along the curve (low two bits) and the
// orientation inside it (the next two): the classic rotate-and-flip rule as
// a table, so the loop has no branch a random point could mispredict.
struct CurveStep {
  uint8_t entry[16];
};

constexpr CurveStep make_steps() {
  CurveStep steps{};
  for (int state = 0; state < 4; state++) {
    for (int bx = 0; bx < 2; bx++) {
      for (int by = 0; by < 2; by++) {
        int complement = state & 1, swap = state >> 1;
        const int tx = bx ^ complement, ty = by ^ complement;
        const int rx = swap ? ty : tx, ry = swap ? tx : ty;
        const int digit = (3 * rx) ^ ry;
        if (ry == 0) {
          if (rx == 1) complement ^= 1;
          swap ^= 1;
        }
        steps.entry[state << 2 | bx << 1 | by] =
            static_cast<uint8_t>(((complement | swap << 1) << 2) | digit);
      }
    }
  }
  return steps;
}

constexpr CurveStep kSteps = make_steps();

uint32_t curve_index(uint32_t x, uint32_t y, int bits) {
  uint32_t d = 0, state = 0;
  for (int level = bits - 1; level >= 0; level--) {
    const uint32_t entry = kSteps.entry[state << 2 | ((x >> level) & 1) << 1 | ((y >> level) & 1)];
    d = d << 2 | (entry & 3);
    state = entry >> 2;
  }
  return d;
}

// Enough cells that few points share one (a few dozen cells a point), and
// no more: each level costs a step per point.
int grid_bits(size_t points) {
  int bits = 4;
  while (bits < 16 && (size_t{1} << (2 * bits)) < 32 * points) bits++;
  return bits;
}

// Grid cells per unit along one axis of [lo, hi]; 0 for a flat axis.
double cells_per_unit(double lo, double hi, int bits) {
  return hi > lo ? ((1u << bits) - 1) / (hi - lo) : 0.0;
}

}  // namespace

void HilbertOrder::sort(std::vector<float>& xyz) {
  const size_t n = xyz.size() / 3;
  // Positions are kept in 32 bits of the key.
  if (n < 2 || n > UINT32_MAX) return;
  double lo_x = xyz[0], hi_x = xyz[0], lo_y = xyz[1], hi_y = xyz[1];
  for (size_t i = 1; i < n; i++) {
    lo_x = std::min(lo_x, static_cast<double>(xyz[3 * i]));
    hi_x = std::max(hi_x, static_cast<double>(xyz[3 * i]));
    lo_y = std::min(lo_y, static_cast<double>(xyz[3 * i + 1]));
    hi_y = std::max(hi_y, static_cast<double>(xyz[3 * i + 1]));
  }
  const int bits = grid_bits(n);
  const double scale_x = cells_per_unit(lo_x, hi_x, bits);
  const double scale_y = cells_per_unit(lo_y, hi_y, bits);
  keys_.resize(n);
  for (size_t i = 0; i < n; i++) {
    const auto x = static_cast<uint32_t>((xyz[3 * i] - lo_x) * scale_x);
    const auto y = static_cast<uint32_t>((xyz[3 * i + 1] - lo_y) * scale_y);
    keys_[i] = static_cast<uint64_t>(curve_index(x, y, bits)) << 32 | i;
  }
  sort_by_curve_index(2 * bits);
  sorted_.resize(xyz.size());
  for (size_t i = 0; i < n; i++) {
    const size_t from = 3 * static_cast<size_t>(keys_[i] & 0xFFFFFFFFu);
    std::copy_n(&xyz[from], 3, &sorted_[3 * i]);
  }
  xyz.swap(sorted_);
}

// Least significant digit first, each pass a stable counting sort of the
// keys by one digit of the curve index: points with the same index keep
// their arrival order, which the key's low half holds. Linear in the points,
// where a comparison sort takes a dozen passes over a leaf of thousands.
void HilbertOrder::sort_by_curve_index(int index_bits) {
  constexpr int kDigitBits = 11;
  constexpr uint32_t kDigits = 1u << kDigitBits;
  spare_.resize(keys_.size());
  for (int shift = 32; shift < 32 + index_bits; shift += kDigitBits) {
    counts_.assign(kDigits, 0);
    for (const uint64_t key : keys_) counts_[(key >> shift) & (kDigits - 1)]++;
    uint32_t position = 0;
    for (uint32_t& count : counts_) {
      const uint32_t here = count;
      count = position;
      position += here;
    }
    for (const uint64_t key : keys_) spare_[counts_[(key >> shift) & (kDigits - 1)]++] = key;
    keys_.swap(spare_);
  }
}
