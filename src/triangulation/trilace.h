// The streaming Delaunay engine: a point consumer that inserts every point
// into the triangle store at once and, after every finalization event,
// writes each triangle whose circumcircle now lies in finalized space to the
// mesh writer, with its corners not yet written. Written triangles leave
// memory, so memory holds only the unfinished front of the mesh.
//
// Until three non-collinear points have arrived no triangle exists: points
// and finalization events are buffered in arrival order (the pre-init
// elements) and replayed once the first triangle is built.
//
// A stream that breaks its promise by sending a point into space it has
// already finalized cannot have that point inserted (it may lie inside
// triangles already written): such points are dropped, reported for the
// first few and counted, and the output stays a valid mesh. Points outside
// the bounding box break the same promise once anything has been finalized
// (the quadtree, which decides when a triangle is final, covers only the
// box, so a triangle reaching outside it may already be written); before
// that they are harmless and inserted. The three corners of the first
// triangle are the exception: they are in the store before the replay
// reaches them, so they stay wherever they lie (nothing has been written
// then that they could fall into). Points whose x or y is not a finite
// number (NaN, infinity) have no place in the plane, and a height that is
// not finite would spread into every triangle around the point. All are
// dropped the same way, and reported as the input gives them (the stream's
// offset added back).
#ifndef TRILACE_TRILACE_H
#define TRILACE_TRILACE_H

#include <cstdint>
#include <memory>

#include "delaunay2.h"
#include "smwriter.h"
#include "spwriter.h"
#include "sscontainer2d.h"

class Trilace : public SPwriter {
 public:
  SMwriter* smwriter = nullptr;  // not owned
  std::unique_ptr<SScontainer2D> container;
  std::unique_ptr<Delaunay2> delaunay;
  bool pre_init = true;
  Delaunay2Vertex* first_vertex = nullptr;
  Delaunay2Vertex* second_vertex = nullptr;
  int pre_init_capacity = 10;  // in words, two per element
  int pre_init_count = 0;
  uint64_t* pre_init_elements = nullptr;

  Trilace();
  ~Trilace() override;

  bool open(SMwriter* writer);

  void add_comment(const char* comment) override;
  void set_datatype(SPdatatype datatype) override;
  void set_finalizemethod(SPfinalizemethod finalizemethod) override;
  void set_npoints(int64_t npoints) override;
  void set_offset(const double* offset) override;
  void set_boundingbox(const double* bb_min, const double* bb_max) override;
  void set_boundingbox(const float* bb_min, const float* bb_max) override;
  // The box is that of quadtree cell `cell` of a larger tree (0: the root).
  void set_boundingbox(const float* bb_min, const float* bb_max, int cell);
  void write_header() override;
  void write_point(const float* point) override;
  void write_point(const double* point) override;
  void write_finalize_cell(int cell) override;
  void close(bool close_file = true, bool update_header = true) override;

  void release_pre_init_elements();

  enum DropReason {
    DROP_FINALIZED_SPACE,
    DROP_OUTSIDE_BOX,
    DROP_NOT_FINITE,
    DROP_HEIGHT_NOT_FINITE,
    DROP_REASONS
  };
  // Points dropped for the reason since open.
  int64_t points_dropped(DropReason reason) const { return dropped[reason]; }
  int64_t points_in_finalized_space() const { return dropped[DROP_FINALIZED_SPACE]; }

 private:
  enum ElementType : uint64_t { ELEMENT_POINT = 2, ELEMENT_FINALIZE = 4 };

  int64_t dropped[DROP_REASONS] = {};
  bool finalized_any = false;  // a finalization event has reached the quadtree
  double offset_x = 0.0;       // of the stream, to report points as the input gives them
  double offset_y = 0.0;

  void drop(Delaunay2Vertex* v, DropReason reason);

  void spread_location_grid();
  void consume_vertex(Delaunay2Vertex* v);
  void insert_streaming(Delaunay2Vertex* v);
  void append_element(uint64_t type, uint64_t value);
  void finalization_pass(int cell);
  void retest_list(int head, bool after_split);
  void test_pending_list();
  void handle_infinite_pending(int t);
  void final_flush();
  void link_into_leaf_list(int t);
  void append_to_list(int t, int& head);
  bool hull_edge_faces_out_of_box(const Delaunay2Triangle& t) const;
  void release_infinite(int t);
};

// Writes one finite triangle: its corners not yet written get the writer's
// current vertex count as their number and are written first; a corner whose
// last use this triangle removes is flagged final and given back; the
// neighbours' links to the triangle become the no-neighbour marker and the
// slot is freed. The triangle is not unlinked: callers walk detached lists.
void finalize_triangle(int t, Delaunay2* delaunay, SMwriter* smwriter);

#endif
