/*
 * Parses SMA, SMB, OFF and PLY mesh files into one Mesh shape: vertices, triangles, per-corner
 * finalization flags, header values, and a list of records in file order naming each vertex,
 * triangle and finalization. Every parser reports failure by throwing ParseError, which parse_mesh
 * turns into an error string. Text formats go through TextLines and LineFields, binary ones
 * through ByteCursor. check_stream then replays the records to check that each triangle references
 * only vertices already written and not yet finalized, and that the records account for everything
 * read.
 */
#include "meshreader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "byteorder.h"
#include "testutil.h"

namespace meshreader {

namespace {

// Parse failures unwind to parse_mesh, which turns them into its message.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw ParseError(what); }

// Fields of one text line, separated by blanks.
class LineFields {
 public:
  LineFields(const char* begin, const char* end, int line_number)
      : p_(begin), end_(end), line_(line_number) {}

  // Reads one blank-separated token as T; only spaces separate fields, and the whole token must
  // parse, so '12x' or an empty field fails with the line number.
  template <typename T>
  T next() {
    while (p_ < end_ && *p_ == ' ') p_++;
    const char* token_end = p_;
    while (token_end < end_ && *token_end != ' ') token_end++;
    T value{};
    const auto result = std::from_chars(p_, token_end, value);
    // Comparing ptr with token_end catches a token that from_chars parsed only in part.
    if (p_ == token_end || result.ec != std::errc() || result.ptr != token_end) {
      fail("line " + std::to_string(line_) + ": bad number '" + std::string(p_, token_end) + "'");
    }
    p_ = token_end;
    return value;
  }

  // A coordinate as float and as double, both rounded from the same text.
  void next_coordinate(float* f, double* d) {
    while (p_ < end_ && *p_ == ' ') p_++;
    const char* token_end = p_;
    while (token_end < end_ && *token_end != ' ') token_end++;
    // Both values are parsed from the text, so the float is rounded once from the decimal and not
    // from the double.
    const auto as_float = std::from_chars(p_, token_end, *f);
    const auto as_double = std::from_chars(p_, token_end, *d);
    if (p_ == token_end || as_float.ec != std::errc() || as_float.ptr != token_end ||
        as_double.ec != std::errc() || as_double.ptr != token_end) {
      fail("line " + std::to_string(line_) + ": bad coordinate '" + std::string(p_, token_end) + "'");
    }
    p_ = token_end;
  }

  // Trailing blanks are allowed (the rewritten count lines carry them).
  void expect_end() {
    while (p_ < end_ && *p_ == ' ') p_++;
    if (p_ != end_) fail("line " + std::to_string(line_) + ": unexpected text at its end");
  }

