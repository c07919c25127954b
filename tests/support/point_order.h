// Spatially coherent orders for point sets: consecutive points of the order
// are usually close, the way points of a real stream are.
#ifndef TRILACE_POINT_ORDER_H
#define TRILACE_POINT_ORDER_H

#include <vector>

#include "delaunay_checker.h"

// Positions of `points` sorted along a Hilbert curve over their bounding box.
std::vector<int> hilbert_order(const std::vector<delaunay_check::Point>& points);

#endif
