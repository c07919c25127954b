// The public header block of a LAS file (versions 1.0 to 1.4, and 1.5 read
// as 1.4), parsed and checked before a single point is read, and the
// variable-length records' headers.
//
// The checks that make a file unreadable: the signature, the version, a
// header or record length shorter than the version or point format needs,
// an unknown point format, compression bits in the format byte, a scale
// that is zero or not finite, an offset that is not finite, points that
// would start inside the header. Fields of 1.3 and 1.4 are read only when
// both the version and the header size reach them.
#ifndef TRILACE_LAS_HEADER_H
#define TRILACE_LAS_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string>

struct LasHeader {
  // The bytes every version has; the 1.4 fields end at kHeaderBytes14.
  static constexpr size_t kHeaderBytes10 = 227;
  static constexpr size_t kHeaderBytes13 = 235;
  static constexpr size_t kHeaderBytes14 = 375;
  static constexpr size_t kVlrHeaderBytes = 54;
  static constexpr size_t kEvlrHeaderBytes = 60;

  unsigned version_major = 0;
  unsigned version_minor = 0;
  uint16_t global_encoding = 0;
  uint16_t header_size = 0;
  uint32_t point_offset = 0;
  uint32_t vlr_count = 0;
  unsigned point_format = 0;
  uint16_t record_length = 0;
  uint64_t point_count = 0;  // the legacy count, else the 64-bit one
  double scale[3] = {};
  double offset[3] = {};
  double min[3] = {};
  double max[3] = {};
  uint64_t evlr_start = 0;  // 1.4 and later: where the extended records start
  uint32_t evlr_count = 0;

  // Formats 6 to 10 keep the classification in a byte of its own.
  bool extended_format() const { return point_format >= 6; }
  // The bytes a record of the point format needs.
  static unsigned format_size(unsigned format);
};

// What parsing the header found: a fault that makes the file unreadable
// (error, the whole ERROR line without its line feed), or warnings to print.
struct LasHeaderVerdict {
  std::string error;
  std::string warnings;  // whole lines, each with its line feed
};

// Parses `bytes`, the first `size` bytes of the file (the whole header when
// the file has it). `size` below 227 is a header cut short.
LasHeaderVerdict parse_las_header(const unsigned char* bytes, size_t size, LasHeader& header);

// The header of a (extended) variable-length record.
struct LasRecordHeader {
  char user_id[17] = {};
  uint16_t record_id = 0;
  uint64_t length = 0;  // the bytes after the header
};

// From its 54 bytes, or an extended record's 60 (its length is 64-bit).
LasRecordHeader parse_record_header(const unsigned char* bytes, bool extended);

#endif
