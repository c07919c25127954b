// Exact-sign geometric predicates on doubles: a fast floating-point filter,
// then adaptive stages of growing precision, ending in exact expansion
// arithmetic. A point is a pointer to two consecutive doubles, x then y.
// All arithmetic must be strict IEEE double (no FMA contraction, no extended
// precision); the build enforces -ffp-contract=off.
//
// The filters are inline: they decide almost every call, and the insertion
// and location loops call them millions of times per second. The adaptive
// stages stay out of line.
#ifndef TRILACE_PREDICATES_H
#define TRILACE_PREDICATES_H

#include <cmath>

// Computes the machine epsilon, the splitter and the error bounds, once per
// process. Must run before the first predicate; calling it again, from any
// thread, is harmless.
void exactinit();

namespace predicates_detail {
extern double ccwerrboundA;
extern double iccerrboundA;
// The stages after the filter; detsum and permanent are the filters' bounds.
double orient2dadapt(const double* pa, const double* pb, const double* pc, double detsum);
double incircleadapt(const double* pa, const double* pb, const double* pc, const double* pd,
                     double permanent);
// The filter's sign cases, for a determinant the plain bound left undecided.
double orient2dslow(const double* pa, const double* pb, const double* pc, double detleft,
                    double detright);
}  // namespace predicates_detail

// Positive when pa, pb, pc are in counterclockwise order (pc left of the
// directed line pa->pb), negative when clockwise, exactly zero when
// collinear. The magnitude approximates twice the signed triangle area.
inline double orient2d(const double* pa, const double* pb, const double* pc) {
  const double detleft = (pa[0] - pc[0]) * (pb[1] - pc[1]);
  const double detright = (pa[1] - pc[1]) * (pb[0] - pc[0]);
  const double det = detleft - detright;
  // Without branching on signs: when the products differ in sign (or one is
  // zero) |det| is their rounded magnitude sum, which always passes.
  const double detsum = std::fabs(detleft) + std::fabs(detright);
  if (std::fabs(det) >= predicates_detail::ccwerrboundA * detsum) return det;
  return predicates_detail::orient2dslow(pa, pb, pc, detleft, detright);
}

// Positive when pd lies inside the circle through pa, pb, pc, negative when
// outside, exactly zero when cocircular, for counterclockwise pa, pb, pc
// (the sign flips for clockwise order).
inline double incircle(const double* pa, const double* pb, const double* pc, const double* pd) {
  const double adx = pa[0] - pd[0];
  const double bdx = pb[0] - pd[0];
  const double cdx = pc[0] - pd[0];
  const double ady = pa[1] - pd[1];
  const double bdy = pb[1] - pd[1];
  const double cdy = pc[1] - pd[1];

  const double bdxcdy = bdx * cdy;
  const double cdxbdy = cdx * bdy;
  const double alift = adx * adx + ady * ady;

  const double cdxady = cdx * ady;
  const double adxcdy = adx * cdy;
  const double blift = bdx * bdx + bdy * bdy;

  const double adxbdy = adx * bdy;
  const double bdxady = bdx * ady;
  const double clift = cdx * cdx + cdy * cdy;

  const double det =
      alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);

  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  const double errbound = predicates_detail::iccerrboundA * permanent;
  if (std::fabs(det) > errbound) return det;  // one predictable branch
  return predicates_detail::incircleadapt(pa, pb, pc, pd, permanent);
}

#endif
