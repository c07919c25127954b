/*
 * Produces SP point streams for tests, either in memory as SPA text or SPB bytes, or leaf by leaf
 * straight to a file. In memory, make_events sorts the points into the quadtree leaves of a level,
 * visits the leaves in row, Z or shuffled order, and emits each leaf's points followed by a
 * finalize event for that leaf and for each ancestor whose four children are now done. encode_spa
 * or encode_spb then serializes those events. write_leaf_stream instead draws uniform points
 * inside each leaf as it goes and passes them through BlockWriter, so it never holds the whole
 * stream. ByteEncoder writes values in the stream's byte order, and Random makes every draw depend
 * only on the seed.
 */
#include "streamgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "quadcell.h"
#include "spreader.h"

namespace streamgen {

namespace {

// An SPB stream stores events in blocks of 32 slots of 12 bytes each, and each block is preceded
// by a 32-bit mask whose bit i is set when slot i holds a point.
constexpr int kSlotsPerBlock = 32;

// The bits of m at even (ix) or odd (iy) positions, packed.
int compact_bits(uint32_t m) {
  int value = 0;
  for (int bit = 0; m != 0; bit++, m >>= 2) value |= static_cast<int>(m & 1u) << bit;
  return value;
}

// Deterministic for a seed on every platform, unlike the standard
// distributions.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t next() { return static_cast<uint32_t>(engine_()); }
  // Keeps the top 24 bits and scales them by 2^-24, so the result is an exact float in [0, 1). The
  // largest value it can give is 1 - 2^-24.
  float unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
  // Box-Muller transform. u lies strictly between 0 and 1, so log(u) stays finite, and v lies in
  // [0, 1).
  double normal() {
    const double u = (static_cast<double>(next()) + 1.0) / 4294967297.0;
    const double v = static_cast<double>(next()) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::mt19937 engine_;
};

// A uniform float in [lo, hi): a draw that rounds up to hi becomes the
// float below it, so the point stays in the half-open leaf.
float uniform_below(Random& random, float lo, float hi) {
  // The span is taken in double so the sum is rounded to float only once. When lo and hi are only
  // a few floats apart, that rounding can still land exactly on hi, which the next line catches.
  const double span = static_cast<double>(hi) - lo;
  const float value = static_cast<float>(lo + span * random.unit());
  return value < hi ? value : std::nextafter(hi, lo);
}

// The linear grid id iy * side + ix of the m-th leaf visited in row or Z order.
int leaf_id(uint32_t m, int level, Order order) {
  // For row order the m-th leaf is simply id m. RANDOM also starts from this row order and is
  // shuffled by visiting_order.
  if (order != Order::Z) return static_cast<int>(m);
  // For Z order, the odd bits of m give iy and the even bits give ix. At level 2, m = 13 gives iy
  // 2 and ix 3, which is id 2 * 4 + 3 = 11.
  return compact_bits(m >> 1) * (1 << level) + compact_bits(m);
}

// Leaves as linear grid ids iy * side + ix, in visiting order.
std::vector<int> visiting_order(int level, Order order, uint32_t seed) {
  const int side = 1 << level;
  std::vector<int> ids(static_cast<size_t>(side) * side);
  for (size_t m = 0; m < ids.size(); m++) ids[m] = leaf_id(static_cast<uint32_t>(m), level, order);
  if (order == Order::RANDOM) {
    Random random(seed);
    // A Fisher-Yates shuffle driven by the seeded Random, so a given seed gives the same leaf
    // order on every platform.
    for (size_t i = ids.size(); i > 1; i--) std::swap(ids[i - 1], ids[random.next() % i]);
  }
  return ids;
}

const char* method_name(bool finalize) { return finalize ? "SP_QUAD_TREE" : "SP_NONE"; }

// Writes the header lines and then one line per event. %.9g prints enough digits for any float to
// read back to the same value.
std::string encode_spa(const std::vector<Point>& points, const std::vector<Event>& events,
                       const Box& box, const Options& options) {
  std::string text;
  char line[128];
  auto add = [&](int length) { text.append(line, static_cast<size_t>(length)); };
  add(snprintf(line, sizeof line, "# npoints %d\n", static_cast<int>(points.size())));
  text += "# datatype SP_FLOAT\n";
  text += std::string("# finalizemethod ") + method_name(options.finalize) + "\n";
  add(snprintf(line, sizeof line, "# bb_min %.9g %.9g %.9g\n", box.min[0], box.min[1], box.min[2]));
  add(snprintf(line, sizeof line, "# bb_max %.9g %.9g %.9g\n", box.max[0], box.max[1], box.max[2]));
  if (options.has_comment) text += "# " + options.comment + "\n";
  for (const Event& event : events) {
    if (event.is_point) {
      const Point& p = points[static_cast<size_t>(event.index)];
      add(snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p.x, p.y, p.z));
    } else {
      add(snprintf(line, sizeof line, "x cell %d\n", event.index));
    }
  }
  return text;
}

// The SPB header of a float stream with a bounding box.
void put_spb_header(ByteEncoder& out, const Options& options, int32_t npoints, const Box& box) {
  // The header bytes in order: a fixed 7, then 0 for big-endian or 1 for little-endian, then the
  // datatype with the finalize method shifted left by 2, then the comment count and text, the
  // point count, and a 1 ahead of the six box floats.
  out.put_u8(7);
  out.put_u8(options.format == Format::SPB_BE ? 0 : 1);
  out.put_u8(static_cast<unsigned>(SP_FLOAT) |
             (static_cast<unsigned>(options.finalize ? SP_QUAD_TREE : SP_NONE) << 2));
  out.put_i32(options.has_comment ? 1 : 0);
  if (options.has_comment) {
    out.put_i32(static_cast<int32_t>(options.comment.size()));
    out.put_text(options.comment);
  }
  out.put_i32(npoints);
  out.put_u8(1);
  for (float v : box.min) out.put_float(v);
  for (float v : box.max) out.put_float(v);
}

std::string encode_spb(const std::vector<Point>& points, const std::vector<Event>& events,
                       const Box& box, const Options& options) {
  ByteEncoder out(options.format == Format::SPB_BE);
  put_spb_header(out, options, static_cast<int32_t>(points.size()), box);
  // 70 events, for example, become blocks of 32, 32 and 6 slots. In the short block, the mask bits
  // above bit 5 stay 0.
  for (size_t first = 0; first < events.size(); first += kSlotsPerBlock) {
    const size_t end = std::min(events.size(), first + kSlotsPerBlock);
    uint32_t mask = 0;
    for (size_t i = first; i < end; i++) mask |= (events[i].is_point ? 1u : 0u) << (i - first);
    out.put_u32(mask);
    for (size_t i = first; i < end; i++) {
      if (events[i].is_point) {
        const Point& p = points[static_cast<size_t>(events[i].index)];
        out.put_float(p.x);
        out.put_float(p.y);
        out.put_float(p.z);
      } else {
        out.put_i32(events[i].index);
        out.put_u32(0);  // a cell fills only the first 4 of the slot's 12 bytes
        out.put_u32(0);
      }
    }
  }
  return out.bytes();
}

// Collects events into SPB blocks of 32 slots and writes each block when it
// is full, so a stream of any length passes through a few hundred bytes.
class BlockWriter {
 public:
  // slots_ collects the bytes of the block currently being filled. mask_ is used only to encode
  // the 4-byte mask in the same byte order as the slots.
  BlockWriter(FILE* file, bool big_endian) : file_(file), slots_(big_endian), mask_(big_endian) {}