 private:
  const char* p_;
  const char* end_;
  int line_;
};

// Splits text into lines, each of which must end with a line feed.
class TextLines {
 public:
  explicit TextLines(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Yields the next line without its feed; returns false only once the text is used up, so empty
  // text gives no lines, and a last line without a feed fails.
  bool next(const char** begin, const char** end) {
    if (p_ == end_) return false;
    const char* feed = static_cast<const char*>(memchr(p_, '\n', static_cast<size_t>(end_ - p_)));
    if (feed == nullptr) fail("line " + std::to_string(number_ + 1) + ": no line feed at its end");
    *begin = p_;
    *end = feed;
    p_ = feed + 1;
    // After next(), number_ is the 1-based number of the line just returned.
    number_++;
    return true;
  }
  int number() const { return number_; }

 private:
  const char* p_;
  const char* end_;
  int number_ = 0;
};

bool starts_with(const char* begin, const char* end, const char* prefix) {
  const size_t n = strlen(prefix);
  // The length is compared first, so a short line is never read past its end.
  return static_cast<size_t>(end - begin) >= n && memcmp(begin, prefix, n) == 0;
}

void add_vertex(Mesh* mesh, const std::array<float, 3>& v) {
  // The record number is the vertex's index among the vertices read so far.
  mesh->records.push_back({StreamRecord::VERTEX, static_cast<int>(mesh->vertices.size())});
  mesh->vertices.push_back(v);
}

// A vertex of an indexed format, kept in float and in double.
void add_indexed_vertex(Mesh* mesh, const std::array<float, 3>& v, const std::array<double, 3>& d) {
  add_vertex(mesh, v);
  // Only indexed formats fill vertices_d, so it stays empty for SMA and SMB.
  mesh->vertices_d.push_back(d);
}

void add_triangle(Mesh* mesh, const std::array<int, 3>& t, const std::array<bool, 3>& final) {
  mesh->records.push_back({StreamRecord::TRIANGLE, static_cast<int>(mesh->triangles.size())});
  mesh->triangles.push_back(t);
  mesh->corner_final.push_back(final);
}

// A streaming reference: positive is 1-based, negative is relative to the
// vertices read so far and finalizes the vertex; 0 names nothing.
int resolve_reference(const Mesh& mesh, int reference, bool* finalized, const std::string& where) {
  if (reference == 0) fail(where + ": vertex reference 0");
  *finalized = reference < 0;
  // With five vertices read, 3 gives index 2 and -1 gives 4, the latest vertex. The result is not
  // range-checked here; check_stream reports indices outside the written vertices.
  return reference > 0 ? reference - 1 : static_cast<int>(mesh.vertices.size()) + reference;
}

void add_referenced_triangle(Mesh* mesh, const int32_t* references, const std::string& where) {
  std::array<int, 3> t;
  std::array<bool, 3> final;
  // Each corner carries its own finalization flag, taken from the sign of its reference.
  for (int i = 0; i < 3; i++) t[i] = resolve_reference(*mesh, references[i], &final[i], where);
  add_triangle(mesh, t, final);
}

template <typename T, size_t N>
void read_fields(LineFields& fields, T (&out)[N]) {
  // T is the array's element type, so each field is parsed as that type.
  for (T& value : out) value = fields.template next<T>();
}

// Header lines come first, all beginning with "# "; a "# " line that is not
// one of the keyword lines is a comment.
bool parse_sma_header_line(const char* begin, const char* end, int line_number, Mesh* mesh,
                           bool* seen_min, bool* seen_max) {
  if (!starts_with(begin, end, "# ")) return false;
  // Each keyword prefix, trailing blank included, is nine characters long, so one skip suits them
  // all.
  const size_t kKeywordLength = 9;  // "# nverts " and its kin
  auto fields = [&] { return LineFields(begin + kKeywordLength, end, line_number); };
  if (starts_with(begin, end, "# nverts ")) {
    LineFields f = fields();
    mesh->nverts = f.next<int>();
    f.expect_end();
  } else if (starts_with(begin, end, "# nfaces ")) {
    LineFields f = fields();
    mesh->nfaces = f.next<int>();
    f.expect_end();
  } else if (starts_with(begin, end, "# bb_min ")) {
    LineFields f = fields();
    read_fields(f, mesh->bb_min);
    f.expect_end();
    *seen_min = true;
  } else if (starts_with(begin, end, "# bb_max ")) {
    LineFields f = fields();
    read_fields(f, mesh->bb_max);
    f.expect_end();
    *seen_max = true;
  } else if (starts_with(begin, end, "# offset ")) {
    LineFields f = fields();
    read_fields(f, mesh->offset);
    f.expect_end();
    mesh->has_offset = true;
  } else {
    // The comment is kept without its leading '# '.
    mesh->comments.emplace_back(begin + 2, end);
  }
  return true;
}

void parse_sma_body_line(const char* begin, const char* end, int line_number, Mesh* mesh) {
  const std::string where = "line " + std::to_string(line_number);
  // The kind letter must be followed by a blank; a one-character line, or a '#' line after the
  // header, ends up here and fails.
  if (end - begin < 2 || begin[1] != ' ') fail(where + ": not a vertex, triangle or finalization line");
  LineFields fields(begin + 2, end, line_number);
  switch (begin[0]) {
    case 'v': {
      float v[3];
      read_fields(fields, v);
      fields.expect_end();
      add_vertex(mesh, {v[0], v[1], v[2]});
      break;
    }
    case 'f': {
      int32_t references[3];
      read_fields(fields, references);
      fields.expect_end();
      add_referenced_triangle(mesh, references, where);
      break;
    }
    case 'x': {
      const int32_t reference = fields.next<int32_t>();
      fields.expect_end();
      bool relative;
      mesh->records.push_back(
          {StreamRecord::FINALIZED, resolve_reference(*mesh, reference, &relative, where)});
      break;
    }
    default:
      fail(where + ": not a vertex, triangle or finalization line");
  }
}

void parse_sma(const std::string& text, Mesh* mesh) {
  TextLines lines(text);
  const char* begin;
  const char* end;
  bool seen_min = false;
  bool seen_max = false;
  while (lines.next(&begin, &end)) {
    // Header lines are recognised only until the first record; after that, every line goes to the
    // body parser.
    const bool in_header = mesh->records.empty();
    if (in_header && parse_sma_header_line(begin, end, lines.number(), mesh, &seen_min, &seen_max)) {
      continue;
    }
    parse_sma_body_line(begin, end, lines.number(), mesh);
  }
  // A box counts as present only when both its corners were given.
  mesh->has_bb = seen_min && seen_max;
}

// Bounds-checked reading of the bytes of a binary file.
class ByteCursor {
 public:
  explicit ByteCursor(const std::string& bytes)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}

