#include "spreader_spb.h"

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "byteorder.h"

namespace {

constexpr int kFormatByte = 7;
constexpr int kLittleEndianByte = 1;
constexpr unsigned kOffsetFlag = 0x40;
// Far beyond any real header, small enough that a corrupt count or length
// cannot make us read or allocate without bound.
constexpr int32_t kMaxComments = 1000000;
constexpr int32_t kMaxCommentLength = 1 << 20;

bool corrupt_header(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

bool corrupt_header(const char* fmt, ...) {
  fputs("ERROR: corrupt SPB header: ", stderr);
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
  fputc('\n', stderr);
  return false;
}

bool read_field(FILE* file, unsigned char* bytes, size_t size, const char* field) {
  if (fread(bytes, 1, size, file) == size) return true;
  return corrupt_header("input ends inside the %s", field);
}

// Reads in bounded chunks, so memory grows only with bytes actually present
// even when the announced length is a lie.
bool read_text(FILE* file, int32_t length, std::string& text) {
  text.clear();
  char chunk[4096];
  for (size_t remaining = static_cast<size_t>(length); remaining > 0;) {
    const size_t want = remaining < sizeof chunk ? remaining : sizeof chunk;
    const size_t got = fread(chunk, 1, want, file);
    text.append(chunk, got);
    if (got != want) return corrupt_header("input ends inside a comment");
    remaining -= want;
  }
  return true;
}

SPdatatype datatype_from_flags(unsigned flags) {
  const unsigned bits = flags & 3u;
  if (bits == SP_DOUBLE) return SP_DOUBLE;
  if (bits != SP_FLOAT) fprintf(stderr, "WARNING: unknown SPdatatype %u ... assuming SP_FLOAT\n", bits);
  return SP_FLOAT;
}

SPfinalizemethod finalizemethod_from_flags(unsigned flags) {
  const unsigned method = (flags >> 2) & 15u;
  if (method == SP_CLARKSON_2D) fputs("INFO: point are finalized with SP_CLARKSON_2D\n", stderr);
  if (method == SP_CLARKSON_3D) fputs("INFO: point are finalized with SP_CLARKSON_3D\n", stderr);
  // Four bits can name methods the enumeration does not have; such a value
  // cannot be held by the field, and no part of the program can use it.
  if (method > SP_CLARKSON_3D) {
    fprintf(stderr, "WARNING: unknown SPfinalizemethod %u ... assuming SP_NONE\n", method);
    return SP_NONE;
  }
  return static_cast<SPfinalizemethod>(method);
}

}  // namespace

bool SPreader_spb::open(FILE* in) {
  if (in == nullptr) {
    fputs("ERROR: zero file pointer not supported by SPreader_spb\n", stderr);
    return false;
  }
  file = in;
  if (!read_format() || !read_header()) {
    file = nullptr;
    return false;
  }
  read_block();
  p_count = 0;
  return true;
}

bool SPreader_spb::read_format() {
  unsigned char bytes[2];
  if (!read_field(file, bytes, 1, "format byte")) return false;
  if (bytes[0] != kFormatByte) {
    fprintf(stderr, "ERROR: wrong reader (data is %d but reader is SPB %d)\n", bytes[0], kFormatByte);
    return false;
  }
  if (!read_field(file, bytes + 1, 1, "byte order")) return false;
  big_endian = (bytes[1] != kLittleEndianByte);
  return true;
}

// The count, then per comment its length and text; a vector grows only with
// comments actually present.
bool SPreader_spb::read_comments(std::vector<std::string>& texts) {
  unsigned char bytes[4];
  if (!read_field(file, bytes, 4, "comment count")) return false;
  const int32_t count = static_cast<int32_t>(get32(bytes, big_endian));
  if (count < 0 || count > kMaxComments) {
    return corrupt_header("comment count %d outside [0, %d]", count, kMaxComments);
  }
  for (int32_t i = 0; i < count; i++) {
    if (!read_field(file, bytes, 4, "comment length")) return false;
    const int32_t length = static_cast<int32_t>(get32(bytes, big_endian));
    if (length < 0 || length > kMaxCommentLength) {
      return corrupt_header("comment %d has length %d outside [0, %d]", i, length, kMaxCommentLength);
    }
    texts.emplace_back();
    if (!read_text(file, length, texts.back())) return false;
  }
  return true;
}

// Everything after the byte order. The fields are collected first and
// stored only once the whole header has been read and found sound.
bool SPreader_spb::read_header() {
  unsigned char bytes[2 * 3 * 8];
  if (!read_field(file, bytes, 1, "flags")) return false;
  const unsigned flags = bytes[0];
  const SPdatatype type = datatype_from_flags(flags);
  const SPfinalizemethod method = finalizemethod_from_flags(flags);
  const size_t coord_size = (type == SP_DOUBLE) ? 8 : 4;

  std::vector<std::string> texts;
  if (!read_comments(texts)) return false;

  if (!read_field(file, bytes, 4, "npoints")) return false;
  const int32_t announced = static_cast<int32_t>(get32(bytes, big_endian));
  if (announced < -1) return corrupt_header("npoints %d is negative", announced);

  double offset[3];
  const bool has_offset = (flags & kOffsetFlag) != 0;
  if (has_offset) {
    // One byte that carries nothing precedes the offset.
    if (!read_field(file, bytes, 1 + 3 * 8, "offset")) return false;
    for (int i = 0; i < 3; i++) offset[i] = get_double(bytes + 1 + 8 * i, big_endian);
  }

  if (!read_field(file, bytes, 1, "bounding box flag")) return false;
  const bool has_box = bytes[0] != 0;
  if (has_box && !read_field(file, bytes, 6 * coord_size, "bounding box")) return false;

  datatype = type;
  finalizemethod = method;
  comments.clear();
  ncomments = 0;
  for (const std::string& text : texts) add_comment(text.c_str());
  if (announced != -1) npoints = announced;
  if (has_offset) std::copy(offset, offset + 3, ensure_triple(offset_d));
  if (has_box) {
    for (int i = 0; i < 3; i++) {
      if (type == SP_DOUBLE) {
        ensure_triple(bb_min_d)[i] = get_double(bytes + 8 * i, big_endian);
        ensure_triple(bb_max_d)[i] = get_double(bytes + 24 + 8 * i, big_endian);
      } else {
        ensure_triple(bb_min_f)[i] = get_float(bytes + 4 * i, big_endian);
        ensure_triple(bb_max_f)[i] = get_float(bytes + 12 + 4 * i, big_endian);
      }
    }
  }
  slot_size = static_cast<int>(3 * coord_size);
  return true;
}

// A block is its mask and as many whole slots as the input still holds; at
// the end of the input that is none.
void SPreader_spb::read_block() {
  next_slot = 0;
  slot_count = 0;
  unsigned char mask_bytes[4];
  if (fread(mask_bytes, 1, 4, file) != 4) return;
  mask = get32(mask_bytes, big_endian);
  const size_t got = fread(block, 1, static_cast<size_t>(kSlotsPerBlock * slot_size), file);
  slot_count = static_cast<int>(got / static_cast<size_t>(slot_size));
}

int SPreader_spb::read_event() {
  if (next_slot >= slot_count) {
    reached_end(file);
    return 0;
  }
  const unsigned char* slot = block + next_slot * slot_size;
  int event;
  if (mask & 1u) {
    if (datatype == SP_DOUBLE) {
      for (int i = 0; i < 3; i++) point_d[i] = get_double(slot + 8 * i, big_endian);
    } else {
      for (int i = 0; i < 3; i++) point_f[i] = get_float(slot + 4 * i, big_endian);
    }
    p_count++;
    event = 1;
  } else {
    final_idx = static_cast<int32_t>(get32(slot, big_endian));
    event = 2;
  }
  if (++next_slot == slot_count) {
    read_block();
  } else {
    mask >>= 1;
  }
  return event;
}

void SPreader_spb::close(bool close_file) {
  finish_close(file, close_file);
  slot_count = 0;
  next_slot = 0;
}
