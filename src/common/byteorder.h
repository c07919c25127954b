// Decoding and encoding of fixed-width values in a stated byte order,
// independent of the host's: binary formats define their byte order, and
// every multi-byte value goes through these functions.
#ifndef TRILACE_BYTEORDER_H
#define TRILACE_BYTEORDER_H

#include <cstdint>
#include <cstring>

// Whether values in memory are little-endian, so that a file of them in
// that order can be read without decoding.
inline bool host_is_little_endian() {
  // Stores 1 in two bytes and looks at the lower-addressed byte, which holds the 1 only when the
  // low byte comes first in memory.
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Byte p[0] is the least significant: the bytes 0x34 0x12 give 0x1234. The operands promote to
// int, and the cast keeps the low 16 bits.
inline uint16_t get_le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint16_t get_be16(const unsigned char* p) {
  return static_cast<uint16_t>(p[1] | p[0] << 8);
}

// Each byte is widened to uint32_t before its shift, so p[3] << 24 with its top bit set is not
// shifted into the sign bit of an int.
inline uint32_t get_le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t get_be32(const unsigned char* p) {
  return uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
}

// A 64-bit value is two 32-bit words in the same order, so the first four bytes are the low word.
inline uint64_t get_le64(const unsigned char* p) {
  return uint64_t{get_le32(p)} | uint64_t{get_le32(p + 4)} << 32;
}

// Big-endian puts the high word first, so bytes 0..3 supply bits 32..63.
inline uint64_t get_be64(const unsigned char* p) {
  return uint64_t{get_be32(p + 4)} | uint64_t{get_be32(p)} << 32;
}

// memcpy gives the bits the host's float encoding without reading the integer through a float
// pointer.
inline float float_from_bits(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

inline double double_from_bits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

inline float get_le_float(const unsigned char* p) { return float_from_bits(get_le32(p)); }
inline float get_be_float(const unsigned char* p) { return float_from_bits(get_be32(p)); }
inline double get_le_double(const unsigned char* p) { return double_from_bits(get_le64(p)); }
inline double get_be_double(const unsigned char* p) { return double_from_bits(get_be64(p)); }

// The unsigned value converts to int32_t, so the bytes FF FF FF FF read as -1.
inline int32_t get_le_int32(const unsigned char* p) { return static_cast<int32_t>(get_le32(p)); }

// The same, with the order chosen at run time.
inline uint16_t get16(const unsigned char* p, bool big_endian) {
  return big_endian ? get_be16(p) : get_le16(p);
}
inline uint32_t get32(const unsigned char* p, bool big_endian) {
  return big_endian ? get_be32(p) : get_le32(p);
}
inline float get_float(const unsigned char* p, bool big_endian) {
  return float_from_bits(get32(p, big_endian));
}
// There is no run-time 64-bit integer getter, so the byte order for doubles is chosen here
// directly.
inline double get_double(const unsigned char* p, bool big_endian) {
  return double_from_bits(big_endian ? get_be64(p) : get_le64(p));
}

// Mirrors get_le32: calling get_le32 on the bytes written here gives back v.
inline void put_le32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void put_be32(unsigned char* p, uint32_t v) {
  p[3] = static_cast<unsigned char>(v);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[0] = static_cast<unsigned char>(v >> 24);
}

// A negative value is stored as its two's-complement bits, which get_le_int32 turns back into the
// same number.
inline void put_le_int32(unsigned char* p, int32_t v) { put_le32(p, static_cast<uint32_t>(v)); }

inline void put_le64(unsigned char* p, uint64_t v) {
  put_le32(p, static_cast<uint32_t>(v));
  put_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// High word first: bytes 0..3 take bits 32..63, which is the layout get_be64 reads.
inline void put_be64(unsigned char* p, uint64_t v) {
  put_be32(p, static_cast<uint32_t>(v >> 32));
  put_be32(p + 4, static_cast<uint32_t>(v));
}

// The inverse of float_from_bits: the float's bits as an integer, which the put_ functions lay out
// in byte order.
inline uint32_t bits_of(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

inline uint64_t bits_of(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

inline void put_le_float(unsigned char* p, float v) { put_le32(p, bits_of(v)); }
inline void put_be_float(unsigned char* p, float v) { put_be32(p, bits_of(v)); }
inline void put_le_double(unsigned char* p, double v) { put_le64(p, bits_of(v)); }
inline void put_be_double(unsigned char* p, double v) { put_be64(p, bits_of(v)); }

#endif
