#include "smwriter_max_edge.h"

#include <cmath>
#include <cstddef>

namespace {

// a + b = sum + error exactly.
void two_sum(double a, double b, double& sum, double& error) {
  sum = a + b;
  const double b_virtual = sum - a;
  const double a_virtual = sum - b_virtual;
  error = (a - a_virtual) + (b - b_virtual);
}

// a * b = product + error exactly (barring underflow); fma rounds once.
void two_product(double a, double b, double& product, double& error) {
  product = a * b;
  error = std::fma(a, b, -product);
}

// The sign of the exact sum of `terms` (destroyed): each term is added to
// an expansion of nonoverlapping components by two_sum, so no bit is lost,
// and the largest nonzero component carries the sign of the whole.
int sign_of_sum(double* terms, size_t count) {
  for (size_t i = 1; i < count; i++) {
    double carry = terms[i];
    for (size_t k = 0; k < i; k++) two_sum(carry, terms[k], carry, terms[k]);
    terms[i] = carry;
  }
  for (size_t i = count; i-- > 0;) {
    if (terms[i] != 0.0) return terms[i] > 0.0 ? 1 : -1;
  }
  return 0;
}

// The sign of dx² + dy² − limit², for dx = xa − xb and dy = ya − yb, exactly:
// each difference as two doubles, each square of a sum (h + l)² as h², 2hl
// and l², each product as two doubles.
int exact_sign(double xa, double xb, double ya, double yb, double limit) {
  double terms[14];
  size_t n = 0;
  for (const auto& [p, q] : {std::pair<double, double>{xa, xb}, {ya, yb}}) {
    double h, l;
    two_sum(p, -q, h, l);
    two_product(h, h, terms[n], terms[n + 1]);
    two_product(2.0 * h, l, terms[n + 2], terms[n + 3]);
    two_product(l, l, terms[n + 4], terms[n + 5]);
    n += 6;
  }
  two_product(-limit, limit, terms[n], terms[n + 1]);
  return sign_of_sum(terms, n + 2);
}

bool longer_than(const float* a, const float* b, double limit, double square) {
  const double dx = double{a[0]} - double{b[0]};
  const double dy = double{a[1]} - double{b[1]};
  const double length = dx * dx + dy * dy;
  // A few roundings apart at most: the plain sums decide all but the edges
  // whose length is within a hair of the limit.
  constexpr double kMargin = 1e-12;
  if (length > square * (1.0 + kMargin)) return true;
  if (length < square * (1.0 - kMargin)) return false;
  return exact_sign(a[0], b[0], a[1], b[1], limit) > 0;
}

}  // namespace

SMwriter_max_edge::SMwriter_max_edge(std::unique_ptr<SMwriter> output, double max_edge)
    : output_(std::move(output)), max_edge_(max_edge) {
  v_count = 0;
  f_count = 0;
}

bool SMwriter_max_edge::has_longer_edge(const float* a, const float* b, const float* c,
                                        double max_edge) {
  const double square = max_edge * max_edge;
  return longer_than(a, b, max_edge, square) || longer_than(b, c, max_edge, square) ||
         longer_than(c, a, max_edge, square);
}

void SMwriter_max_edge::add_comment(const char* comment) { output_->add_comment(comment); }

void SMwriter_max_edge::set_offset(const double* offset) {
  SMwriter::set_offset(offset);
  output_->set_offset(offset);
}

void SMwriter_max_edge::set_boundingbox(const float* bb_min, const float* bb_max) {
  output_->set_boundingbox(bb_min, bb_max);
}

void SMwriter_max_edge::set_boundingbox(const double* bb_min, const double* bb_max) {
  output_->set_boundingbox(bb_min, bb_max);
}

void SMwriter_max_edge::write_vertex(const float* v_pos_f) {
  Held& vertex = held_[v_count++];
  for (int k = 0; k < 3; k++) vertex.xyz[k] = v_pos_f[k];
  vertex.written = -1;
}

void SMwriter_max_edge::write_triangle(const int64_t* t_idx, const bool* t_final) {
  f_count++;
  Held* corner[3];
  for (int k = 0; k < 3; k++) corner[k] = held_.find(t_idx[k]);
  if (has_longer_edge(corner[0]->xyz, corner[1]->xyz, corner[2]->xyz, max_edge_)) {
    left_out_++;
    // By number: an erase moves other entries, so the pointers are stale.
    for (int k = 0; k < 3; k++) {
      if (t_final[k]) finalize(t_idx[k]);
    }
    return;
  }
  int64_t written[3];
  for (int k = 0; k < 3; k++) {
    if (corner[k]->written == -1) {
      corner[k]->written = output_->v_count;
      output_->write_vertex(corner[k]->xyz);
    }
    written[k] = corner[k]->written;
  }
  output_->write_triangle(written, t_final);
  for (int k = 0; k < 3; k++) {
    if (t_final[k]) held_.erase(t_idx[k]);
  }
}

void SMwriter_max_edge::write_triangle(const int64_t* t_idx) {
  static const bool kNoneFinal[3] = {false, false, false};
  write_triangle(t_idx, kNoneFinal);
}

void SMwriter_max_edge::write_finalized(int64_t final_idx) {
  finalize(final_idx >= 0 ? final_idx : v_count + final_idx);
}

// The vertex's last triangle has gone by: a vertex in the output is
// finalized there, one held back is never written.
void SMwriter_max_edge::finalize(int64_t index) {
  const Held* vertex = held_.find(index);
  if (vertex == nullptr) return;
  if (vertex->written != -1) output_->write_finalized(vertex->written);
  held_.erase(index);
}

void SMwriter_max_edge::close(bool close_file, bool update_counts) {
  output_->close(close_file, update_counts);
  FILE* none = nullptr;
  close_epilogue(none, false);
}
