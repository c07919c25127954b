// Adaptive-precision orientation and in-circle tests.
//
// Each predicate first evaluates its determinant in plain double arithmetic
// and returns it when a forward error bound proves the sign right. Otherwise
// the adaptive stage recomputes it with growing precision: (B) the exact
// determinant of the rounded coordinate differences, estimated; (C) that plus
// a first-order correction for the rounding of the differences; (D) the exact
// determinant as a floating-point expansion, whose most significant component
// carries the exact sign.
//
// An expansion is an array of doubles, ordered by increasing magnitude, whose
// components do not overlap; its value is their exact sum. Zero components are
// dropped as results are formed, so lengths stay small in practice, while the
// fixed-size buffers are large enough for the worst case.
#include "predicates.h"

#include <cmath>

namespace predicates_detail {
// The first-stage error bounds, read by the inline filters in the header.
double ccwerrboundA = (3.0 + 16.0 * 0x1p-53) * 0x1p-53;
double iccerrboundA = (10.0 + 96.0 * 0x1p-53) * 0x1p-53;
}  // namespace predicates_detail

using predicates_detail::ccwerrboundA;
using predicates_detail::iccerrboundA;

namespace {

// Machine constants and error bounds. They start with the values the halving
// loop of exactinit() finds for IEEE double, so a predicate evaluated before
// exactinit() still gets exact signs.
double epsilon = 0x1p-53;                  // largest power of two with 1 + epsilon == 1
double splitter = 0x1p27 + 1.0;            // splits a double into two 26-bit halves
double resulterrbound = (3.0 + 8.0 * 0x1p-53) * 0x1p-53;
double ccwerrboundB = (2.0 + 12.0 * 0x1p-53) * 0x1p-53;
double ccwerrboundC = (9.0 + 64.0 * 0x1p-53) * 0x1p-53 * 0x1p-53;
double iccerrboundB = (4.0 + 48.0 * 0x1p-53) * 0x1p-53;
double iccerrboundC = (44.0 + 576.0 * 0x1p-53) * 0x1p-53 * 0x1p-53;

// Branch-free: the sign of the operands of a filter is as good as random.
inline double absolute(double a) { return std::fabs(a); }

inline bool decided(double det, double errbound) { return det >= errbound || -det >= errbound; }

// ---------------------------------------------------------------------------
// Error-free transformations. Each returns the rounded result x and writes the
// rounding error to y, so that x + y equals the exact result.

// Requires |a| >= |b| (or a == 0).
inline double fast_two_sum(double a, double b, double& y) {
  const double x = a + b;
  const double bvirt = x - a;
  y = b - bvirt;
  return x;
}

inline double two_sum(double a, double b, double& y) {
  const double x = a + b;
  const double bvirt = x - a;
  const double avirt = x - bvirt;
  const double bround = b - bvirt;
  const double around = a - avirt;
  y = around + bround;
  return x;
}

// The rounding error of x = a - b.
inline double two_diff_tail(double a, double b, double x) {
  const double bvirt = a - x;
  const double avirt = x + bvirt;
  const double bround = bvirt - b;
  const double around = a - avirt;
  return around + bround;
}

inline double two_diff(double a, double b, double& y) {
  const double x = a - b;
  y = two_diff_tail(a, b, x);
  return x;
}

// Splits a into two non-overlapping halves of at most 26 significant bits, so
// that products of halves are exact.
inline void split(double a, double& ahi, double& alo) {
  const double c = splitter * a;
  const double abig = c - a;
  ahi = c - abig;
  alo = a - ahi;
}

// Product of a and b, with b already split into bhi + blo.
inline double two_product_presplit(double a, double b, double bhi, double blo, double& y) {
  const double x = a * b;
  double ahi, alo;
  split(a, ahi, alo);
  const double err1 = x - ahi * bhi;
  const double err2 = err1 - alo * bhi;
  const double err3 = err2 - ahi * blo;
  y = alo * blo - err3;
  return x;
}

inline double two_product(double a, double b, double& y) {
  double bhi, blo;
  split(b, bhi, blo);
  return two_product_presplit(a, b, bhi, blo, y);
}

inline double square(double a, double& y) {
  const double x = a * a;
  double ahi, alo;
  split(a, ahi, alo);
  const double err1 = x - ahi * ahi;
  const double err3 = err1 - (ahi + ahi) * alo;
  y = alo * alo - err3;
  return x;
}

// (a1 + a0) - b as the three-component expansion x2, x1, x0.
inline void two_one_diff(double a1, double a0, double b, double& x2, double& x1, double& x0) {
  const double i = two_diff(a0, b, x0);
  x2 = two_sum(a1, i, x1);
}

inline void two_one_sum(double a1, double a0, double b, double& x2, double& x1, double& x0) {
  const double i = two_sum(a0, b, x0);
  x2 = two_sum(a1, i, x1);
}

// (a1 + a0) - (b1 + b0) as the four-component expansion x[3..0].
inline void two_two_diff(double a1, double a0, double b1, double b0, double x[4]) {
  double j, k;
  two_one_diff(a1, a0, b0, j, k, x[0]);
  two_one_diff(j, k, b1, x[3], x[2], x[1]);
}

inline void two_two_sum(double a1, double a0, double b1, double b0, double x[4]) {
  double j, k;
  two_one_sum(a1, a0, b0, j, k, x[0]);
  two_one_sum(j, k, b1, x[3], x[2], x[1]);
}

// a*b - c*d, exactly, as a four-component expansion.
inline void cross_expansion(double a, double b, double c, double d, double x[4]) {
  double ab0, cd0;
  const double ab1 = two_product(a, b, ab0);
  const double cd1 = two_product(c, d, cd0);
  two_two_diff(ab1, ab0, cd1, cd0, x);
}

// a*b + c*d, exactly, as a four-component expansion.
inline void dot_expansion(double a, double b, double c, double d, double x[4]) {
  double ab0, cd0;
  const double ab1 = two_product(a, b, ab0);
  const double cd1 = two_product(c, d, cd0);
  two_two_sum(ab1, ab0, cd1, cd0, x);
}

// ---------------------------------------------------------------------------
// Expansion arithmetic.

// A floating-point approximation of the expansion's value.
double estimate(int elen, const double* e) {
  double q = e[0];
  for (int i = 1; i < elen; ++i) q += e[i];
  return q;
}

// h = e + f. Merges the components by magnitude and sums them, dropping zero
// components. h must hold elen + flen doubles and may not alias e or f.
// Returns the length of h (at least 1).
int fast_expansion_sum_zeroelim(int elen, const double* e, int flen, const double* f, double* h) {
  int eindex = 0;
  int findex = 0;
  // The next component in merged order: the smaller in magnitude of the two
  // heads, or the head of whichever list is not yet exhausted.
  const auto next = [&]() {
    if (findex >= flen) return e[eindex++];
    if (eindex >= elen) return f[findex++];
    const double enow = e[eindex];
    const double fnow = f[findex];
    if ((fnow > enow) == (fnow > -enow)) {
      ++eindex;
      return enow;
    }
    ++findex;
    return fnow;
  };

  int hindex = 0;
  double hh;
  double q = next();
  if (eindex < elen && findex < flen) {
    // The second component is at least as large as the first, so the cheap
    // sum is exact; later ones may be smaller than the running sum q.
    q = fast_two_sum(next(), q, hh);
    if (hh != 0.0) h[hindex++] = hh;
  }
  while (eindex < elen || findex < flen) {
    q = two_sum(q, next(), hh);
    if (hh != 0.0) h[hindex++] = hh;
  }
  if (q != 0.0 || hindex == 0) h[hindex++] = q;
  return hindex;
}

// h = b * e, dropping zero components. h must hold 2 * elen doubles and may
// not alias e. Returns the length of h (at least 1).
int scale_expansion_zeroelim(int elen, const double* e, double b, double* h) {
  double bhi, blo;
  split(b, bhi, blo);
  int hindex = 0;
  double hh;
  double q = two_product_presplit(e[0], b, bhi, blo, hh);
  if (hh != 0.0) h[hindex++] = hh;
  for (int eindex = 1; eindex < elen; ++eindex) {
    double product0;
    const double product1 = two_product_presplit(e[eindex], b, bhi, blo, product0);
    const double sum = two_sum(q, product0, hh);
    if (hh != 0.0) h[hindex++] = hh;
    q = fast_two_sum(product1, sum, hh);
    if (hh != 0.0) h[hindex++] = hh;
  }
  if (q != 0.0 || hindex == 0) h[hindex++] = q;
  return hindex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Orientation.

double predicates_detail::orient2dadapt(const double* pa, const double* pb, const double* pc,
                                         double detsum) {
  const double acx = pa[0] - pc[0];
  const double bcx = pb[0] - pc[0];
  const double acy = pa[1] - pc[1];
  const double bcy = pb[1] - pc[1];

  // Stage B: the exact determinant of the rounded differences.
  double b[4];
  cross_expansion(acx, bcy, acy, bcx, b);
  double det = estimate(4, b);
  if (decided(det, ccwerrboundB * detsum)) return det;

  const double acxtail = two_diff_tail(pa[0], pc[0], acx);
  const double bcxtail = two_diff_tail(pb[0], pc[0], bcx);
  const double acytail = two_diff_tail(pa[1], pc[1], acy);
  const double bcytail = two_diff_tail(pb[1], pc[1], bcy);
  if (acxtail == 0.0 && acytail == 0.0 && bcxtail == 0.0 && bcytail == 0.0) return det;

  // Stage C: add the first-order effect of the differences' rounding errors.
  const double errbound = ccwerrboundC * detsum + resulterrbound * absolute(det);
  det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
  if (decided(det, errbound)) return det;

  // Stage D: the remaining terms, exactly.
  double u[4], c1[8], c2[12], d[16];
  cross_expansion(acxtail, bcy, acytail, bcx, u);
  const int c1length = fast_expansion_sum_zeroelim(4, b, 4, u, c1);
  cross_expansion(acx, bcytail, acy, bcxtail, u);
  const int c2length = fast_expansion_sum_zeroelim(c1length, c1, 4, u, c2);
  cross_expansion(acxtail, bcytail, acytail, bcxtail, u);
  const int dlength = fast_expansion_sum_zeroelim(c2length, c2, 4, u, d);
  return d[dlength - 1];
}

namespace {

// ---------------------------------------------------------------------------
// In-circle.
//
// The determinant is the sum over the cyclic triples (P, Q, R) of (a, b, c) of
//   lift(P) * cross(Q, R),  lift(P) = Pdx^2 + Pdy^2,
//   cross(Q, R) = Qdx * Rdy - Rdx * Qdy,
// with every coordinate taken relative to pd. The stages below expand each
// difference as head + tail (the rounded difference and its rounding error)
// and add the terms by their order in the tails.

// A point's rounded difference from pd, its rounding error and the exact
// lift of the rounded difference.
struct Lifted {
  double dx, dy;
  double dxtail, dytail;
  double lift[4];
};

constexpr int kFinalCapacity = 1152;  // worst-case length of the exact determinant

// The exact determinant, accumulated in two buffers that take turns as the
// destination of each sum.
class DeterminantSum {
 public:
  DeterminantSum(int elen, const double* e, int flen, const double* f)
      : length_(fast_expansion_sum_zeroelim(elen, e, flen, f, buffer_[0])) {}

  void add(int elen, const double* e) {
    length_ = fast_expansion_sum_zeroelim(length_, buffer_[current_], elen, e, buffer_[1 - current_]);
    current_ = 1 - current_;
  }
  double approximate() const { return estimate(length_, buffer_[current_]); }
  double most_significant() const { return buffer_[current_][length_ - 1]; }

 private:
  double buffer_[2][kFinalCapacity];
  int length_;
  int current_ = 0;
};

// lift(P) * cross(Q, R) for rounded differences, exactly (at most 32 terms).
int lifted_cross(const Lifted& p, const double cross[4], double* h) {
  double x[8], xx[16], y[8], yy[16];
  const int xlen = scale_expansion_zeroelim(4, cross, p.dx, x);
  const int xxlen = scale_expansion_zeroelim(xlen, x, p.dx, xx);
  const int ylen = scale_expansion_zeroelim(4, cross, p.dy, y);
  const int yylen = scale_expansion_zeroelim(ylen, y, p.dy, yy);
  return fast_expansion_sum_zeroelim(xxlen, xx, yylen, yy, h);
}

// e * s1 * s2, exactly.
int scale_twice(int elen, const double* e, double s1, double s2, double* h) {
  double t[32];
  const int tlen = scale_expansion_zeroelim(elen, e, s1, t);
  return scale_expansion_zeroelim(tlen, t, s2, h);
}

// Adds tail * (2*head * cross + lift1 * s1 + lift2 * s2): the terms linear in
// one tail of P (head + tail is that coordinate of P), where lift1 * s1 and
// lift2 * s2 are what the tail meets in the two crosses P takes part in.
// Keeps tail * cross for the higher-order terms.
void add_first_order(DeterminantSum& fin, double tail, double head, const double cross[4],
                     const double lift1[4], double s1, const double lift2[4], double s2,
                     double tailcross[8], int& tailcrosslen) {
  double temp16a[16], temp16b[16], temp16c[16], temp32a[32], temp48[48];
  tailcrosslen = scale_expansion_zeroelim(4, cross, tail, tailcross);
  const int temp16alen = scale_expansion_zeroelim(tailcrosslen, tailcross, 2.0 * head, temp16a);
  const int temp16blen = scale_twice(4, lift1, tail, s1, temp16b);
  const int temp16clen = scale_twice(4, lift2, tail, s2, temp16c);
  const int temp32alen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32a);
  const int temp48len = fast_expansion_sum_zeroelim(temp16clen, temp16c, temp32alen, temp32a, temp48);
  fin.add(temp48len, temp48);
}

// The parts of cross(Q, R) linear (crosst) and quadratic (crosstt) in the
// tails of Q and R.
struct CrossTails {
  double crosst[8];
  double crosstt[4];
  int crosstlen;
  int crossttlen;
};

// Adds tail * (tail * cross + 2*head * crosst), the second-order terms of
// lift(P) * cross(Q, R) that carry one tail of P (head + tail is that
// coordinate of P, tailcross = tail * cross). Keeps tail * crosst.
void add_second_order(DeterminantSum& fin, double tail, double head, int tailcrosslen,
                      const double* tailcross, const CrossTails& ct, double tailcrosst[16],
                      int& tailcrosstlen) {
  double temp16a[16], temp32a[32], temp48[48];
  const int temp16alen = scale_expansion_zeroelim(tailcrosslen, tailcross, tail, temp16a);
  tailcrosstlen = scale_expansion_zeroelim(ct.crosstlen, ct.crosst, tail, tailcrosst);
  const int temp32alen = scale_expansion_zeroelim(tailcrosstlen, tailcrosst, 2.0 * head, temp32a);
  const int temp48len = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp32alen, temp32a, temp48);
  fin.add(temp48len, temp48);
}

// Adds tail * (tail * crosst + 2*head * crosstt + tail * crosstt), the rest
// of those terms, given tailcrosst = tail * crosst.
void add_third_order(DeterminantSum& fin, double tail, double head, int tailcrosstlen,
                     const double* tailcrosst, const CrossTails& ct) {
  double tailcrosstt[8], temp16a[16], temp16b[16], temp32a[32], temp32b[32], temp64[64];
  const int temp32alen = scale_expansion_zeroelim(tailcrosstlen, tailcrosst, tail, temp32a);
  const int tailcrossttlen = scale_expansion_zeroelim(ct.crossttlen, ct.crosstt, tail, tailcrosstt);
  const int temp16alen = scale_expansion_zeroelim(tailcrossttlen, tailcrosstt, 2.0 * head, temp16a);
  const int temp16blen = scale_expansion_zeroelim(tailcrossttlen, tailcrosstt, tail, temp16b);
  const int temp32blen = fast_expansion_sum_zeroelim(temp16alen, temp16a, temp16blen, temp16b, temp32b);
  const int temp64len = fast_expansion_sum_zeroelim(temp32alen, temp32a, temp32blen, temp32b, temp64);
  fin.add(temp64len, temp64);
}

// Adds lift * s1 * s2 when s2 is not zero.
void add_lift_product(DeterminantSum& fin, const double lift[4], double s1, double s2) {
  if (s2 == 0.0) return;
  double temp16[16];
  fin.add(scale_twice(4, lift, s1, s2, temp16), temp16);
}

bool has_tail(const Lifted& p) { return p.dxtail != 0.0 || p.dytail != 0.0; }

}  // namespace

