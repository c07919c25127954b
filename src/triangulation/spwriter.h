// The abstract consumer of a streaming point cloud: it takes the stream's
// header information, then points and finalization events in stream order,
// then a close. The streaming triangulator is the one consumer here.
//
// Expected order: create; the subclass's open; header setters (set_offset
// when the stream has one, then one set_boundingbox); write_point and
// write_finalize_cell interleaved in stream order; close; destroy.
// p_count other than -1 means open; subclasses set it to 0 on open and back
// to -1 on close.
#ifndef TRILACE_SPWRITER_H
#define TRILACE_SPWRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spreader.h"

class SPwriter {
 public:
  int ncomments = 0;
  std::vector<std::string> comments;
  SPdatatype datatype = static_cast<SPdatatype>(-1);  // not set
  SPfinalizemethod finalizemethod = SP_NONE;
  int64_t npoints = -1;
  int64_t p_count = -1;
  std::unique_ptr<double[]> offset_d;
  std::unique_ptr<float[]> bb_min_f;
  std::unique_ptr<float[]> bb_max_f;
  std::unique_ptr<double[]> bb_min_d;
  std::unique_ptr<double[]> bb_max_d;

  SPwriter() = default;
  SPwriter(const SPwriter&) = delete;
  SPwriter& operator=(const SPwriter&) = delete;

  virtual void add_comment(const char* comment);
  virtual void set_datatype(SPdatatype datatype);
  virtual void set_finalizemethod(SPfinalizemethod finalizemethod);
  virtual void set_npoints(int64_t npoints);
  virtual void set_offset(const double* offset);
  virtual void set_boundingbox(const double* bb_min, const double* bb_max);
  virtual void set_boundingbox(const float* bb_min, const float* bb_max);
  virtual void write_header() = 0;
  virtual void write_point(const float* point) = 0;
  virtual void write_point(const double* point) = 0;
  virtual void write_finalize_cell(int cell) = 0;
  virtual void close(bool close_file = true, bool update_header = true);
  virtual ~SPwriter();
};

#endif
