// Reference for the streaming benchmark: reads the points of a float SPB
// stream into memory and builds their 2D Delaunay triangulation in core with
// CGAL (exact predicates, inexact constructions), inserting the whole range
// at once. Finalization events in the stream are skipped.
//
// Prints one line: "points N vertices V faces F read_s R triangulate_s T
// total_s S cpu_s C": wall-clock seconds of reading, of triangulating and of
// both, and the processor seconds of both. Nothing is written out.
//
// Built by bench/run_streaming.sh against the system's CGAL; not part of the
// product build.
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Triangulation = CGAL::Delaunay_triangulation_2<Kernel>;
using Point = Kernel::Point_2;

// Reads a stream with stdio, decoding the byte order it announces in its
// second byte. The body is read block by block, so the file never sits in
// memory as a whole and the peak memory is that of the points and the
// triangulation.
class SpbFile {
 public:
  explicit SpbFile(const char* path) : file_(fopen(path, "rb")) {
    if (!file_) throw std::runtime_error(std::string("cannot open ") + path);
  }
  ~SpbFile() { fclose(file_); }
  SpbFile(const SpbFile&) = delete;
  SpbFile& operator=(const SpbFile&) = delete;

  void set_little_endian(bool little) { little_ = little; }
  void skip(long n) {
    if (fseek(file_, n, SEEK_CUR) != 0) throw std::runtime_error("cannot skip in the header");
  }
  uint8_t u8() {
    unsigned char byte;
    if (fread(&byte, 1, 1, file_) != 1) throw std::runtime_error("file ends inside the header");
    return byte;
  }
  int32_t i32() {
    unsigned char bytes[4];
    if (fread(bytes, 1, 4, file_) != 4) throw std::runtime_error("file ends inside the header");
    return static_cast<int32_t>(decode_u32(bytes));
  }
  // Up to `size` bytes; returns how many were read.
  size_t read(unsigned char* buffer, size_t size) { return fread(buffer, 1, size, file_); }

  uint32_t decode_u32(const unsigned char* bytes) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value |= uint32_t{bytes[i]} << (8 * (little_ ? i : 3 - i));
    return value;
  }
  float decode_f32(const unsigned char* bytes) const {
    const uint32_t bits = decode_u32(bytes);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  FILE* file_;
  bool little_ = true;
};

std::vector<Point> read_spb_points(const char* path) {
  SpbFile in(path);
  if (in.u8() != 7) throw std::runtime_error("not an SPB stream");
  in.set_little_endian(in.u8() == 1);
  const unsigned flags = in.u8();
  if ((flags & 3u) != 0) throw std::runtime_error("only SP_FLOAT streams are supported");
  const int32_t comments = in.i32();
  for (int32_t c = 0; c < comments; c++) in.skip(in.i32());
  const int32_t npoints = in.i32();
  if (flags & 0x40u) in.skip(1 + 3 * 8);  // offset: ignored, as the points are relative to it
  if (in.u8() != 0) in.skip(6 * 4);       // float bounding box

  std::vector<Point> points;
  if (npoints > 0) points.reserve(static_cast<size_t>(npoints));
  constexpr size_t kSlot = 12;
  constexpr size_t kBlock = 4 + 32 * kSlot;
  unsigned char block[kBlock];
  for (;;) {
    const size_t got = in.read(block, kBlock);
    if (got < 4) break;
    uint32_t mask = in.decode_u32(block);
    const size_t slots = (got - 4) / kSlot;
    for (size_t s = 0; s < slots; s++, mask >>= 1) {
      if (mask & 1u) {
        const unsigned char* slot = block + 4 + s * kSlot;  // z plays no part in the plane
        points.emplace_back(in.decode_f32(slot), in.decode_f32(slot + 4));
      }
    }
    if (got < kBlock) break;
  }
  return points;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    fprintf(stderr, "usage: cgal_delaunay points.spb\n");
    return 2;
  }
  try {
    const std::clock_t cpu_start = std::clock();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Point> points = read_spb_points(argv[1]);
    const double read_s = seconds_since(start);

    const auto tri_start = std::chrono::steady_clock::now();
    Triangulation triangulation;
    triangulation.insert(points.begin(), points.end());
    const double tri_s = seconds_since(tri_start);
    const double cpu_s = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;

    printf("points %zu vertices %zu faces %zu read_s %.3f triangulate_s %.3f total_s %.3f cpu_s %.3f\n",
           points.size(), triangulation.number_of_vertices(), triangulation.number_of_faces(),
           read_s, tri_s, read_s + tri_s, cpu_s);
    fflush(stdout);
  } catch (const std::exception& e) {
    fprintf(stderr, "ERROR: %s\n", e.what());
    return 1;
  }
  return 0;
}
