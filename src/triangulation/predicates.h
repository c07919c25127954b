// Exact-sign geometric predicates on doubles: a fast floating-point filter,
// then adaptive stages of growing precision, ending in exact expansion
// arithmetic. A point is a pointer to two consecutive doubles, x then y.
// All arithmetic must be strict IEEE double (no FMA contraction, no extended
// precision); the build enforces -ffp-contract=off.
#ifndef TRILACE_PREDICATES_H
#define TRILACE_PREDICATES_H

// Computes the machine epsilon, the splitter and the error bounds. Must run
// before the first predicate; calling it again is harmless.
void exactinit();

// Positive when pa, pb, pc are in counterclockwise order (pc left of the
// directed line pa->pb), negative when clockwise, exactly zero when
// collinear. The magnitude approximates twice the signed triangle area.
double orient2d(const double* pa, const double* pb, const double* pc);

// Positive when pd lies inside the circle through pa, pb, pc, negative when
// outside, exactly zero when cocircular, for counterclockwise pa, pb, pc
// (the sign flips for clockwise order).
double incircle(const double* pa, const double* pb, const double* pc, const double* pd);

#endif