  const unsigned char* take(size_t n, const char* what) {
    // The size is checked before advancing, so a truncated file fails with the name of the field
    // it ended in, and nothing past end_ is read.
    if (remaining() < n) fail(std::string("file ends inside ") + what);
    const unsigned char* start = p_;
    p_ += n;
    return start;
  }
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  unsigned char byte(const char* what) { return *take(1, what); }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
};

// Decodes in the byte order the file announces.
struct SmbDecoder {
  bool big_endian;
  uint32_t u32(const unsigned char* p) const { return big_endian ? get_be32(p) : get_le32(p); }
  // The signed value is the same 32 bits reinterpreted.
  int32_t i32(const unsigned char* p) const { return static_cast<int32_t>(u32(p)); }
  float f32(const unsigned char* p) const { return float_from_bits(u32(p)); }
  double f64(const unsigned char* p) const {
    return big_endian ? get_be_double(p) : get_le_double(p);
  }
};

bool flag_byte(ByteCursor& in, const char* what) {
  const unsigned char flag = in.byte(what);
  // A flag byte other than 0 or 1 is rejected and not read as true.
  if (flag > 1) fail(std::string("bad ") + what + " " + std::to_string(flag));
  return flag == 1;
}

// Layout: offset flag and three doubles, a zero byte, length-prefixed comments, the vertex and
// face counts, then a box flag with min and max as three floats each.
void parse_smb_header(ByteCursor& in, const SmbDecoder& d, Mesh* mesh) {
  if (flag_byte(in, "offset flag")) {
    const unsigned char* p = in.take(24, "offset");
    for (int i = 0; i < 3; i++) mesh->offset[i] = d.f64(p + 8 * i);
    mesh->has_offset = true;
  }
  if (in.byte("header") != 0) fail("byte after the offset is not 0");
  const int32_t ncomments = d.i32(in.take(4, "comment count"));
  if (ncomments < 0) fail("negative comment count");
  for (int32_t c = 0; c < ncomments; c++) {
    const int32_t length = d.i32(in.take(4, "comment length"));
    if (length < 0) fail("negative comment length");
    const unsigned char* text = in.take(static_cast<size_t>(length), "comment");
    mesh->comments.emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  }
  const unsigned char* counts = in.take(8, "counts");
  // The counts are stored as read; whether they match the records is left to check_stream.
  mesh->nverts = d.i32(counts);
  mesh->nfaces = d.i32(counts + 4);
  if (flag_byte(in, "bounding box flag")) {
    const unsigned char* p = in.take(24, "bounding box");
    for (int i = 0; i < 3; i++) {
      mesh->bb_min[i] = d.f32(p + 4 * i);
      mesh->bb_max[i] = d.f32(p + 12 + 4 * i);
    }
    mesh->has_bb = true;
  }
}

// Full blocks hold 32 records; the last block, which every file ends with,
// holds what is left (0 to 31 records), so its size follows from the bytes
// that remain after its type word.
void parse_smb_body(ByteCursor& in, const SmbDecoder& d, Mesh* mesh) {
  const size_t kRecord = 12;
  const size_t kFullBlock = 32 * kRecord;
  // Each block is a type word followed by its records; bit r of the word set makes record r a
  // vertex, clear makes it a triangle.
  for (;;) {
    const uint32_t type_word = d.u32(in.take(4, "a block's type word"));
    const size_t left = in.remaining();
    // Fewer bytes than a full block after a type word mark the last block. Exactly a full block's
    // worth would be a full block with nothing after it, so the last block would be absent.
    const bool last = left < kFullBlock;
    if (last && left % kRecord != 0) fail("last block is not a whole number of records");
    if (!last && left == kFullBlock) fail("file ends without its last block");
    // For example, 36 bytes left after the type word give a last block of three records, whose
    // type word may use only bits 0 to 2; 40 bytes fail. A last block with no records needs a zero
    // type word.
    const int records = last ? static_cast<int>(left / kRecord) : 32;
    // The records < 32 guard keeps the shift below the word's 32-bit width, which a full block
    // would reach.
    if (records < 32 && (type_word >> records) != 0) fail("type word marks records beyond its block");
    for (int r = 0; r < records; r++) {
      const unsigned char* p = in.take(kRecord, "record");
      if ((type_word >> r) & 1u) {
        add_vertex(mesh, {d.f32(p), d.f32(p + 4), d.f32(p + 8)});
      } else {
        const int32_t references[3] = {d.i32(p), d.i32(p + 4), d.i32(p + 8)};
        // The message locates the triangle by its position in the record stream.
        add_referenced_triangle(mesh, references,
                                "record " + std::to_string(mesh->records.size()));
      }
    }
    if (last) return;
  }
}

void parse_smb(const std::string& bytes, Mesh* mesh) {
  ByteCursor in(bytes);
  // Two leading bytes: a zero, then the byte order, 0 for little-endian and 1 for big-endian.
  if (in.byte("leading byte") != 0) fail("leading byte is not 0");
  const unsigned char endianness = in.byte("endianness byte");
  if (endianness > 1) fail("bad endianness byte " + std::to_string(endianness));
  const SmbDecoder decoder{endianness == 1};
  parse_smb_header(in, decoder, mesh);
  parse_smb_body(in, decoder, mesh);
}

// nverts vertex lines, then nfaces "3 a b c" lines.
void read_text_body(TextLines& lines, Mesh* mesh) {
  const char* begin;
  const char* end;
  // Exactly nverts vertex lines are required; a missing one fails with its 0-based number.
  for (int i = 0; i < mesh->nverts; i++) {
    if (!lines.next(&begin, &end)) fail("file ends before vertex " + std::to_string(i));
    LineFields fields(begin, end, lines.number());
    std::array<float, 3> v;
    std::array<double, 3> d;
    for (int k = 0; k < 3; k++) fields.next_coordinate(&v[k], &d[k]);
    fields.expect_end();
    add_indexed_vertex(mesh, v, d);
  }
  for (int i = 0; i < mesh->nfaces; i++) {
    if (!lines.next(&begin, &end)) fail("file ends before face " + std::to_string(i));
    LineFields fields(begin, end, lines.number());
    // The first field of a face line is its corner count, which must be 3.
    if (fields.next<int>() != 3) fail("line " + std::to_string(lines.number()) + ": not a triangle");
    int t[3];
    read_fields(fields, t);
    fields.expect_end();
    // Indexed formats carry no finalization, so every corner stays live.
    add_triangle(mesh, {t[0], t[1], t[2]}, {false, false, false});
  }
}

void parse_off(const std::string& text, Mesh* mesh) {
  TextLines lines(text);
  const char* begin;
  const char* end;
  // The first line must be exactly OFF, with no trailing blank.
  if (!lines.next(&begin, &end) || std::string(begin, end) != "OFF") fail("no OFF line");
  if (!lines.next(&begin, &end)) fail("no counts line");
  LineFields counts(begin, end, lines.number());
  mesh->nverts = counts.next<int>();
  mesh->nfaces = counts.next<int>();
  if (counts.next<int>() != 0) fail("edge count is not 0");
  counts.expect_end();
  // Negative counts are rejected only after the whole counts line has parsed.
  if (mesh->nverts < 0 || mesh->nfaces < 0) fail("negative count");
  read_text_body(lines, mesh);
  // Any further line, even an empty one, fails.
  if (lines.next(&begin, &end)) fail("text after the last face");
}

// The header of a PLY file as the tool writes it; returns whether the body
// is binary and sets `double_coordinates`.
bool parse_ply_header(TextLines& lines, Mesh* mesh, bool* double_coordinates) {
  const char* begin;
  const char* end;
  // line() advances and leaves begin and end on the line it read, which count() then inspects.
  const auto line = [&]() {
    if (!lines.next(&begin, &end)) fail("file ends inside the header");
    return std::string(begin, end);
  };
  // count() checks the line already read and reads no new one, so a line() call must come just
  // before it.
  const auto count = [&](const char* keyword) {
    if (!starts_with(begin, end, keyword)) fail("no '" + std::string(keyword) + "' line");
    LineFields fields(begin + strlen(keyword), end, lines.number());
    const int n = fields.next<int>();
    fields.expect_end();
    if (n < 0) fail("negative count");
    return n;
  };
  if (line() != "ply") fail("no ply line");
  const std::string format = line();
  if (format != "format ascii 1.0" && format != "format binary_little_endian 1.0") {
    fail("unknown format line '" + format + "'");
  }
  while (line().rfind("comment ", 0) == 0) mesh->comments.emplace_back(begin + 8, end);
  // The comment loop stopped on the first non-comment line, and count() requires that line to be
  // the vertex element.
  mesh->nverts = count("element vertex ");
  std::string type;
  for (const char* axis : {"x", "y", "z"}) {
    const std::string property = line();
    // The first property fixes the type prefix: for 'property float x' the blank found from index
    // 9 ends it, giving 'property float '; the y and z lines must use the same prefix.
    if (type.empty()) type = property.substr(0, property.find(' ', 9) + 1);
    if (property != type + axis || (type != "property float " && type != "property double ")) {
      fail("unexpected vertex property '" + property + "'");
    }
  }
  *double_coordinates = type == "property double ";
  // The line after the z property is read and not checked.
  line();
  mesh->nfaces = count("element face ");
  if (line() != "property list uchar int vertex_indices") fail("unexpected face property");
  if (line() != "end_header") fail("no end_header");
  // The check above leaves only two format lines, so anything but ascii is the little-endian
  // binary one.
  return format != "format ascii 1.0";
}

void parse_ply_binary_body(ByteCursor& in, bool double_coordinates, Mesh* mesh) {
  for (int i = 0; i < mesh->nverts; i++) {
    std::array<float, 3> v;
    std::array<double, 3> d;
    // Double coordinates take 24 bytes per vertex, float ones 12.
    const unsigned char* p = in.take(double_coordinates ? 24 : 12, "a vertex");
    for (int k = 0; k < 3; k++) {
      // With float coordinates the double copy is the float widened; with double coordinates the
      // float is rounded from the double.
      d[k] = double_coordinates ? get_le_double(p + 8 * k) : get_le_float(p + 4 * k);
      v[k] = double_coordinates ? static_cast<float>(d[k]) : get_le_float(p + 4 * k);
    }
    add_indexed_vertex(mesh, v, d);
  }
  for (int i = 0; i < mesh->nfaces; i++) {
    // Each face is a one-byte corner count and three little-endian int32 indices, 13 bytes in all.
    const unsigned char* p = in.take(13, "a face");
    if (p[0] != 3) fail("face " + std::to_string(i) + " is not a triangle");
    add_triangle(mesh,
                 {static_cast<int32_t>(get_le32(p + 1)), static_cast<int32_t>(get_le32(p + 5)),
                  static_cast<int32_t>(get_le32(p + 9))},
                 {false, false, false});
  }
  // The body must end exactly after the last face.
  if (in.remaining() != 0) fail("bytes after the last face");
}

void parse_ply(const std::string& bytes, Mesh* mesh) {
  // The header ends at the first 'end_header' with its feed, eleven characters, and that line
  // stays in the header text so TextLines can read it; the body starts right after it.
  const size_t header_end = bytes.find("end_header\n");
  if (header_end == std::string::npos) fail("no end_header");
  const std::string header = bytes.substr(0, header_end + 11);
  const std::string body = bytes.substr(header_end + 11);
  TextLines header_lines(header);
  bool double_coordinates = false;
  if (parse_ply_header(header_lines, mesh, &double_coordinates)) {
    ByteCursor in(body);
    parse_ply_binary_body(in, double_coordinates, mesh);
    return;
  }
  TextLines lines(body);
  read_text_body(lines, mesh);
  const char* begin;
  const char* end;
  if (lines.next(&begin, &end)) fail("text after the last face");
}

}  // namespace

// Clears the mesh first. On failure the mesh keeps whatever was parsed before the error, and error
// is set only then; only ParseError is caught.
bool parse_mesh(const std::string& bytes, MeshFormat format, Mesh* mesh, std::string* error) {
  *mesh = Mesh();
  try {
    switch (format) {
      case MeshFormat::SMA: parse_sma(bytes, mesh); break;
      case MeshFormat::SMB: parse_smb(bytes, mesh); break;
      case MeshFormat::OFF: parse_off(bytes, mesh); break;
      case MeshFormat::PLY: parse_ply(bytes, mesh); break;
    }
  } catch (const ParseError& e) {
    *error = e.what();
    return false;
  }
  return true;
}

bool read_mesh_file(const std::string& path, MeshFormat format, Mesh* mesh, std::string* error) {
  // A missing file is reported with its path instead of being handed to the parser.
  if (!testutil::file_exists(path)) {
    *error = "cannot open " + path;
    return false;
  }
  return parse_mesh(testutil::read_file(path), format, mesh, error);
}

// Replays the records in order, tracking each written vertex as live or finalized, and returns the
// first problem as text, or an empty string when none is found.
std::string check_stream(const Mesh& mesh, const StreamCheck& check) {
  enum State : char { LIVE, FINALIZED };
  std::vector<State> state;  // one per vertex written so far
  size_t triangles = 0;
  // Marks vertex v finalized, or says why it cannot be referenced.
  auto use = [&](int v) -> std::string {
    // The lambda only checks; callers set FINALIZED after it succeeds. Any index outside the
    // vertices written so far fails, so forward references are caught.
    if (v < 0 || static_cast<size_t>(v) >= state.size()) {
      return "references vertex " + std::to_string(v) + " that is not written";
    }
    if (state[v] == FINALIZED) return "references vertex " + std::to_string(v) + " after its finalization";
    return std::string();
  };
  for (size_t k = 0; k < mesh.records.size(); k++) {
    const StreamRecord& record = mesh.records[k];
    const std::string where = "record " + std::to_string(k) + ": ";
    std::string problem;
    switch (record.kind) {
      case StreamRecord::VERTEX:
        // Vertex records must be numbered 0, 1, 2 and so on, in order, and cannot outnumber the
        // vertices read.
        if (record.number != static_cast<int>(state.size()) || state.size() >= mesh.vertices.size()) {
          return where + "vertex numbered " + std::to_string(record.number) + ", expected " +
                 std::to_string(state.size());
        }
        state.push_back(LIVE);
        break;
      case StreamRecord::TRIANGLE: {
        if (record.number != static_cast<int>(triangles) || triangles >= mesh.triangles.size()) {
          return where + "triangle numbered " + std::to_string(record.number) + ", expected " +
                 std::to_string(triangles);
        }
        const std::array<int, 3>& t = mesh.triangles[triangles];
        for (int i = 0; i < 3 && problem.empty(); i++) problem = use(t[i]);
        // Repeated corners are checked only after all three references have passed.
        if (problem.empty() && (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])) {
          problem = "triangle repeats a corner";
        }
        if (!problem.empty()) return where + problem;
        const std::array<bool, 3>& final = mesh.corner_final[triangles];
        // Corners are finalized only after the whole triangle passed, so a triangle may use the
        // vertex it finalizes, and only later references fail.
        for (int i = 0; i < 3; i++) {
          if (final[i]) state[t[i]] = FINALIZED;
        }
        triangles++;
        break;
      }
      case StreamRecord::FINALIZED:
        problem = use(record.number);
        if (!problem.empty()) return where + "finalization " + problem;
        // A second finalization of the same vertex fails in use().
        state[record.number] = FINALIZED;
        break;
    }
  }
  // Catches vertices or triangles that no record names, and finalization flags that do not pair
  // one to one with the triangles.
  if (state.size() != mesh.vertices.size() || triangles != mesh.triangles.size() ||
      mesh.corner_final.size() != mesh.triangles.size()) {
    return "records do not cover the vertices and triangles";
  }
  // Finalization of every vertex and matching header counts are required only when the StreamCheck
  // asks for them.
  if (check.require_all_finalized) {
    for (size_t v = 0; v < state.size(); v++) {
      if (state[v] != FINALIZED) return "vertex " + std::to_string(v) + " is never finalized";
    }
  }
  if (check.require_header_counts &&
      (mesh.nverts != static_cast<int>(mesh.vertices.size()) ||
       mesh.nfaces != static_cast<int>(mesh.triangles.size()))) {
    return "header counts " + std::to_string(mesh.nverts) + " " + std::to_string(mesh.nfaces) +
           " differ from the records read";
  }
  return std::string();
}

}  // namespace meshreader