  void point(float x, float y, float z) {
    slots_.put_float(x);
    slots_.put_float(y);
    slots_.put_float(z);
    // The bit is set before count_ advances, so bit i always matches slot i.
    bits_ |= 1u << count_;
    next_slot();
  }
  void cell(int index) {
    slots_.put_i32(index);
    slots_.put_u32(0);  // a cell fills only the first 4 of the slot's 12 bytes
    slots_.put_u32(0);
    next_slot();
  }
  // Writes the last, partial block. False when any write failed.
  bool finish() {
    // Full blocks are already written by next_slot, so only a partial block is left here. An empty
    // stream writes nothing at all.
    if (count_ > 0) write_block();
    return ok_;
  }

 private:
  void next_slot() {
    if (++count_ == kSlotsPerBlock) write_block();
  }
  void write_block() {
    mask_.clear();
    mask_.put_u32(bits_);
    // Once a write fails, ok_ stays false and the short-circuit skips the fwrite calls for every
    // later block.
    ok_ = ok_ && fwrite(mask_.bytes().data(), 1, 4, file_) == 4 &&
          fwrite(slots_.bytes().data(), 1, slots_.bytes().size(), file_) == slots_.bytes().size();
    slots_.clear();
    bits_ = 0;
    count_ = 0;
  }

