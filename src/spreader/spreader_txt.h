// Reader of plain text point files: one point per line, columns separated by
// spaces, tabs or commas, their meaning set by a parse-control string
// (default "xyz"). Text carries no finalization, so read_event returns only
// points (1) and the end (0).
//
// Parse-control symbols, applied left to right to the fields of a line:
//   x y z   the next field as a double into point_d
//   a       the next field as a float into a_value
//   r       the next field as an int into r_value
//   t       the next field as a double into t_value
//   s       skip the next field
//   :eqD    reject the line unless r_value == D (D a digit 1 to 5)
//   :neD    reject the line if r_value == D
// A line is accepted when the end of the string is reached, whatever follows
// on it. a_value, r_value and t_value carry over from line to line.
//
// Only open looks for the header keywords npoints, offset_d, bb_min_d,
// bb_max_d, bb_min and bb_max; afterwards such a line is merely one that does
// not parse. A header box is in the file's coordinates: use_offset_d moves
// the corners this open read into the frame of the points, which are
// relative to the offset. Lines that do not parse are skipped, reported (five at most) and
// counted.
//
// A UTF-8 byte-order mark at the start of a file is no part of its first
// line and is skipped.
//
// List mode: open's stream holds file names, one per line ('#' and '%' lines
// are comments), read in turn as one stream.
//
// Lines are read into a fixed 512-byte buffer: of a longer line only the
// first piece is parsed, without the field the cut went through, and the
// rest of the line is read past. Nothing is allocated per line.
#ifndef TRILACE_SPREADER_TXT_H
#define TRILACE_SPREADER_TXT_H

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "spreader.h"

class TextBlocks;

class SPreader_txt : public SPreader {
 public:
  float a_value = 0.0f;
  int r_value = 0;
  double t_value = 0.0;
  const char* parse_string = "xyz";  // not owned
  FILE* file = nullptr;
  int skipped_lines = -1;  // -1 while closed
  FILE* list_file = nullptr;

  // A line is read into a buffer of this many bytes (see above).
  static constexpr size_t kLineSize = 512;

  SPreader_txt();
  ~SPreader_txt() override;

  // On success the first data line is in the buffer, already parsed into
  // point_d, and p_count is 0. With `file_is_list` the stream lists the files.
  bool open(FILE* stream, bool file_is_list = false);
  int read_event() override;
  void close(bool close_file = true) override;
  // The pass over the points in file coordinates chooses the offset (see
  // FrameBuilder), which later opens of the same reader keep.
  bool compute_bounding_box() override;

  // The caller keeps the text alive while the reader uses it.
  void set_parse_string(const char* text) { parse_string = text; }
  void force_datatype(SPdatatype type) { datatype = type; }
  // Points are taken relative to `offset` from now on, and so is the box
  // the header gave: each corner minus the offset, the float corners
  // rounded outward so that they still hold every point the given box held.
  void use_offset_d(const double offset[3]);
  // Called after open: the offset a box pass chose, else the first point
  // whose three coordinates are finite (points before it are held back and
  // delivered first), else zero.
  void settle_offset();

  // Parses the current line by parse_string; false rejects it.
  bool parse() {
    return parse_line(line, partial_field, parse_string, point_d, a_value, r_value, t_value);
  }
  // Parses `line` (zero-terminated in a buffer of kLineSize bytes; a field
  // starting at `partial`, when not null, was cut by the buffer's end) by
  // `parse_string` into the point and the values; false rejects it.
  static bool parse_line(const char* line, const char* partial, const char* parse_string,
                         double* point_d, float& a_value, int& r_value, double& t_value);
  static bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
  // In a buffer that a line longer than it filled: the start of the field
  // that its end cut (the line's last kLineSize - 1 bytes held).
  static const char* cut_field(const char* line);

  // With `threads` above 1, and a parse string of fields only, the lines
  // after the current one are parsed in blocks by threads - 1 workers and
  // this thread (see TextBlocks); the points, messages and counts are those
  // of one thread. Called after open and settle_offset; open ends it.
  void parse_in_threads(unsigned threads);
  bool wants_a_thread() const override { return blocks_ == nullptr; }
  // The next listed file with its first line in the buffer, or none (the
  // buffer is then released).
  FILE* open_next_file();

 private:
  char line[kLineSize] = {};
  bool have_line = false;  // the buffer holds a line still to be handled
  const char* partial_field = nullptr;  // a field cut by the end of the buffer
  unsigned header_corners = 0;  // bit k: open read box keyword k, not yet moved
  // The float corners as the header wrote them, read as doubles: moved and
  // rounded from these, the box holds every point the written box held.
  double header_min[3] = {0.0, 0.0, 0.0};
  double header_max[3] = {0.0, 0.0, 0.0};
  double box_offset[3] = {0.0, 0.0, 0.0};
  bool box_offset_chosen = false;
  // The points that were not finite before the first finite one, read
  // ahead by settle_offset, and the next of them to deliver.
  std::vector<std::array<double, 3>> leading;
  size_t leading_next = 0;

  std::unique_ptr<TextBlocks> blocks_;  // with parse_in_threads

  void deliver_point();
  bool parses_lines_apart() const;
  // The next line into the buffer; none once the lines come from blocks.
  bool next_line();
  // The next point from the blocks, reporting the lines skipped before it;
  // false at the end.
  bool read_from_blocks();

  void keep_written_corner(const char* line, HeaderKeyword keyword);
  void move_header_box_to_offset();

  bool read_line();
  bool read_line_from(FILE* stream);
  void cut_long_line(FILE* stream);
  bool fetch_next_line();
};

#endif
