/*
 * Parses the LAS public header and the variable-length record headers from fixed little-endian
 * offsets. parse_las_header reads the fields common to all versions once the signature and base
 * size are confirmed. It then runs its checks in order and returns at the first error. The 1.4
 * fields are read last, after both the bytes read and the declared header size are known to reach
 * them. Messages are built with line, and warnings accumulate in the verdict alongside any error.
 */
#include "las_header.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "byteorder.h"

namespace {

// Record sizes indexed by point format. format_size gives 0 beyond the table, which the parser
// reports as an unknown format.
constexpr unsigned kFormatSizes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
constexpr unsigned kFormats = sizeof kFormatSizes / sizeof kFormatSizes[0];
// Compressors mark the format byte with bit 7 (some with bit 6).
constexpr unsigned kCompressionBits = 0xC0;

std::string line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* fmt, ...) {
  // vsnprintf cuts a longer message to 255 characters.
  char text[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// The bytes the header of version 1.minor needs; 1.5 is read as 1.4.
size_t header_bytes_of(unsigned minor) {
  // Versions 1.4 and 1.5 need the 1.4 size, and versions 1.0 to 1.2 share the base size.
  if (minor >= 4) return LasHeader::kHeaderBytes14;
  if (minor == 3) return LasHeader::kHeaderBytes13;
  return LasHeader::kHeaderBytes10;
}

void read_triple(const unsigned char* p, size_t stride, double* out) {
  // Scale and offset are three adjacent doubles (stride 8). Max and min alternate per axis, max x
  // then min x and so on, so each is read with stride 16 from its own start.
  for (int i = 0; i < 3; i++) out[i] = get_le_double(p + stride * i);
}

std::string check_frame(const LasHeader& h) {
  for (int i = 0; i < 3; i++) {
    // Coordinates are the stored integers times the scale plus the offset. A zero scale would
    // collapse every point onto the offset.
    if (!std::isfinite(h.scale[i]) || h.scale[i] == 0.0) {
      return line("ERROR: the LAS scale factor %g of %c is not a finite number other than 0",
                  h.scale[i], "xyz"[i]);
    }
    if (!std::isfinite(h.offset[i])) {
      return line("ERROR: the LAS offset %g of %c is not a finite number", h.offset[i], "xyz"[i]);
    }
  }
  return "";
}

}  // namespace

unsigned LasHeader::format_size(unsigned format) {
  return format < kFormats ? kFormatSizes[format] : 0;
}

LasHeaderVerdict parse_las_header(const unsigned char* b, size_t size, LasHeader& h) {
  LasHeaderVerdict verdict;
  // The signature is checked before the size, so a short file that is not LAS is reported as not
  // LAS.
  if (size < 4 || memcmp(b, "LASF", 4) != 0) {
    verdict.error = "ERROR: not a LAS file: it does not start with 'LASF'";
    return verdict;
  }
  if (size < LasHeader::kHeaderBytes10) {
    verdict.error = line("ERROR: the LAS header is cut short after %zu bytes", size);
    return verdict;
  }
  h.global_encoding = get_le16(b + 6);
  h.version_major = b[24];
  h.version_minor = b[25];
  h.header_size = get_le16(b + 94);
  h.point_offset = get_le32(b + 96);
  h.vlr_count = get_le32(b + 100);
  const unsigned format_byte = b[104];
  // The stored format has the compression bits cleared. The raw byte is kept so the check below
  // can still see them.
  h.point_format = format_byte & ~kCompressionBits;
  h.record_length = get_le16(b + 105);
  h.point_count = get_le32(b + 107);
  read_triple(b + 131, 8, h.scale);
  read_triple(b + 155, 8, h.offset);
  read_triple(b + 179, 16, h.max);
  read_triple(b + 187, 16, h.min);

  // A 1.5 file passes here and gets a warning once its size checks pass.
  if (h.version_major != 1 || h.version_minor > 5) {
    verdict.error = line("ERROR: LAS version %u.%u is not read (1.0 to 1.4 are)", h.version_major,
                         h.version_minor);
    return verdict;
  }
  if ((format_byte & kCompressionBits) != 0) {
    verdict.error =
        "ERROR: compressed LAS (LAZ) is not read: decompress the file to LAS first";
    return verdict;
  }
  const size_t needed = header_bytes_of(h.version_minor);
  // The declared size must reach the version's fields, and the bytes actually read must reach them
  // too.
  if (h.header_size < needed) {
    verdict.error = line("ERROR: the LAS header size %u is smaller than the %zu bytes of version 1.%u",
                         h.header_size, needed, h.version_minor);
    return verdict;
  }
  if (size < needed) {
    verdict.error = line("ERROR: the LAS header is cut short after %zu bytes", size);
    return verdict;
  }
  if (h.version_minor == 5) {
    verdict.warnings += "WARNING: LAS version 1.5 is read as 1.4\n";
  }
  const unsigned format_size = LasHeader::format_size(h.point_format);
  if (format_size == 0) {
    verdict.error = line("ERROR: unknown LAS point data record format %u", h.point_format);
    return verdict;
  }
  if (h.record_length < format_size) {
    verdict.error = line("ERROR: the LAS point record length %u is shorter than the %u bytes of "
                         "point format %u",
                         h.record_length, format_size, h.point_format);
    return verdict;
  }
  if (h.point_offset < h.header_size) {
    verdict.error = line("ERROR: the LAS points start at byte %u, inside the %u bytes of the header",
                         h.point_offset, h.header_size);
    return verdict;
  }
  verdict.error = check_frame(h);
  if (!verdict.error.empty()) return verdict;

  // The legacy count wins when it is non-zero. For example, a legacy count of 0 and a 64-bit count
  // of 5000000000 give 5000000000. A legacy count of 10 and a 64-bit count of 12 give 10, plus a
  // warning.
  if (h.version_minor >= 4) {
    h.evlr_start = get_le64(b + 235);
    h.evlr_count = get_le32(b + 243);
    const uint64_t count = get_le64(b + 247);
    if (h.point_count == 0) {
      h.point_count = count;
    } else if (count != h.point_count) {
      verdict.warnings += line("WARNING: the LAS header counts %llu points in its legacy field "
                               "and %llu in the other; reading %llu\n",
                               static_cast<unsigned long long>(h.point_count),
                               static_cast<unsigned long long>(count),
                               static_cast<unsigned long long>(h.point_count));
    }
  }
  return verdict;
}

LasRecordHeader parse_record_header(const unsigned char* b, bool extended) {
  LasRecordHeader record;
  // The ID takes 16 bytes into a 17-byte array whose last byte stays zero, so it is always
  // terminated.
  memcpy(record.user_id, b + 2, 16);
  record.record_id = get_le16(b + 18);
  // The length is 16-bit in a record of the header's list and 64-bit in an extended one.
  record.length = extended ? get_le64(b + 20) : get_le16(b + 20);
  return record;
}