  FILE* file_;
  ByteEncoder slots_;
  ByteEncoder mask_;
  uint32_t bits_ = 0;
  int count_ = 0;
  bool ok_ = true;
};

}  // namespace

// Splits the box once per level, taking the bits of ix and iy from the most significant down, the
// same way leaf_cell numbers the cells. The z range of the box is kept unchanged.
Box leaf_box(const Box& box, int level, int ix, int iy) {
  quadcell::Box cell{box.min[0], box.min[1], box.max[0], box.max[1]};
  for (int k = level - 1; k >= 0; k--) {
    cell = quadcell::child_box(cell, quadcell::slot((ix >> k) & 1, (iy >> k) & 1));
  }
  Box leaf = box;
  leaf.min[0] = cell.min_x;
  leaf.min[1] = cell.min_y;
  leaf.max[0] = cell.max_x;
  leaf.max[1] = cell.max_y;
  return leaf;
}

std::string leaf_stream_header(const LeafStream& stream) {
  const int64_t total = stream.total_points();
  int32_t npoints = static_cast<int32_t>(total);
  // The SPB header count field has only 32 bits.
  if (total > INT32_MAX) {
    fprintf(stderr,
            "WARNING: %lld points do not fit the 32-bit count of the SPB header; "
            "written as -1 (not known)\n",
            static_cast<long long>(total));
    npoints = -1;
  }
  ByteEncoder out(stream.options.format == Format::SPB_BE);
  put_spb_header(out, stream.options, npoints, stream.box);
  return out.bytes();
}

// Every leaf of the top-right corner of an aligned block of 2^k x 2^k leaves
// is the last one visited in it, in row order as in Z order: its ancestors up
// to that block's cell are complete with it.
bool write_leaf_stream(FILE* file, const LeafStream& stream) {
  const std::string header = leaf_stream_header(stream);
  if (fwrite(header.data(), 1, header.size(), file) != header.size()) return false;
  const int level = stream.options.level;
  const int side = 1 << level;
  Random random(stream.options.seed);
  BlockWriter blocks(file, stream.options.format == Format::SPB_BE);
  // The level has 4^level leaves.
  const uint32_t leaves = uint32_t{1} << (2 * level);
  for (uint32_t m = 0; m < leaves; m++) {
    const int id = leaf_id(m, level, stream.options.order);
    const int ix = id % side;
    const int iy = id / side;
    const Box leaf = leaf_box(stream.box, level, ix, iy);
    // Each point draws x, then y, then z from one generator, so the stream depends only on the
    // seed, level, order, per_leaf and box.
    for (int64_t i = 0; i < stream.per_leaf; i++) {
      const float x = uniform_below(random, leaf.min[0], leaf.max[0]);
      const float y = uniform_below(random, leaf.min[1], leaf.max[1]);
      // z is spread over the full height of the box, because leaves split only x and y.
      const float z = stream.box.min[2] + (stream.box.max[2] - stream.box.min[2]) * random.unit();
      blocks.point(x, y, z);
    }
    int cell = leaf_cell(ix, iy, level);
    blocks.cell(cell);
    // At level 2, leaf (3, 1) emits its parent at k = 1 and stops at k = 2 because (1 + 1) % 4 is
    // not 0. Leaf (3, 3) emits its parent and then the root.
    for (int k = 1; k <= level && (ix + 1) % (1 << k) == 0 && (iy + 1) % (1 << k) == 0; k++) {
      cell = quadcell::parent(cell);
      blocks.cell(cell);
    }
  }
  return blocks.finish();
}

