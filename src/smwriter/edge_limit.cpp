#include "edge_limit.h"

#include <cmath>
#include <cstddef>
#include <utility>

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

}  // namespace

bool EdgeLimit::longer_exactly(const float* a, const float* b) const {
  return exact_sign(a[0], b[0], a[1], b[1], length_) > 0;
}
