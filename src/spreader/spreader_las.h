// Reader of LAS files, versions 1.0 to 1.4 (1.5 read as 1.4), point data
// record formats 0 to 10, records longer than their format (extra bytes)
// included. The stream is SP_FLOAT without finalization: each point is
// decoded in double precision, x = X * scale + offset as the header gives
// them, into point_d, and handed on in point_f relative to the centre of
// the header's box (offset_d), the float box being the header's around it.
// A header box without area or not finite gives none: the driver's box
// pass (or -finalize) then chooses the frame from the points themselves.
//
// The points start where the header's "offset to point data" says, and
// each record is as long as its "point record length" says: any bytes
// before, between or after are passed over. Records are read in blocks of
// a quarter megabyte and decoded by a routine chosen once per file for the
// format family (0-5: the class in the low five bits of byte 15 and the
// withheld flag in its top bit; 6-10: the class in byte 16 and the withheld
// flag in bit 2 of byte 15); the filter drops points before anything else
// sees them.
//
// A regular file is counted at open (the points the filter keeps, so
// npoints is exact), its header's count capped by what the file holds (a
// WARNING), and its extended records read there too; another stream has no
// count (npoints -1), and its extended records are read after the last
// point, when they arrive. A header box that a point lies outside of is no
// fault: the point is handed on, counted, and the count reported in one
// WARNING at the end, unless drop_header_frame was called. A file that cannot be read fails the run with
// its one ERROR line (a Failure) at open.
#ifndef TRILACE_SPREADER_LAS_H
#define TRILACE_SPREADER_LAS_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "las_crs.h"
#include "las_filter.h"
#include "las_header.h"
#include "spreader.h"

class SPreader_las : public SPreader {
 public:
  FILE* file = nullptr;

  bool open(FILE* stream, const LasFilter& filter = LasFilter());
  int read_event() override;
  void close(bool close_file = true) override;
  // The version and format, the points each filter dropped, the
  // coordinate system.
  void report(FILE* out) const override;

  // For -finalize, which frames the points by themselves: the header's box
  // and its centre are dropped, and points outside that box are not
  // reported.
  void drop_header_frame();

  const LasHeader& header() const { return header_; }
  const LasCrs& crs() const { return crs_; }
  // Points dropped, by the filter's verdict (LasFilter::Verdict).
  uint64_t dropped(LasFilter::Verdict verdict) const { return dropped_[verdict]; }
  uint64_t outside_box() const { return outside_; }

 private:
  // Decodes (or only counts) the `records` records of the block.
  using BlockRoutine = size_t (SPreader_las::*)(size_t records);
  template <bool kExtended>
  size_t decode_block(size_t records);
  template <bool kExtended>
  size_t count_block(size_t records);

  void read_header();
  void read_vlrs();
  void read_evlrs();
  void take_crs_record(const LasRecordHeader& record);
  void cap_count();
  void frame_from_header();
  uint64_t count_kept();
  bool refill();
  void finish();
  bool read_bytes(void* target, size_t size);
  bool skip_to(uint64_t position);
  void warn(const std::string& lines) const;

  LasHeader header_;
  LasCrs crs_;
  LasFilter filter_;
  BlockRoutine decode_ = nullptr;
  BlockRoutine count_ = nullptr;
  bool regular_ = false;
  uint64_t file_size_ = 0;
  uint64_t position_ = 0;        // of the next byte of the stream
  uint64_t records_total_ = 0;   // the header's count, capped by the file
  uint64_t records_left_ = 0;
  uint64_t records_read_ = 0;
  bool cut_short_ = false;
  bool finished_ = true;
  bool warned_ = false;           // open's warnings are said once per reader
  std::vector<unsigned char> block_;
  size_t block_records_ = 0;
  std::vector<std::array<double, 3>> decoded_;  // the block's kept points
  size_t kept_ = 0;
  size_t next_ = 0;
  bool check_box_ = false;  // the header's box is finite, and points outside it are reported
  double box_lo_[3] = {};   // the header's box, widened by half a scale unit
  double box_hi_[3] = {};
  uint64_t dropped_[LasFilter::kVerdicts] = {};
  uint64_t outside_ = 0;
};

#endif
