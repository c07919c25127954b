// Decoding of fixed-width values stored in a given byte order, independent of
// the host's: every value is assembled from its bytes explicitly, so the same
// code reads little- and big-endian files on any machine.
#ifndef TRILACE_BYTEORDER_H
#define TRILACE_BYTEORDER_H

#include <cstdint>
#include <cstring>

inline uint32_t get_le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t get_be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline uint64_t get_le64(const unsigned char* p) {
  return static_cast<uint64_t>(get_le32(p)) | (static_cast<uint64_t>(get_le32(p + 4)) << 32);
}

inline uint64_t get_be64(const unsigned char* p) {
  return (static_cast<uint64_t>(get_be32(p)) << 32) | static_cast<uint64_t>(get_be32(p + 4));
}

// IEEE 754 values travel as their bit patterns.
inline float float_from_bits(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

inline double double_from_bits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

inline float get_le_float(const unsigned char* p) { return float_from_bits(get_le32(p)); }
inline float get_be_float(const unsigned char* p) { return float_from_bits(get_be32(p)); }
inline double get_le_double(const unsigned char* p) { return double_from_bits(get_le64(p)); }
inline double get_be_double(const unsigned char* p) { return double_from_bits(get_be64(p)); }

#endif
