// A maximum edge length for the triangles of a mesh: whether a triangle has
// an edge longer than the limit, and how many triangles were left out for
// it. Lengths are those of the vertices' float coordinates, in the frame the
// engine hands them over in (the offset cancels in a difference); a
// triangle has a longer edge when some edge's squared length exceeds the
// limit's square, decided exactly, so every output format leaves out the
// very same triangles.
#ifndef TRILACE_EDGE_LIMIT_H
#define TRILACE_EDGE_LIMIT_H

#include <cstdint>

class EdgeLimit {
 public:
  // `length` > 0.
  explicit EdgeLimit(double length)
      : length_(length),
        above_(length * length * (1.0 + kMargin)),
        below_(length * length * (1.0 - kMargin)) {}

  // Whether the triangle a, b, c (x, y first) is left out; counts it if so.
  bool leaves_out(const float* a, const float* b, const float* c) {
    const bool out = longer(a, b) || longer(b, c) || longer(c, a);
    left_out_ += out ? 1 : 0;
    return out;
  }
  int64_t left_out() const { return left_out_; }

  // Whether some edge of the triangle a, b, c is longer than `length`.
  static bool has_longer_edge(const float* a, const float* b, const float* c, double length) {
    return EdgeLimit(length).leaves_out(a, b, c);
  }

 private:
  // A few roundings apart at most: the plain sums decide all but the edges
  // whose squared length is within a hair of the limit's square.
  static constexpr double kMargin = 1e-12;

  // Inline: three calls a triangle, each nearly always decided at once.
  bool longer(const float* a, const float* b) const {
    const double dx = double{a[0]} - double{b[0]};
    const double dy = double{a[1]} - double{b[1]};
    const double square = dx * dx + dy * dy;
    if (square > above_) return true;
    if (square < below_) return false;
    return longer_exactly(a, b);
  }
  bool longer_exactly(const float* a, const float* b) const;

  double length_;
  double above_;  // squares beyond are longer
  double below_;  // squares below are not
  int64_t left_out_ = 0;
};

#endif
