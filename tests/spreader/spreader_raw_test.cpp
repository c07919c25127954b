/*
 * Typed tests run one set of checks against both SPreader_raw_d and SPreader_raw_f, readers of
 * headerless little-endian coordinate triples of doubles or floats. raw_bytes encodes test triples
 * at the reader's precision. The fixture writes them to a scratch file and opens it, while point,
 * lo and hi pick the double or float members, so each test body serves both readers. The tests
 * cover a trailing partial triple, the box built by a separate pass or at open (the second
 * argument of open), non-finite values, inputs without a whole triple, a null stream, and byte
 * order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <type_traits>
#include <string>
#include <vector>

#include "byteorder.h"
#include "spreader_raw_d.h"
#include "spreader_raw_f.h"
#include "testutil.h"

namespace {

// Coordinates are held as doubles so that the float and double files are built from the same
// values.
struct Triple {
  double x, y, z;
};

// Little-endian bytes of the triples in T, plus `extra` stray bytes.
template <typename T>
std::string raw_bytes(const std::vector<Triple>& triples, size_t extra = 0) {
  // sizeof(T) selects the encoding: 8 writes little-endian doubles, anything else writes floats
  // narrowed from the doubles. The extra filler bytes let a test end the file on an incomplete
  // triple.
  std::string bytes;
  for (const Triple& t : triples) {
    for (double v : {t.x, t.y, t.z}) {
      unsigned char b[sizeof(T)];
      if constexpr (sizeof(T) == 8) {
        put_le_double(b, v);
      } else {
        put_le_float(b, static_cast<float>(v));
      }
      bytes.append(reinterpret_cast<const char*>(b), sizeof(T));
    }
  }
  bytes.append(extra, '\x7f');
  return bytes;
}

// Pairs a reader type with the value type of its points, so the typed suite can name both.
template <typename Reader, typename T>
struct Kind {
  using ReaderType = Reader;
  using Value = T;
};
using Kinds = testing::Types<Kind<SPreader_raw_d, double>, Kind<SPreader_raw_f, float>>;

template <typename K>
class SPreaderRawTest : public testing::Test {
 protected:
  using Reader = typename K::ReaderType;
  using T = typename K::Value;
  static constexpr bool kDouble = sizeof(T) == 8;

  // Every call rewrites points.raw in the same directory and returns a new stream on it, which
  // open takes over.
  FILE* write_and_open(const std::string& bytes) {
    path_ = dir_.file("points.raw");
    testutil::write_file(path_, bytes);
    return fopen(path_.c_str(), "rb");
  }
  // if constexpr names only the member that matches T, so the body compiles for both readers.
  static const T* point(Reader& r) {
    if constexpr (kDouble) {
      return r.point_d;
    } else {
      return r.point_f;
    }
  }
  // The box members are owning pointers that stay null until a box is made, so a null here means
  // no box of that precision exists.
  static const T* lo(Reader& r) {
    if constexpr (kDouble) {
      return r.bb_min_d.get();
    } else {
      return r.bb_min_f.get();
    }
  }
  static const T* hi(Reader& r) {
    if constexpr (kDouble) {
      return r.bb_max_d.get();
    } else {
      return r.bb_max_f.get();
    }
  }

  testutil::TempDir dir_;
  std::string path_;
};
TYPED_TEST_SUITE(SPreaderRawTest, Kinds);

// The box of these triples is min {1, 0, -1} and max {3, 7, 4}.
const std::vector<Triple> kThree = {{1, 5, 2}, {3, 0, 4}, {2, 7, -1}};

TYPED_TEST(SPreaderRawTest, ReadsWholeTriplesAndIgnoresAPartialOne) {
  using T = typename TestFixture::T;
  typename TestFixture::Reader reader;
  // The extra bytes are one short of a triple: 23 for doubles and 11 for floats. Exactly three
  // triples must come out.
  ASSERT_TRUE(reader.open(this->write_and_open(raw_bytes<T>(kThree, sizeof(T) * 3 - 1)), false));
  EXPECT_EQ(reader.datatype, TestFixture::kDouble ? SP_DOUBLE : SP_FLOAT);
  EXPECT_EQ(reader.finalizemethod, SP_NONE);
  std::vector<Triple> read;
  while (reader.read_event() == 1) {
    const T* p = TestFixture::point(reader);
    read.push_back({p[0], p[1], p[2]});
  }
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[2].y, 7);
  EXPECT_EQ(read[2].z, -1);
  EXPECT_EQ(reader.read_event(), 0);
  if (TestFixture::kDouble) {
    EXPECT_EQ(reader.point_f[0], 0.0f);  // a double stream fills only point_d
  }
  reader.close(true);
  // After close, npoints holds the count of triples the read found and p_count is -1.
  EXPECT_EQ(reader.npoints, 3);
  EXPECT_EQ(reader.p_count, -1);
}

TYPED_TEST(SPreaderRawTest, BoundingBoxPass) {
  using T = typename TestFixture::T;
  typename TestFixture::Reader reader;
  // false at open builds no box, so compute_bounding_box does the pass.
  ASSERT_TRUE(reader.open(this->write_and_open(raw_bytes<T>(kThree)), false));
  EXPECT_TRUE(reader.compute_bounding_box());
  EXPECT_EQ(reader.npoints, 3);
  const T* lo = TestFixture::lo(reader);
  const T* hi = TestFixture::hi(reader);
  ASSERT_TRUE(lo && hi);
  EXPECT_EQ(std::vector<T>(lo, lo + 3), (std::vector<T>{1, 0, -1}));
  EXPECT_EQ(std::vector<T>(hi, hi + 3), (std::vector<T>{3, 7, 4}));
  // Only the box of the stream's own precision is made.
  EXPECT_EQ(reader.bb_min_f == nullptr, TestFixture::kDouble);
  EXPECT_EQ(reader.bb_min_d == nullptr, !TestFixture::kDouble);
  EXPECT_EQ(reader.read_event(), 0);  // the pass leaves the stream at its end
  reader.close(true);
}

TYPED_TEST(SPreaderRawTest, BoundingBoxAtOpenRewinds) {
  using T = typename TestFixture::T;
  typename TestFixture::Reader reader;
  // true at open makes the box and rewinds. p_count is back at 0 and the first point read is still
  // {1, 5, 2}.
  ASSERT_TRUE(reader.open(this->write_and_open(raw_bytes<T>(kThree)), true));
  EXPECT_EQ(TestFixture::hi(reader)[1], 7);
  EXPECT_EQ(reader.p_count, 0);
  ASSERT_EQ(reader.read_event(), 1);
  EXPECT_EQ(TestFixture::point(reader)[1], 5);
  reader.close(true);
}

// A nan or an infinity says nothing about where the points lie: the box is
// that of the finite values, also when the first point holds none.
TYPED_TEST(SPreaderRawTest, BoundingBoxPassIgnoresValuesThatAreNotFinite) {
  using T = typename TestFixture::T;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The finite x values are 1 and 3 and the finite y values are 5 and 0; z has no finite value and
  // so gets 0. All four triples still count in npoints.
  const std::vector<Triple> triples = {{nan, inf, nan}, {1, 5, nan}, {-inf, 0, nan}, {3, nan, nan}};
  typename TestFixture::Reader reader;
  ASSERT_TRUE(reader.open(this->write_and_open(raw_bytes<T>(triples)), false));
  EXPECT_TRUE(reader.compute_bounding_box());
  EXPECT_EQ(reader.npoints, 4);
  const T* lo = TestFixture::lo(reader);
  const T* hi = TestFixture::hi(reader);
  EXPECT_EQ(std::vector<T>(lo, lo + 3), (std::vector<T>{1, 0, 0}));  // no finite z: 0
  EXPECT_EQ(std::vector<T>(hi, hi + 3), (std::vector<T>{3, 5, 0}));
  reader.close(true);
}

// Without one whole triple the box is all zeros, also over a box a former
// pass left, and the stream is empty.
TYPED_TEST(SPreaderRawTest, BoundingBoxPassWithoutAWholeTriple) {
  using T = typename TestFixture::T;
  // One size is empty and the other is one byte short of a triple. A first open with a box leaves
  // {1, 0, -1} / {3, 7, 4} behind, and the later pass over no whole triple must replace it with
  // zeros and print nothing.
  for (size_t size : {size_t{0}, 3 * sizeof(T) - 1}) {
    typename TestFixture::Reader reader;
    ASSERT_TRUE(reader.open(this->write_and_open(raw_bytes<T>(kThree)), true));
    reader.close(true);
    ASSERT_TRUE(reader.open(this->write_and_open(std::string(size, '\x41')), false));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(reader.compute_bounding_box());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the tool reports an empty input
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(TestFixture::lo(reader)[i], 0) << size;
      EXPECT_EQ(TestFixture::hi(reader)[i], 0) << size;
    }
    EXPECT_EQ(reader.read_event(), 0);
    reader.close(true);
  }
}

// A null stream is refused by both readers, whatever the box flag.
TEST(SPreaderRaw, ZeroFilePointer) {
  SPreader_raw_f raw_f;
  SPreader_raw_d raw_d;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(raw_f.open(nullptr, false));
  EXPECT_FALSE(raw_d.open(nullptr, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file pointer is zero\nERROR: file pointer is zero\n");
}

TEST(SPreaderRaw, BytesAreLittleEndian) {
  testutil::TempDir dir;
  const std::string path = dir.file("one.raw");
  // 1.5f, -2.0f and 0.25f, least significant byte first.
  testutil::write_file(path, std::string("\x00\x00\xc0\x3f\x00\x00\x00\xc0\x00\x00\x80\x3e", 12));
  SPreader_raw_f reader;
  // Only the first read is checked; the three values must come out in file order.
  ASSERT_TRUE(reader.open(fopen(path.c_str(), "rb"), false));
  ASSERT_EQ(reader.read_event(), 1);
  EXPECT_EQ(reader.point_f[0], 1.5f);
  EXPECT_EQ(reader.point_f[1], -2.0f);
  EXPECT_EQ(reader.point_f[2], 0.25f);
  reader.close(true);
}

}  // namespace
