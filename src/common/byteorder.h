// Encoding and decoding of 32- and 64-bit values in a fixed byte order,
// whatever the host's. Binary formats name their byte order; these helpers
// build every multi-byte value from its bytes so the host never matters.
#ifndef TRILACE_BYTEORDER_H
#define TRILACE_BYTEORDER_H

#include <cstdint>
#include <cstring>

inline void put_le32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void put_be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline uint32_t get_le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t get_be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void put_le64(unsigned char* p, uint64_t v) {
  put_le32(p, static_cast<uint32_t>(v));
  put_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void put_be64(unsigned char* p, uint64_t v) {
  put_be32(p, static_cast<uint32_t>(v >> 32));
  put_be32(p + 4, static_cast<uint32_t>(v));
}

inline uint64_t get_le64(const unsigned char* p) {
  return uint64_t{get_le32(p)} | uint64_t{get_le32(p + 4)} << 32;
}

inline uint64_t get_be64(const unsigned char* p) {
  return uint64_t{get_be32(p)} << 32 | uint64_t{get_be32(p + 4)};
}

// Signed 32-bit integers travel as their two's-complement bit pattern.
inline void put_le_int32(unsigned char* p, int32_t v) { put_le32(p, static_cast<uint32_t>(v)); }
inline int32_t get_le_int32(const unsigned char* p) { return static_cast<int32_t>(get_le32(p)); }
inline int32_t get_be_int32(const unsigned char* p) { return static_cast<int32_t>(get_be32(p)); }

// IEEE 754 values travel as their bit patterns.
inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

inline uint64_t double_bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

inline double bits_double(uint64_t u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

inline void put_le_float(unsigned char* p, float f) { put_le32(p, float_bits(f)); }
inline void put_be_float(unsigned char* p, float f) { put_be32(p, float_bits(f)); }
inline float get_le_float(const unsigned char* p) { return bits_float(get_le32(p)); }
inline float get_be_float(const unsigned char* p) { return bits_float(get_be32(p)); }

inline void put_le_double(unsigned char* p, double d) { put_le64(p, double_bits(d)); }
inline void put_be_double(unsigned char* p, double d) { put_be64(p, double_bits(d)); }
inline double get_le_double(const unsigned char* p) { return bits_double(get_le64(p)); }
inline double get_be_double(const unsigned char* p) { return bits_double(get_be64(p)); }

#endif
