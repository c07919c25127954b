// The abstract streaming point reader.
//
// A stream is a header (point count, coordinate type, finalization scheme,
// optional offset, optional bounding boxes, comments) followed by events:
//   read_event() == 0  end of the stream (readers keep returning 0),
//   read_event() == 1  a point: point_f (SP_FLOAT) or point_d (SP_DOUBLE)
//                      holds it and p_count has grown by one,
//   read_event() == 2  a finalized cell: final_idx holds its quadtree index.
//
// Contract of every concrete reader:
//   - open(FILE*, ...) parses the header into the public fields and sets
//     p_count to 0; a closed reader may be opened again on a fresh stream of
//     the same input, which is how the opener rewinds it. Fields filled from
//     a header survive close; a later open overwrites what the header gives.
//   - At the end of the stream, when npoints is not -1 and differs from
//     p_count, every read_event that reports the end prints
//     "WARNING: reaching EOF with p_count %d but npoints %d\n".
//   - close(close_file) closes the stream when asked unless it is standard
//     input, clears it, releases format buffers, then npoints = p_count and
//     p_count = -1.
// The optional triples are absent until someone needs them; absence means
// "not given" and callers test presence, not values.
#ifndef TRILACE_SPREADER_H
#define TRILACE_SPREADER_H

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

enum SPdatatype { SP_FLOAT = 0, SP_INT = 1, SP_DOUBLE = 2 };

enum SPfinalizemethod {
  SP_NONE = 0,
  SP_QUAD_TREE = 1,
  SP_OCT_TREE = 2,
  SP_CLARKSON_2D = 3,
  SP_CLARKSON_3D = 4
};

// Allocates an optional triple when absent (zero-filled) and returns it.
template <typename T>
T* ensure_triple(std::unique_ptr<T[]>& triple) {
  if (!triple) triple.reset(new T[3]());
  return triple.get();
}

// The bounding box of the points a pass reads, grown from their finite
// coordinates only: a nan or an infinity says nothing about where the points
// lie, and would make the box (and every header that carries it) useless.
template <typename T>
class BoxBuilder {
 public:
  void add(const T* p) {
    for (int i = 0; i < 3; i++) {
      if (!std::isfinite(p[i])) continue;
      if (p[i] < lo_[i]) lo_[i] = p[i];
      if (p[i] > hi_[i]) hi_[i] = p[i];
    }
  }
  // Writes the box; a coordinate that never had a finite value (no point
  // at all, for example) gets 0 in both corners.
  void store(T* lo, T* hi) const {
    for (int i = 0; i < 3; i++) {
      const bool seen = lo_[i] <= hi_[i];
      lo[i] = seen ? lo_[i] : T(0);
      hi[i] = seen ? hi_[i] : T(0);
    }
  }

 private:
  static constexpr T kHuge = std::numeric_limits<T>::infinity();
  T lo_[3] = {kHuge, kHuge, kHuge};
  T hi_[3] = {-kHuge, -kHuge, -kHuge};
};

// What a pass over points in file coordinates learns for choosing their
// frame: the box of their coordinates, and the offset: per coordinate the
// median of the first kPoints values. The median lies among the data, so a
// few stray points far away (a line of zeros before survey data) cannot
// move it, where they drag a mean or the box's centre, and the float
// precision of all the others, with them; and the first points suffice, so
// a single pass can choose the frame early and keep its points as floats.
// Only values within the float range count: nan, infinity and values that
// no float holds say nothing about where the points lie.
class FrameBuilder {
 public:
  static constexpr size_t kPoints = 4096;

  void add(const double* p) {
    for (int i = 0; i < 3; i++) {
      if (!(std::fabs(p[i]) <= std::numeric_limits<float>::max())) continue;
      if (count_[i]++ == 0) lo_[i] = hi_[i] = p[i];
      if (p[i] < lo_[i]) lo_[i] = p[i];
      if (p[i] > hi_[i]) hi_[i] = p[i];
      if (first_[i].size() < kPoints) first_[i].push_back(p[i]);
    }
    points_++;
  }
  // Whether kPoints points have been added: the offset is settled.
  bool settled() const { return points_ >= kPoints; }
  // The box; 0 in both corners for a coordinate without any value.
  void box(double* lo, double* hi) const {
    for (int i = 0; i < 3; i++) {
      lo[i] = lo_[i];
      hi[i] = hi_[i];
    }
  }
  // Per coordinate the median of its first values; 0 where there was none.
  void offset(double* offset) const;

 private:
  double lo_[3] = {0.0, 0.0, 0.0};
  double hi_[3] = {0.0, 0.0, 0.0};
  uint64_t count_[3] = {0, 0, 0};
  uint64_t points_ = 0;
  std::vector<double> first_[3];
};

// The float nearest to `value` on its lower (upper) side, `value` itself
// when it is a float: a box rounded this way still holds every point that
// is rounded to nearest.
inline float float_at_or_below(double value) {
  const float nearest = static_cast<float>(value);
  return nearest > value ? std::nextafter(nearest, -std::numeric_limits<float>::infinity())
                         : nearest;
}

inline float float_at_or_above(double value) {
  const float nearest = static_cast<float>(value);
  return nearest < value ? std::nextafter(nearest, std::numeric_limits<float>::infinity())
                         : nearest;
}

