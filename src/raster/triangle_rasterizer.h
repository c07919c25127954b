// Writes the heights of one triangle into the raster cells whose centres it
// covers, linearly interpolated, in double precision and true coordinates.
//
// Which triangle writes a centre is decided by the exact signs of the three
// orientations of the centre against the triangle's edges, evaluated on the
// doubles the writer holds (the vertices' true coordinates and the grid's
// centre expression), so the answer never depends on rounding:
//
//   - strictly inside (three positive signs): the triangle's own value. The
//     interiors of a triangulation's triangles are disjoint, so exactly one
//     triangle writes such a centre.
//   - on an edge (one zero) or on a vertex (two zeros): the centre belongs to
//     every triangle around that edge or vertex, and to the mesh's boundary
//     when the edge or vertex is on the hull. A fill rule that gives such a
//     centre to one side only (top-left and its kind) would leave the centres
//     on half of the hull's boundary empty, and when a triangle arrives the
//     writer cannot tell a hull edge from a shared one (the neighbour may
//     come later). So every triangle containing the centre may write it, but
//     only while the cell still holds nodata (the first one writes it, the
//     others see it written), and the value depends on the edge or vertex
//     alone: the vertex's height, or the interpolation along the edge between
//     its endpoints taken in a fixed order. Whichever triangle comes first,
//     the cell gets the same bits, so the raster does not depend on the
//     order of the triangles. (A real height equal to the nodata value's
//     bits is rewritten by a later triangle with those same bits.)
#ifndef TRILACE_TRIANGLE_RASTERIZER_H
#define TRILACE_TRIANGLE_RASTERIZER_H

#include "raster_cells.h"
#include "raster_grid.h"

class TriangleRasterizer {
 public:
  TriangleRasterizer(const RasterGrid& grid, RasterCells& cells);

  // a, b, c: x, y, z in true coordinates, in either orientation. A
  // degenerate (collinear) triangle covers nothing.
  void rasterize(const double* a, const double* b, const double* c);

 private:
  const RasterGrid& grid_;
  const double inverse_step_;
  RasterCells& cells_;
};

#endif
