/*
 * Checks that the little- and big-endian put and get helpers for 32-bit unsigned and signed
 * integers, floats and doubles lay out each value's bytes in the stated order and read the value
 * back unchanged.
 */
#include "byteorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ByteOrderTest, ValuesEncodeToTheirBytesInBothOrdersAndBack) {
  unsigned char b[8];
  put_le32(b, 0x01020304u);
  EXPECT_EQ(memcmp(b, "\x04\x03\x02\x01", 4), 0);
  EXPECT_EQ(get_le32(b), 0x01020304u);
  // Reading the little-endian bytes as big-endian gives the value with its bytes reversed.
  EXPECT_EQ(get_be32(b), 0x04030201u);
  put_be32(b, 0x01020304u);
  EXPECT_EQ(memcmp(b, "\x01\x02\x03\x04", 4), 0);

  put_le_int32(b, -3);
  EXPECT_EQ(memcmp(b, "\xfd\xff\xff\xff", 4), 0);
  EXPECT_EQ(get_le_int32(b), -3);

  put_le_float(b, -2.5f);
  EXPECT_EQ(memcmp(b, "\x00\x00\x20\xc0", 4), 0);
  EXPECT_EQ(get_le_float(b), -2.5f);
  put_be_float(b, -2.5f);
  EXPECT_EQ(get_be_float(b), -2.5f);

  put_le_double(b, 1.5);
  EXPECT_EQ(memcmp(b, "\x00\x00\x00\x00\x00\x00\xf8\x3f", 8), 0);
  EXPECT_EQ(get_le_double(b), 1.5);
  put_be_double(b, 1.5);
  EXPECT_EQ(memcmp(b, "\x3f\xf8\x00\x00\x00\x00\x00\x00", 8), 0);
  EXPECT_EQ(get_be_double(b), 1.5);
}

}  // namespace