double predicates_detail::incircleadapt(const double* pa, const double* pb, const double* pc,
                                        const double* pd, double permanent) {
  const double* const pt[3] = {pa, pb, pc};
  Lifted v[3];
  for (int i = 0; i < 3; ++i) {
    v[i].dx = pt[i][0] - pd[0];
    v[i].dy = pt[i][1] - pd[1];
  }

  // Stage B: the exact determinant of the rounded differences. cross[i] is
  // cross(Q, R) for P = v[i].
  double cross[3][4];
  double liftcross[3][32];
  int liftcrosslen[3];
  for (int i = 0; i < 3; ++i) {
    const Lifted& q = v[(i + 1) % 3];
    const Lifted& r = v[(i + 2) % 3];
    cross_expansion(q.dx, r.dy, r.dx, q.dy, cross[i]);
    liftcrosslen[i] = lifted_cross(v[i], cross[i], liftcross[i]);
  }
  double abdet[64];
  const int ablen = fast_expansion_sum_zeroelim(liftcrosslen[0], liftcross[0], liftcrosslen[1],
                                                liftcross[1], abdet);
  DeterminantSum fin(ablen, abdet, liftcrosslen[2], liftcross[2]);
  double det = fin.approximate();
  if (decided(det, iccerrboundB * permanent)) return det;

  for (int i = 0; i < 3; ++i) {
    v[i].dxtail = two_diff_tail(pt[i][0], pd[0], v[i].dx);
    v[i].dytail = two_diff_tail(pt[i][1], pd[1], v[i].dy);
  }
  if (!has_tail(v[0]) && !has_tail(v[1]) && !has_tail(v[2])) return det;

  // Stage C: add the first-order effect of the differences' rounding errors.
  const double errbound = iccerrboundC * permanent + resulterrbound * absolute(det);
  double correction = 0.0;
  for (int i = 0; i < 3; ++i) {
    const Lifted& p = v[i];
    const Lifted& q = v[(i + 1) % 3];
    const Lifted& r = v[(i + 2) % 3];
    correction += (p.dx * p.dx + p.dy * p.dy) * ((q.dx * r.dytail + r.dy * q.dxtail) -
                                                 (q.dy * r.dxtail + r.dx * q.dytail)) +
                  2.0 * (p.dx * p.dxtail + p.dy * p.dytail) * (q.dx * r.dy - q.dy * r.dx);
  }
  det += correction;
  if (decided(det, errbound)) return det;

  // Stage D: the remaining terms, exactly. The lifts are needed only for
  // points whose two neighbours are not both free of tails.
  for (int i = 0; i < 3; ++i) {
    Lifted& p = v[i];
    if (!has_tail(v[(i + 1) % 3]) && !has_tail(v[(i + 2) % 3])) continue;
    double xx0, yy0;
    const double xx1 = square(p.dx, xx0);
    const double yy1 = square(p.dy, yy0);
    two_two_sum(xx1, xx0, yy1, yy0, p.lift);
  }

  // Terms linear in one tail of P. The x tail of P meets Qdy in cross(P, Q),
  // which lift(R) multiplies, and -Rdy in cross(R, P), which lift(Q)
  // multiplies; the y tail meets Rdx in cross(R, P) and -Qdx in cross(P, Q).
  double xtailcross[3][8], ytailcross[3][8];
  int xtailcrosslen[3], ytailcrosslen[3];
  for (int i = 0; i < 3; ++i) {
    const Lifted& p = v[i];
    const Lifted& q = v[(i + 1) % 3];
    const Lifted& r = v[(i + 2) % 3];
    if (p.dxtail != 0.0) {
      add_first_order(fin, p.dxtail, p.dx, cross[i], r.lift, q.dy, q.lift, -r.dy, xtailcross[i],
                      xtailcrosslen[i]);
    }
    if (p.dytail != 0.0) {
      add_first_order(fin, p.dytail, p.dy, cross[i], q.lift, r.dx, r.lift, -q.dx, ytailcross[i],
                      ytailcrosslen[i]);
    }
  }

  // Terms of higher order. A product of an x tail and a y tail of two
  // different points that a lift multiplies is added once, with the point
  // owning the x tail.
  for (int i = 0; i < 3; ++i) {
    const Lifted& p = v[i];
    if (!has_tail(p)) continue;
    const Lifted& q = v[(i + 1) % 3];
    const Lifted& r = v[(i + 2) % 3];
    CrossTails ct;
    if (has_tail(q) || has_tail(r)) {
      double u[4], w[4];
      dot_expansion(q.dxtail, r.dy, q.dx, r.dytail, u);
      dot_expansion(r.dxtail, -q.dy, r.dx, -q.dytail, w);
      ct.crosstlen = fast_expansion_sum_zeroelim(4, u, 4, w, ct.crosst);
      cross_expansion(q.dxtail, r.dytail, r.dxtail, q.dytail, ct.crosstt);
      ct.crossttlen = 4;
    } else {
      ct.crosst[0] = 0.0;
      ct.crosstlen = 1;
      ct.crosstt[0] = 0.0;
      ct.crossttlen = 1;
    }
    double tailcrosst[16];
    int tailcrosstlen;
    if (p.dxtail != 0.0) {
      add_second_order(fin, p.dxtail, p.dx, xtailcrosslen[i], xtailcross[i], ct, tailcrosst,
                       tailcrosstlen);
      add_lift_product(fin, r.lift, p.dxtail, q.dytail);
      add_lift_product(fin, q.lift, -p.dxtail, r.dytail);
      add_third_order(fin, p.dxtail, p.dx, tailcrosstlen, tailcrosst, ct);
    }
    if (p.dytail != 0.0) {
      add_second_order(fin, p.dytail, p.dy, ytailcrosslen[i], ytailcross[i], ct, tailcrosst,
                       tailcrosstlen);
      add_third_order(fin, p.dytail, p.dy, tailcrosstlen, tailcrosst, ct);
    }
  }
  return fin.most_significant();
}

