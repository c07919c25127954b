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
  explicit EdgeLimit(double length) : length_(length), square_(length * length) {}

  // Whether the triangle a, b, c (x, y first) is left out; counts it if so.
  bool leaves_out(const float* a, const float* b, const float* c) {
    const bool out = longer(a, b) || longer(b, c) || longer(c, a);
    left_out_ += out ? 1 : 0;
    return out;
  }
  double length() const { return length_; }
  int64_t left_out() const { return left_out_; }

  // Whether some edge of the triangle a, b, c is longer than `length`.
  static bool has_longer_edge(const float* a, const float* b, const float* c, double length) {
    return EdgeLimit(length).leaves_out(a, b, c);
  }

 private:
  bool longer(const float* a, const float* b) const;

  double length_;
  double square_;
  int64_t left_out_ = 0;
};

#endif
