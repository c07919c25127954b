#include "hilbertorder.h"

#include <algorithm>

namespace {

constexpr int kBits = 16;
constexpr uint32_t kSide = 1u << kBits;

// The distance along the curve of grid cell (x, y), each below kSide: one
// quadrant a level, the frame turned so that the curve's pieces join.
uint32_t curve_index(uint32_t x, uint32_t y) {
  uint32_t d = 0;
  for (uint32_t s = kSide / 2; s > 0; s /= 2) {
    const uint32_t rx = (x & s) != 0 ? 1 : 0;
    const uint32_t ry = (y & s) != 0 ? 1 : 0;
    d += s * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = kSide - 1 - x;
        y = kSide - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return d;
}

// Grid cells per unit along one axis of [lo, hi]; 0 for a flat axis.
double cells_per_unit(double lo, double hi) { return hi > lo ? (kSide - 1) / (hi - lo) : 0.0; }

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
  const double scale_x = cells_per_unit(lo_x, hi_x);
  const double scale_y = cells_per_unit(lo_y, hi_y);
  keys_.resize(n);
  for (size_t i = 0; i < n; i++) {
    const auto x = static_cast<uint32_t>((xyz[3 * i] - lo_x) * scale_x);
    const auto y = static_cast<uint32_t>((xyz[3 * i + 1] - lo_y) * scale_y);
    keys_[i] = static_cast<uint64_t>(curve_index(x, y)) << 32 | i;
  }
  // The position in the low half breaks ties by arrival.
  std::sort(keys_.begin(), keys_.end());
  sorted_.resize(xyz.size());
  for (size_t i = 0; i < n; i++) {
    const size_t from = 3 * static_cast<size_t>(keys_[i] & 0xFFFFFFFFu);
    std::copy_n(&xyz[from], 3, &sorted_[3 * i]);
  }
  xyz.swap(sorted_);
}