Box bounding_box(const std::vector<Point>& points) {
  Box box{};
  // With no points, the result is an all-zero box.
  if (points.empty()) return box;
  box = Box{{points[0].x, points[0].y, points[0].z}, {points[0].x, points[0].y, points[0].z}};
  for (const Point& p : points) {
    const float c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; i++) {
      box.min[i] = std::min(box.min[i], c[i]);
      box.max[i] = std::max(box.max[i], c[i]);
    }
  }
  return box;
}

// Each level appends one bit to ix and one to iy, most significant first, from the slot that
// quadcell::descend picks.
void grid_position(float x, float y, const Box& box, int level, int& ix, int& iy) {
  quadcell::Box cell{box.min[0], box.min[1], box.max[0], box.max[1]};
  ix = 0;
  iy = 0;
  for (int k = 0; k < level; k++) {
    const int slot = quadcell::descend(cell, x, y);
    ix = 2 * ix + (quadcell::is_upper_x(slot) ? 1 : 0);
    iy = 2 * iy + (quadcell::is_upper_y(slot) ? 1 : 0);
  }
}

// Starts from the root, cell 0, and takes one quadcell::child step per level using the top bit of
// ix and iy first. This gives the cell index that finalize climbs back up through with
// quadcell::parent.
int leaf_cell(int ix, int iy, int level) {
  int cell = 0;
  for (int k = level - 1; k >= 0; k--) {
    cell = quadcell::child(cell, quadcell::slot((ix >> k) & 1, (iy >> k) & 1));
  }
  return cell;
}

std::vector<Event> make_events(const std::vector<Point>& points, const Box& box, int level,
                               Order order, uint32_t seed) {
  const int side = 1 << level;
  const size_t leaves = static_cast<size_t>(side) * side;

  // Counting sort of the point indices by leaf, keeping input order within
  // a leaf: members of leaf id are sorted[start[id] .. start[id + 1]).
  std::vector<int> leaf_of(points.size());
  // Each count is stored at id + 1, so the prefix sum on the next line turns start[id] into the
  // position of the first member of leaf id.
  std::vector<int> start(leaves + 1, 0);
  for (size_t i = 0; i < points.size(); i++) {
    int ix, iy;
    grid_position(points[i].x, points[i].y, box, level, ix, iy);
    leaf_of[i] = iy * side + ix;
    start[static_cast<size_t>(leaf_of[i]) + 1]++;
  }
  for (size_t id = 0; id < leaves; id++) start[id + 1] += start[id];
  std::vector<int> sorted(points.size());
  // fill starts at each leaf's first position and advances once for each member placed, which
  // keeps the input order within a leaf.
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < points.size(); i++) {
    sorted[static_cast<size_t>(fill[static_cast<size_t>(leaf_of[i])]++)] = static_cast<int>(i);
  }

  std::vector<Event> events;
  events.reserve(points.size() + leaves * 4 / 3 + 1);
  // Finalized children per inner cell; the (4^level - 1) / 3 inner cells are
  // exactly the indices below the first leaf.
  std::vector<unsigned char> done_children((leaves - 1) / 3);
  // Emits the cell itself, then climbs the tree. Each parent's counter is bumped, and the parent
  // is emitted only when its fourth child has been finalized; the climb stops at the root, cell 0.
  // At level 0 the only leaf is the root, so just one event is emitted.
  auto finalize = [&](int cell) {
    events.push_back({false, cell});
    while (cell != 0) {
      cell = quadcell::parent(cell);
      if (++done_children[static_cast<size_t>(cell)] < 4) return;
      events.push_back({false, cell});
    }
  };

  const std::vector<int> visits = visiting_order(level, order, seed);
  auto finalize_leaf = [&](int id) { finalize(leaf_cell(id % side, id / side, level)); };
  // Every empty leaf is finalized before the first point, in visiting order. Any ancestor whose
  // children are all empty is therefore finalized here as well.
  for (int id : visits) {
    if (start[static_cast<size_t>(id)] == start[static_cast<size_t>(id) + 1]) finalize_leaf(id);
  }
  for (int id : visits) {
    const int first = start[static_cast<size_t>(id)];
    const int end = start[static_cast<size_t>(id) + 1];
    if (first == end) continue;
    for (int k = first; k < end; k++) events.push_back({true, sorted[static_cast<size_t>(k)]});
    finalize_leaf(id);
  }
  return events;
}

