// Reads SMA, SMB, OFF and PLY mesh files back into memory for tests, keeping the
// order of the stream, and checks the streaming-mesh invariants of what was
// read. Malformed input is refused with a message, never a crash.
#ifndef TRILACE_TEST_MESHREADER_H
#define TRILACE_TEST_MESHREADER_H

#include <array>
#include <string>
#include <vector>

namespace meshreader {

// PLY: the layout the tool writes (ASCII or binary little-endian, float or
// double x y z, a uchar-int face list), count lines with trailing blanks.
enum class MeshFormat { SMA, SMB, OFF, PLY };

// One record in file order. `number` is the vertex's number for VERTEX and
// FINALIZED (zero-based) and the triangle's number for TRIANGLE.
struct StreamRecord {
  enum Kind { VERTEX, TRIANGLE, FINALIZED };
  Kind kind;
  int number;
};

struct Mesh {
  // Header; counts are -1 when the file does not give them (or gives -1).
  int nverts = -1;
  int nfaces = -1;
  bool has_offset = false;
  double offset[3] = {0, 0, 0};
  bool has_bb = false;  // both corners given
  float bb_min[3] = {0, 0, 0};
  float bb_max[3] = {0, 0, 0};
  std::vector<std::string> comments;

  std::vector<std::array<float, 3>> vertices;
  // OFF and PLY: the coordinates as written, in double (true coordinates
  // when the writer added an offset; then `vertices` holds them rounded).
  std::vector<std::array<double, 3>> vertices_d;
  // Zero-based corner numbers with relative references already resolved; a
  // reference outside the written vertices is kept as it resolves (possibly
  // negative) for check_stream to report.
  std::vector<std::array<int, 3>> triangles;
  std::vector<std::array<bool, 3>> corner_final;  // per triangle: corner finalized by it
  std::vector<StreamRecord> records;
};

// Parses `bytes` as a mesh of `format` into *mesh. Returns false with a
// message in *error when the bytes are not a well-formed file.
bool parse_mesh(const std::string& bytes, MeshFormat format, Mesh* mesh, std::string* error);

// parse_mesh on the contents of a file.
bool read_mesh_file(const std::string& path, MeshFormat format, Mesh* mesh, std::string* error);

struct StreamCheck {
  bool require_all_finalized = false;  // every vertex finalized by the end
  bool require_header_counts = false;  // header counts equal the records read
};

// Checks the streaming-mesh invariants: vertices and triangles numbered
// consecutively from 0 in stream order; every reference names a vertex
// already written and not yet finalized; the three corners of a triangle
// differ; a vertex is finalized at most once and never referenced after.
// Returns an empty string when all hold, otherwise what broke first, where.
std::string check_stream(const Mesh& mesh, const StreamCheck& check = StreamCheck());

}  // namespace meshreader

#endif
