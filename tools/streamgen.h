// Generator of finalized point streams in the SPA and SPB formats.
//
// Points are grouped by the quadtree leaf of a chosen level that holds them;
// leaves are visited in row, Z (Morton) or seeded random order, and each one
// is finalized right after its last point. Empty leaves are finalized before
// the first point, and a cell is finalized as soon as its four children are,
// up to the root (cell 0), which comes last. Every cell of levels 0..level is
// therefore finalized exactly once, after its children.
//
// Leaf membership follows the triangulator's quadtree exactly, through the
// same cell geometry (quadcell.h): membership is found by descending from
// the root box, never by division, so points on split lines land where the
// triangulator looks for them and never in a cell that was already
// finalized.
#ifndef TRILACE_STREAMGEN_H
#define TRILACE_STREAMGEN_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace streamgen {

struct Point {
  float x, y, z;
};

struct Box {
  float min[3];
  float max[3];
};

// The float box of the points; all zero for no points.
Box bounding_box(const std::vector<Point>& points);

// Deepest level accepted: 4^12 leaves keep the bookkeeping within memory.
constexpr int kMaxLevel = 12;

enum class Order { ROW, Z, RANDOM };
enum class Format { SPA, SPB_LE, SPB_BE };

struct Event {
  bool is_point;
  int index;  // into the point set for a point, a cell index otherwise
};

// Column ix and row iy (0 .. 2^level - 1, from the lower corner) of the leaf
// of `level` that holds (x, y), found by descending from `box`.
void grid_position(float x, float y, const Box& box, int level, int& ix, int& iy);

// Cell index of the leaf at column ix and row iy of `level`.
int leaf_cell(int ix, int iy, int level);

// The finalized event sequence of the points, as described at the top.
// `seed` matters for Order::RANDOM only.
std::vector<Event> make_events(const std::vector<Point>& points, const Box& box, int level,
                               Order order, uint32_t seed);

struct Options {
  Format format = Format::SPA;
  int level = 3;             // 0 .. kMaxLevel
  Order order = Order::Z;
  bool finalize = true;      // false: SP_NONE header, the points alone in input order
  uint32_t seed = 1;
  bool has_box = false;      // false: the points' float box
  Box box{};
  // The first header comment; off by default because the driver reads a
  // first comment as the cell index of the stream's root.
  bool has_comment = false;
  std::string comment;
};

// The whole stream: SPA text or SPB bytes, datatype SP_FLOAT.
std::string encode_stream(const std::vector<Point>& points, const Options& options);

// Appends values in a fixed byte order, bytes assembled explicitly.
class ByteEncoder {
 public:
  explicit ByteEncoder(bool big_endian) : big_endian_(big_endian) {}
  void put_u8(unsigned value) { bytes_.push_back(static_cast<char>(value & 0xffu)); }
  void put_u32(uint32_t value) { put(value, 4); }
  void put_i32(int32_t value) { put(static_cast<uint32_t>(value), 4); }
  void put_float(float value);
  void put_double(double value);
  void put_text(const std::string& text) { bytes_ += text; }
  void clear() { bytes_.clear(); }
  const std::string& bytes() const { return bytes_; }

 private:
  void put(uint64_t value, int size);
  bool big_endian_;
  std::string bytes_;
};

// A stream of any size, generated leaf by leaf in constant memory:
// `per_leaf` (at least 1) uniform points in every leaf of options.level, so
// no leaf is empty; leaves in row or Z order (options.order, not RANDOM),
// each finalized right after its points and each parent as soon as its four
// children are; z uniform over the box's z range. SPB only (options.format).
struct LeafStream {
  Options options;
  int64_t per_leaf = 1;
  Box box{{0, 0, 0}, {1000, 1000, 100}};
  int64_t total_points() const { return (int64_t{1} << (2 * options.level)) * per_leaf; }
};

// The box of the leaf at column ix and row iy of `level`, split as the
// quadtree splits `box` (at float midpoints; lower bounds belong to the leaf).
Box leaf_box(const Box& box, int level, int ix, int iy);

// The stream's SPB header. A point count beyond 32 bits is written as -1
// ("not known") with a warning on standard error.
std::string leaf_stream_header(const LeafStream& stream);

// Writes the whole stream to `file`; false when a write failed.
bool write_leaf_stream(FILE* file, const LeafStream& stream);

enum class Distribution { UNIFORM, GRID, CLUSTERED };

// `count` points, deterministic for a seed: uniform in [0, 1000)^2 with z in
// [0, 100); a grid of unit spacing filled row by row (z 0); or a handful of
// normally distributed clusters.
std::vector<Point> generate_points(Distribution distribution, int count, uint32_t seed);

}  // namespace streamgen

#endif