namespace {

void compute_machine_constants() {
  // Halve epsilon until 1 + epsilon rounds to 1; the splitter collects every
  // other halving, which gives 2^ceil(p/2) + 1 for a p-bit significand.
  const double half = 0.5;
  double check = 1.0;
  double lastcheck;
  bool every_other = true;
  epsilon = 1.0;
  splitter = 1.0;
  do {
    lastcheck = check;
    epsilon *= half;
    if (every_other) splitter *= 2.0;
    every_other = !every_other;
    check = 1.0 + epsilon;
  } while (check != 1.0 && check != lastcheck);
  splitter += 1.0;

  resulterrbound = (3.0 + 8.0 * epsilon) * epsilon;
  ccwerrboundA = (3.0 + 16.0 * epsilon) * epsilon;
  ccwerrboundB = (2.0 + 12.0 * epsilon) * epsilon;
  ccwerrboundC = (9.0 + 64.0 * epsilon) * epsilon * epsilon;
  iccerrboundA = (10.0 + 96.0 * epsilon) * epsilon;
  iccerrboundB = (4.0 + 48.0 * epsilon) * epsilon;
  iccerrboundC = (44.0 + 576.0 * epsilon) * epsilon * epsilon;
}

}  // namespace

// The constants are written once, by the first caller, before any caller
// goes on: threads that triangulate and rasterize at the same time both call
// this, and the predicates read the constants without a lock.
void exactinit() {
  static const bool computed = (compute_machine_constants(), true);
  (void)computed;
}

// The original sign cases: a difference of products of unlike sign cannot
// cancel, so only products of like sign go on to the adaptive stages (a NaN
// product ends here as it is).
double predicates_detail::orient2dslow(const double* pa, const double* pb, const double* pc,
                                       double detleft, double detright) {
  const double det = detleft - detright;
  double detsum;
  if (detleft > 0.0) {
    if (detright <= 0.0) return det;
    detsum = detleft + detright;
  } else if (detleft < 0.0) {
    if (detright >= 0.0) return det;
    detsum = -detleft - detright;
  } else {
    return det;
  }
  if (decided(det, ccwerrboundA * detsum)) return det;
  return orient2dadapt(pa, pb, pc, detsum);
}