std::string encode_stream(const std::vector<Point>& points, const Options& options) {
  // With -none there are no cell events, and the points follow their input order.
  const Box box = options.has_box ? options.box : bounding_box(points);
  std::vector<Event> events;
  if (options.finalize) {
    events = make_events(points, box, options.level, options.order, options.seed);
  } else {
    events.reserve(points.size());
    for (size_t i = 0; i < points.size(); i++) events.push_back({true, static_cast<int>(i)});
  }
  return options.format == Format::SPA ? encode_spa(points, events, box, options)
                                       : encode_spb(points, events, box, options);
}

// Writes the low size bytes of value. For 0x0A0B0C0D with size 4, the bytes are 0D 0C 0B 0A in
// little-endian and 0A 0B 0C 0D in big-endian.
void ByteEncoder::put(uint64_t value, int size) {
  for (int i = 0; i < size; i++) {
    const int shift = 8 * (big_endian_ ? size - 1 - i : i);
    bytes_.push_back(static_cast<char>((value >> shift) & 0xffu));
  }
}

void ByteEncoder::put_float(float value) {
  uint32_t bits;
  // memcpy reads the float's bits without breaking the aliasing rules.
  memcpy(&bits, &value, sizeof bits);
  put(bits, 4);
}

void ByteEncoder::put_double(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  put(bits, 8);
}

std::vector<Point> generate_points(Distribution distribution, int count, uint32_t seed) {
  std::vector<Point> points;
  if (count <= 0) return points;
  points.reserve(static_cast<size_t>(count));
  Random random(seed);
  if (distribution == Distribution::GRID) {
    // The grid has ceil(sqrt(count)) columns. For count 10 there are 4 columns, giving rows of 4,
    // 4 and 2, all with z 0. The seed is not used.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    for (int i = 0; i < count; i++) {
      points.push_back({static_cast<float>(i % side), static_cast<float>(i / side), 0.0f});
    }
  } else if (distribution == Distribution::UNIFORM) {
    for (int i = 0; i < count; i++) {
      points.push_back({1000.0f * random.unit(), 1000.0f * random.unit(), 100.0f * random.unit()});
    }
  } else {
    constexpr int kClusters = 8;
    Point centres[kClusters];
    for (Point& c : centres) c = {1000.0f * random.unit(), 1000.0f * random.unit(), 0.0f};
    for (int i = 0; i < count; i++) {
      // Points go to the 8 centres in turn. Each lies a normal offset with spread 30 from its
      // centre in x and y, and z is a normal draw with spread 10 around 0.
      const Point& c = centres[i % kClusters];
      points.push_back({c.x + static_cast<float>(30.0 * random.normal()),
                        c.y + static_cast<float>(30.0 * random.normal()),
                        static_cast<float>(10.0 * random.normal())});
    }
  }
  return points;
}

}  // namespace streamgen