inline bool is_finite_triple(const double* p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

class SPreader;

// The reader's current point as the single-precision triple the engine
// receives: point_f as it is, or for a double-precision stream each
// coordinate relative to the offset (when the stream has one), rounded to
// float.
void single_precision_point(const SPreader& reader, float* point);

class SPreader {
 public:
  double point_d[3] = {0.0, 0.0, 0.0};
  float point_f[3] = {0.0f, 0.0f, 0.0f};
  int final_idx = -1;
  int ncomments = 0;
  std::vector<std::string> comments;
  SPdatatype datatype = SP_FLOAT;
  SPfinalizemethod finalizemethod = SP_NONE;
  int64_t npoints = -1;
  int64_t p_count = -1;
  std::unique_ptr<double[]> offset_d;
  std::unique_ptr<double[]> bb_min_d;
  std::unique_ptr<double[]> bb_max_d;
  std::unique_ptr<float[]> bb_min_f;
  std::unique_ptr<float[]> bb_max_f;

  SPreader() = default;
  SPreader(const SPreader&) = delete;
  SPreader& operator=(const SPreader&) = delete;

  // True when point_d holds every point as the file gives it and no offset
  // was given with the stream, so that whoever sees all the points may
  // choose the offset (adopt_frame): readers that decode double
  // coordinates into a float stream, and double streams that carry neither
  // an offset nor a float box.
  bool has_free_offset() const {
    return decodes_doubles || (datatype == SP_DOUBLE && !offset_d && !bb_min_f);
  }
  // Takes the frame's offset, and its box relative to it, rounded outward,
  // as the float box.
  void adopt_frame(const FrameBuilder& frame);

  // Reads the rest of the stream and fills the box of the stream's datatype
  // from the finite coordinates of its points (all zero without any). A
  // float stream decoded from doubles takes the box of point_d instead and
  // adopts the frame of its points.
  // True: the reader stands at the end of its input and must be reopened.
  // False: the reader has put itself back at the start.
  virtual bool compute_bounding_box();
  virtual int read_event() = 0;
  // Whether reading ahead in a thread of its own pays for the hand-off of
  // every event to another thread: not for binary records that cost less
  // to decode than to hand over, nor for a reader that spreads its parsing
  // over threads of its own.
  virtual bool wants_a_thread() const { return true; }
  // Before the first read: for a float stream whose input is a regular file
  // holding, from some byte on, exactly the triples it will deliver (each
  // twelve bytes of point_f in this machine's byte order), a new descriptor
  // of that file, with that byte in *first_byte, so that the points can be
  // read again in place. -1 for every other reader.
  virtual int triples_in_place(uint64_t* /*first_byte*/) const { return -1; }
  virtual void close(bool close_file = true);
  // Told, from another thread, that the run stops reading this input before
  // its end (a reader thread woken out of a blocked read): the early end
  // the reader meets then is not the input's, and goes unreported.
  virtual void stop_early() { stopped_early_ = true; }
  // Lines for the verbose report at the end of a run, when the reader has
  // any to add.
  virtual void report(FILE* /*out*/) const {}
  virtual ~SPreader();

 protected:
  // Set by readers that decode double coordinates into point_d and deliver
  // them as SP_FLOAT relative to an offset of their own choosing.
  bool decodes_doubles = false;
  std::atomic<bool> stopped_early_{false};

  // The pass of compute_bounding_box, over `point` (point_f or point_d).
  template <typename T>
  void fill_box(const T* point, std::unique_ptr<T[]>& lo, std::unique_ptr<T[]>& hi);
  void add_comment(const char* text);
  // A read error on `file` (none: no check) fails the run: the points after
  // it are lost, and a mesh without them must not pass for the input's.
  // Not when the run stops early: a read it interrupts fails.
  void fail_on_read_error(FILE* file) const;
  static constexpr const char* kReadErrorLine = "ERROR: cannot read the input to its end";
  // The end of the input on `file`: fail_on_read_error, then the count
  // warning when npoints is known and differs.
  void reached_end(FILE* file) const;
  // The common tail of close: closes `file` when asked (never stdin), clears
  // it, npoints = p_count, p_count = -1.
  void finish_close(FILE*& file, bool close_file);
  // The header keywords shared by the text formats (npoints, offset_d,
  // bb_min_d, bb_max_d, bb_min, bb_max), scanned from the line's second
  // character on behind one word. Says which one the line held; kNoKeyword
  // (false) when it holds none of them.
  enum HeaderKeyword {
    kNoKeyword = 0,
    kNpointsKeyword,
    kOffsetKeyword,
    kBoxMinDKeyword,
    kBoxMaxDKeyword,
    kBoxMinFKeyword,
    kBoxMaxFKeyword
  };
  HeaderKeyword scan_header_keyword(const char* line);
  // Reports a line that cannot be used: lines shorter than two characters
  // pass silently and uncounted; of the others, the first five get the
  // binary-input note when they hold a byte no text holds (a control
  // character other than tab and carriage return, or a byte that is no part
  // of UTF-8) before their last one, and a warning with their first
  // characters, the sixth one
  // being-quiet note, and all are counted in `skipped_lines`.
  static void report_skipped_line(const char* line, int& skipped_lines);
  // "%d" without its undefined behaviour on overflow: leading white space,
  // a sign and digits. False, with `value` untouched, when there are no
  // digits or the number does not fit in `value`'s type.
  static bool scan_int(const char* text, int& value);
  static bool scan_int(const char* text, int64_t& value);
};

#endif
