/*
 * Tests the PLY reader. read_ply parses a header into elements, properties, comments and obj_info,
 * or returns null. get_words splits single lines into words. The body is then read in a fixed
 * order: setup_element_read_ply selects an element and reports its record count,
 * setup_property_ply maps each requested property to a memory type and offset in the caller's
 * record, and get_element_ply reads one record per call, converting requested values and dropping
 * the rest. Files are built in scratch directories, with bodies encoded by BodyWriter in ASCII or
 * either binary byte order. Errors in the body end the process, so they are checked in death
 * tests.
 */
#include "ply.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byteorder.h"
#include "testutil.h"

namespace {

// A PLY file in a scratch directory, opened for reading; the parsed record
// (when any) and the stream are released at the end.
class PlyInput {
 public:
  // The file is opened in binary mode so that header and body bytes reach the reader unchanged.
  explicit PlyInput(const std::string& bytes) {
    testutil::write_file(dir_.file("in.ply"), bytes);
    stream_ = fopen(dir_.file("in.ply").c_str(), "rb");
  }
  // Once read_ply has returned a record, close_ply and free_ply release it, and the stream is only
  // fclose'd directly when there is no record. This keeps the stream from being closed twice.
  ~PlyInput() {
    if (ply_) {
      close_ply(ply_);
      free_ply(ply_);
    } else if (stream_) {
      fclose(stream_);
    }
  }
  PlyInput(const PlyInput&) = delete;
  PlyInput& operator=(const PlyInput&) = delete;

  // The result is kept so the destructor can pick the right release path; a failed read stores
  // null and leaves the stream to fclose.
  ply_file* read() { return ply_ = read_ply(stream_); }

 private:
  testutil::TempDir dir_;
  FILE* stream_ = nullptr;
  ply_file* ply_ = nullptr;
};

// Any kind other than list or string is reported as scalar.
const char* kind_name(int kind) {
  return kind == PLY_LIST ? "list" : kind == PLY_STRING ? "string" : "scalar";
}

// The parsed header in one line, for comparing against a table.
std::string describe(const ply_file& ply) {
  // std::to_string prints the float version with six decimals, giving for example "v1.000000" for
  // "1.0".
  std::string text = "enc " + std::to_string(ply.encoding) + " v" + std::to_string(ply.version);
  for (const ply_element& e : ply.elements) {
    text += " | " + e.name + " " + std::to_string(e.num_records) + ":";
    for (const ply_property& p : e.props) {
      text += std::string(" ") + p.name + "/" + kind_name(p.kind) + "/" +
              std::to_string(p.file_type);
      // Only lists carry a second type, the type of their count; for example
      // "vertex_indices/list/3/4" in the TenLines case.
      if (p.kind == PLY_LIST) text += "/" + std::to_string(p.count_file_type);
    }
  }
  for (const std::string& c : ply.comments) text += " | c[" + c + "]";
  for (const std::string& o : ply.obj_info) text += " | o[" + o + "]";
  return text;
}

struct HeaderCase {
  const char* name;
  const char* header;
  const char* expected;  // nullptr: read_ply returns none
};

// Makes gtest name a failing case by its label instead of dumping the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class PlyHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(PlyHeader, ParsesOrRejects) {
  const HeaderCase& c = GetParam();
  PlyInput input(c.header);
  testing::internal::CaptureStderr();
  ply_file* ply = input.read();
  // Both successful parses and rejections are expected to print nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (!c.expected) {
    // The streamed describe(*ply) is only evaluated when the expectation fails, that is when ply
    // is not null, so it never dereferences null.
    EXPECT_EQ(ply, nullptr) << describe(*ply);
    return;
  }
  ASSERT_NE(ply, nullptr);
  EXPECT_EQ(describe(*ply), c.expected);
  for (const ply_element& e : ply->elements) {
    // Right after parsing, no property of any element is marked to be stored.
    EXPECT_EQ(e.store_flags, std::vector<unsigned char>(e.props.size(), 0));
  }
}

// Accepted headers show that type aliases share one code (int8 and char, and so on), that tabs
// separate words, and that unknown lines, blank lines and extra words after an element count are
// skipped. Comment text keeps its inner spacing. Rejections cover a bad magic line, carriage
// returns, a malformed or missing format line, a missing end_header, bad element counts, a
// property before any element, wrong word counts and unknown types. Counts above 32 bits are kept,
// but a 20-digit count is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlyHeader,
    testing::Values(
        HeaderCase{"TenLines",
                   "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 2\n"
                   "property float x\nproperty float y\nproperty float z\nelement face 1\n"
                   "property list uchar int vertex_indices\nend_header\n",
                   "enc 1 v1.000000 | vertex 2: x/scalar/7 y/scalar/7 z/scalar/7"
                   " | face 1: vertex_indices/list/3/4 | c[made by hand]"},
        HeaderCase{"EveryTypeName",
                   "ply\nformat binary_little_endian 1.0\nelement t 0\n"
                   "property int8 a\nproperty char b\nproperty int16 c\nproperty short d\n"
                   "property int32 e\nproperty int f\nproperty uint8 g\nproperty uchar h\n"
                   "property uint16 i\nproperty ushort j\nproperty uint32 k\nproperty uint l\n"
                   "property float32 m\nproperty float n\nproperty float64 o\n"
                   "property double p\nend_header\n",
                   "enc 3 v1.000000 | t 0: a/scalar/1 b/scalar/1 c/scalar/2 d/scalar/2 "
                   "e/scalar/3 f/scalar/3 g/scalar/4 h/scalar/4 i/scalar/5 j/scalar/5 "
                   "k/scalar/6 l/scalar/6 m/scalar/7 n/scalar/7 o/scalar/8 p/scalar/8"},
        HeaderCase{"BigEndianStringsObjInfoTabs",
                   "ply\nformat\tbinary_big_endian 1.5\ncomment \t  two  words\t\n"
                   "obj_info   scanner 3\nunknown line is ignored\n\nelement label 3 extra\n"
                   "property string text\nend_header\n",
                   "enc 2 v1.500000 | label 3: text/string/1 | c[two  words ] | o[scanner 3]"},
        HeaderCase{"NotPly", "plyx\nformat ascii 1.0\nend_header\n", nullptr},
        HeaderCase{"Empty", "", nullptr},
        HeaderCase{"CarriageReturns", "ply\r\nformat ascii 1.0\r\nend_header\r\n", nullptr},
        HeaderCase{"FormatWithFourWords", "ply\nformat ascii 1.0 x\nend_header\n", nullptr},
        HeaderCase{"UnknownEncoding", "ply\nformat binary 1.0\nend_header\n", nullptr},
        HeaderCase{"NoFormat", "ply\nelement vertex 1\nproperty float x\nend_header\n", nullptr},
        HeaderCase{"NoEndHeader", "ply\nformat ascii 1.0\nelement vertex 0\n", nullptr},
        HeaderCase{"ElementWithTwoWords", "ply\nformat ascii 1.0\nelement vertex\nend_header\n",
                   nullptr},
        HeaderCase{"NegativeCount", "ply\nformat ascii 1.0\nelement vertex -1\nend_header\n",
                   nullptr},
        HeaderCase{"CountBeyond32Bits",
                   "ply\nformat ascii 1.0\nelement vertex 99999999999\nend_header\n",
                   "enc 1 v1.000000 | vertex 99999999999:"},
        HeaderCase{"AbsurdCount",
                   "ply\nformat ascii 1.0\nelement vertex 99999999999999999999\nend_header\n",
                   nullptr},
        HeaderCase{"CountNotANumber", "ply\nformat ascii 1.0\nelement vertex 3x\nend_header\n",
                   nullptr},
        HeaderCase{"PropertyBeforeElement",
                   "ply\nformat ascii 1.0\nproperty float x\nelement vertex 1\nend_header\n",
                   nullptr},
        HeaderCase{"ScalarPropertyWithTwoWords",
                   "ply\nformat ascii 1.0\nelement vertex 1\nproperty float\nend_header\n",
                   nullptr},
        HeaderCase{"ListPropertyWithFourWords",
                   "ply\nformat ascii 1.0\nelement f 1\nproperty list uchar int\nend_header\n",
                   nullptr},
        HeaderCase{"UnknownType",
                   "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n",
                   nullptr},
        HeaderCase{"UnknownListCountType",
                   "ply\nformat ascii 1.0\nelement f 1\nproperty list int64 int i\nend_header\n",
                   nullptr}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// The body must start right after the end_header line, with no byte consumed past its newline.
TEST(PlyHeader, LeavesTheStreamAtTheFirstBodyByte) {
  PlyInput input("ply\nformat binary_little_endian 1.0\nend_header\nBODY");
  ply_file* ply = input.read();
  ASSERT_NE(ply, nullptr);
  char body[5] = {};
  EXPECT_EQ(fread(body, 1, 4, ply->stream), 4u);
  EXPECT_STREQ(body, "BODY");
}

// ply_read wraps read_ply and also reports the element count and the element names in file order.
TEST(PlyHeader, PlyReadHandsOutTheElementNames) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("h.ply"),
                       "ply\nformat ascii 1.0\nelement a 1\nelement b 2\nend_header\n");
  FILE* stream = fopen(dir.file("h.ply").c_str(), "rb");
  int nelems = 0;
  std::vector<std::string> names;
  ply_file* ply = ply_read(stream, &nelems, &names);
  ASSERT_NE(ply, nullptr);
  EXPECT_EQ(nelems, 2);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  close_ply(ply);
  free_ply(ply);
}

// Per the table, the copy keeps the original spacing with tabs turned into spaces and the newline
// removed, while words drop the quotes. An unclosed quote runs to the end of the line, and an
// empty line gives zero words but a non-null result. After the last line, get_words returns null.
TEST(PlyWords, SplitsOnBlanksAndTabsAndKeepsQuotedWordsWhole) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    const char* copy;
  };
  const Case cases[] = {
      {"  a\tbb  c \n", {"a", "bb", "c"}, "  a bb  c "},
      {"x \"two words\" y\n", {"x", "two words", "y"}, "x \"two words\" y"},
      {"x \"unclosed rest\n", {"x", "unclosed rest"}, "x \"unclosed rest"},
      {"\n", {}, ""},
      {"last", {"last"}, "last"},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("w"), c.line);
    FILE* stream = fopen(dir.file("w").c_str(), "rb");
    // The words returned point into this line's buffers, so the line must outlive them.
    ply_line line;
    int nwords = -1;
    char* copy = nullptr;
    char** words = get_words(stream, &line, &nwords, &copy);
    ASSERT_NE(words, nullptr) << c.line;
    EXPECT_EQ(std::vector<std::string>(words, words + nwords), c.words) << c.line;
    EXPECT_STREQ(copy, c.copy);
    EXPECT_EQ(get_words(stream, &line, &nwords, &copy), nullptr);
    fclose(stream);
  }
}

// Only the first 4093 bytes of the long word are kept. The rest of the line, including " tail", is
// discarded, so the next call starts cleanly at "next".
TEST(PlyWords, AnOverlongLineKeepsItsStartAndDropsTheRest) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("w"), std::string(5000, 'a') + " tail\nnext\n");
  FILE* stream = fopen(dir.file("w").c_str(), "rb");
  ply_line line;
  int nwords = 0;
  char* copy = nullptr;
  char** words = get_words(stream, &line, &nwords, &copy);
  ASSERT_EQ(nwords, 1);
  EXPECT_EQ(std::string(words[0]), std::string(4093, 'a'));
  words = get_words(stream, &line, &nwords, &copy);
  ASSERT_EQ(nwords, 1);
  EXPECT_STREQ(words[0], "next");
  fclose(stream);
}

// Words point into their own line's buffers: a line read into another
// buffer, from another file, leaves them as they were.
TEST(PlyWords, EachLineKeepsItsWordsWhileAnotherIsRead) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("a"), "1 2\tthree\n");
  testutil::write_file(dir.file("b"), "four \"five six\"\n");
  FILE* a = fopen(dir.file("a").c_str(), "rb");
  FILE* b = fopen(dir.file("b").c_str(), "rb");
  ply_line line_a, line_b;
  int nwords_a = 0, nwords_b = 0;
  char *copy_a = nullptr, *copy_b = nullptr;
  char** words_a = get_words(a, &line_a, &nwords_a, &copy_a);
  char** words_b = get_words(b, &line_b, &nwords_b, &copy_b);
  ASSERT_NE(words_a, nullptr);
  ASSERT_NE(words_b, nullptr);
  EXPECT_EQ(std::vector<std::string>(words_a, words_a + nwords_a),
            (std::vector<std::string>{"1", "2", "three"}));
  // Even the tab between "2" and "three" comes back as a single space in the copy.
  EXPECT_STREQ(copy_a, "1 2 three");
  EXPECT_EQ(std::vector<std::string>(words_b, words_b + nwords_b),
            (std::vector<std::string>{"four", "five six"}));
  EXPECT_STREQ(copy_b, "four \"five six\"");
  fclose(a);
  fclose(b);
}

// ---- records ------------------------------------------------------------------

// Writes a PLY body value by value in one of the three encodings.
class BodyWriter {
 public:
  explicit BodyWriter(int encoding) : encoding_(encoding) {}

  // ASCII values use %.17g, which round-trips any double, followed by a separating space. Binary
  // integers pass through int64 and are cut to their width, so for example -300 as int16 is
  // 0xFED4, written FE D4 in big-endian order. The number of bytes appended is
  // ply_type_size[type], and the default branch handles float64.
  void value(int type, double v) {
    if (encoding_ == PLY_ASCII) {
      char word[64];
      snprintf(word, sizeof word, "%.17g ", v);
      bytes_ += word;
      return;
    }
    unsigned char b[8];
    const bool be = encoding_ == PLY_BINARY_BE;
    switch (type) {
      case PLY_INT8:
      case PLY_UINT8:
        b[0] = static_cast<unsigned char>(static_cast<int64_t>(v));
        break;
      case PLY_INT16:
      case PLY_UINT16: {
        const auto u = static_cast<uint16_t>(static_cast<int64_t>(v));
        b[be ? 0 : 1] = static_cast<unsigned char>(u >> 8);
        b[be ? 1 : 0] = static_cast<unsigned char>(u);
        break;
      }
      case PLY_INT32:
      case PLY_UINT32: {
        const auto u = static_cast<uint32_t>(static_cast<int64_t>(v));
        be ? put_be32(b, u) : put_le32(b, u);
        break;
      }
      case PLY_FLOAT32:
        be ? put_be_float(b, static_cast<float>(v)) : put_le_float(b, static_cast<float>(v));
        break;
      default:
        be ? put_be_double(b, v) : put_le_double(b, v);
    }
    bytes_.append(reinterpret_cast<const char*>(b), static_cast<size_t>(ply_type_size[type]));
  }

  // A string: quoted in ASCII; a little-endian length and the bytes in both
  // binary orders.
  void text(const std::string& s) {
    if (encoding_ == PLY_ASCII) {
      bytes_ += "\"" + s + "\" ";
      return;
    }
    unsigned char b[4];
    // The length prefix is written little-endian for both binary orders, and the error cases below
    // use le32 in a big-endian file in the same way.
    put_le32(b, static_cast<uint32_t>(s.size()));
    bytes_.append(reinterpret_cast<const char*>(b), 4);
    bytes_ += s;
  }

  void end_record() {
    // Only ASCII records end with a line break; binary records follow each other directly.
    if (encoding_ == PLY_ASCII) bytes_ += "\n";
  }

  const std::string& bytes() const { return bytes_; }

 private:
  int encoding_;
  std::string bytes_;
};

const char* format_line(int encoding) {
  // Any encoding that is neither ASCII nor big-endian is written as little-endian.
  return encoding == PLY_ASCII       ? "format ascii 1.0\n"
         : encoding == PLY_BINARY_BE ? "format binary_big_endian 1.0\n"
                                     : "format binary_little_endian 1.0\n";
}

// The caller's record: each file type lands in another memory type, so the
// conversions are exercised too.
struct Thing {
  int32_t a;   // int8
  uint8_t b;   // uint8
  int16_t c;   // int16
  double d;    // uint16
  int32_t e;   // int32
  double f;    // uint32
  int32_t g;   // float32, truncated
  float h;     // float64, rounded
  uint8_t n;   // list count (uchar)
  int32_t* l;  // list items (int16 in the file)
  char* s;     // string
};

// Element skip comes first and mixes a list, a string and a double, so reading past it exercises
// every kind of value being dropped. Element thing then has one property for each scalar file
// type, followed by a list and a string.
const char* const kThingHeader =
    "element skip 2\nproperty list uchar int values\nproperty string note\nproperty double w\n"
    "element thing 2\nproperty int8 a\nproperty uint8 b\nproperty int16 c\nproperty uint16 d\n"
    "property int32 e\nproperty uint32 f\nproperty float32 g\nproperty float64 h\n"
    "property list uchar int16 l\nproperty string s\nend_header\n";

// Builds a complete file: the two skip records (count 2, items 11 and 12, a note, 0.5), then two
// thing records.
std::string thing_file(int encoding) {
  BodyWriter body(encoding);
  // Two records of an element read and dropped first.
  for (int r = 0; r < 2; r++) {
    body.value(PLY_UINT8, 2);
    body.value(PLY_INT32, 11);
    body.value(PLY_INT32, 12);
    body.text("dropped note");
    body.value(PLY_FLOAT64, 0.5);
    body.end_record();
  }
  // Row 0 fits each file type but mostly not the memory type it is read into, for example
  // 4000000000 as uint32 is read into a double. Row 1 holds the int8, int16 and int32 maxima and
  // 1e20 as float32, a value beyond int32 range.
  const double scalars[2][8] = {{-5, 200, -300, 60000, -70000, 4000000000.0, -2.75, 0.1},
                                {127, 0, 32767, 0, 2147483647, 0, 1e20, -0.5}};
  const int types[8] = {PLY_INT8,   PLY_UINT8,  PLY_INT16,   PLY_UINT16,
                        PLY_INT32,  PLY_UINT32, PLY_FLOAT32, PLY_FLOAT64};
  for (int r = 0; r < 2; r++) {
    for (int k = 0; k < 8; k++) body.value(types[k], scalars[r][k]);
    // The second record has an empty list, to check that a zero count stores a null pointer.
    const std::vector<int> items = r == 0 ? std::vector<int>{7, -8, 9} : std::vector<int>{};
    body.value(PLY_UINT8, static_cast<double>(items.size()));
    for (int item : items) body.value(PLY_INT16, item);
    body.text(r == 0 ? "two words" : "x");
    body.end_record();
  }
  return std::string("ply\n") + format_line(encoding) + kThingHeader + body.bytes();
}

ply_property request(const char* name, int mem_type, size_t offset, int kind = PLY_SCALAR,
                     int count_mem_type = 0, size_t count_offset = 0) {
  // This is positional aggregate initialization, so the argument order must follow ply_property's
  // field order. The two literal zeros are not taken from any argument.
  return {name,           0, mem_type, static_cast<int>(offset), kind, 0, count_mem_type,
          static_cast<int>(count_offset)};
}

class PlyRecords : public testing::TestWithParam<int> {};

TEST_P(PlyRecords, ConvertEveryTypeAndDropWhatIsNotAskedFor) {
  PlyInput input(thing_file(GetParam()));
  ply_file* ply = input.read();
  ASSERT_NE(ply, nullptr);
  int64_t count = 0;
  // No properties are requested for skip, so each get_element_ply call reads and drops a whole
  // record, lists and strings included.
  EXPECT_STREQ(setup_element_read_ply(ply, 0, &count), "skip");
  EXPECT_EQ(count, 2);
  Thing scratch{};
  for (int64_t r = 0; r < count; r++) get_element_ply(ply, &scratch);

  EXPECT_STREQ(setup_element_read_ply(ply, 1, &count), "thing");
  const ply_property requests[] = {
      request("a", PLY_INT32, offsetof(Thing, a)),
      request("b", PLY_UINT8, offsetof(Thing, b)),
      request("c", PLY_INT16, offsetof(Thing, c)),
      request("d", PLY_FLOAT64, offsetof(Thing, d)),
      request("e", PLY_INT32, offsetof(Thing, e)),
      request("f", PLY_FLOAT64, offsetof(Thing, f)),
      request("g", PLY_INT32, offsetof(Thing, g)),
      request("h", PLY_FLOAT32, offsetof(Thing, h)),
      request("l", PLY_INT32, offsetof(Thing, l), PLY_LIST, PLY_UINT8, offsetof(Thing, n)),
      request("s", 0, offsetof(Thing, s), PLY_STRING),
  };
  // Each request is matched by name within the element selected just before, so the order of the
  // setup calls matters.
  for (const ply_property& p : requests) setup_property_ply(ply, &p);

  Thing t{};
  get_element_ply(ply, &t);
  EXPECT_EQ(t.a, -5);
  EXPECT_EQ(t.b, 200);
  EXPECT_EQ(t.c, -300);
  EXPECT_EQ(t.d, 60000.0);
  EXPECT_EQ(t.e, -70000);
  EXPECT_EQ(t.f, 4000000000.0);
  // -2.75 is truncated toward zero to -2. The float64 value 0.1 is rounded to the nearest float,
  // which is 0.1f.
  EXPECT_EQ(t.g, -2);
  EXPECT_EQ(t.h, 0.1f);
  ASSERT_EQ(t.n, 3);
  ASSERT_NE(t.l, nullptr);
  EXPECT_EQ(std::vector<int32_t>(t.l, t.l + 3), (std::vector<int32_t>{7, -8, 9}));
  ASSERT_NE(t.s, nullptr);
  EXPECT_STREQ(t.s, "two words");
  // The list items and the string belong to the caller afterwards, who releases them with free.
  free(t.l);
  free(t.s);

  Thing u{};
  u.n = 99;
  u.l = reinterpret_cast<int32_t*>(&u);  // must be overwritten by the null pointer
  get_element_ply(ply, &u);
  EXPECT_EQ(u.a, 127);
  EXPECT_EQ(u.c, 32767);
  EXPECT_EQ(u.e, 2147483647);
  EXPECT_EQ(u.g, INT32_MAX);  // 1e20 saturates instead of overflowing
  EXPECT_EQ(u.h, -0.5f);
  EXPECT_EQ(u.n, 0);
  EXPECT_EQ(u.l, nullptr);
  EXPECT_STREQ(u.s, "x");
  free(u.s);
}

// Every record test runs once per encoding; the lambda gives readable names to the instances.
INSTANTIATE_TEST_SUITE_P(Encodings, PlyRecords,
                         testing::Values(PLY_ASCII, PLY_BINARY_LE, PLY_BINARY_BE),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == PLY_ASCII       ? "Ascii"
                                  : info.param == PLY_BINARY_LE ? "LittleEndian"
                                                                : "BigEndian";
                         });

// For each format line the same two values are given with their bytes in opposite order, and both
// must decode to the asserted x and k. The result therefore depends on the format line and not on
// the host's byte order.
TEST(PlyRecords, BinaryValuesFollowTheFormatLineOnAnyHost) {
  struct Case {
    const char* format;
    std::string bytes;
  };
  const Case cases[] = {
      {"binary_little_endian", std::string("\x00\x00\x80\x3F\x34\x12", 6)},
      {"binary_big_endian", std::string("\x3F\x80\x00\x00\x12\x34", 6)},
  };
  for (const Case& c : cases) {
    PlyInput input(std::string("ply\nformat ") + c.format +
                   " 1.0\nelement v 1\nproperty float x\nproperty int16 k\nend_header\n" + c.bytes);
    ply_file* ply = input.read();
    ASSERT_NE(ply, nullptr);
    int64_t count = 0;
    setup_element_read_ply(ply, 0, &count);
    struct {
      double x;
      int32_t k;
    } record{};
    const ply_property x = request("x", PLY_FLOAT64, 0);
    // Offsets 0 and 8 match the local struct, with the double first and then the int32.
    const ply_property k = request("k", PLY_INT32, 8);
    setup_property_ply(ply, &x);
    setup_property_ply(ply, &k);
    get_element_ply(ply, &record);
    EXPECT_EQ(record.x, 1.0) << c.format;
    EXPECT_EQ(record.k, 0x1234) << c.format;
  }
}

TEST(PlySetup, WarningsLeaveEverythingAsItWas) {
  PlyInput input(
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
      "property list uchar float y\nend_header\n1 3 4 5 6\n");
  ply_file* ply = input.read();
  ASSERT_NE(ply, nullptr);
  int64_t count = -7;
  testing::internal::CaptureStderr();
  // An index out of range returns null and warns, and count keeps its previous value of -7.
  EXPECT_EQ(setup_element_read_ply(ply, 1, &count), nullptr);
  EXPECT_EQ(setup_element_read_ply(ply, -1, &count), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning:  No element with index 1\nWarning:  No element with index -1\n");
  EXPECT_EQ(count, -7);

  setup_element_read_ply(ply, 0, &count);
  float record[3] = {-1, -1, -1};
  const ply_property missing = request("z", PLY_FLOAT32, 8);
  const ply_property scalar_y = request("y", PLY_FLOAT32, 4);  // a list in the file
  testing::internal::CaptureStderr();
  // A missing name and a scalar request for a list property each warn and store nothing, so
  // record[1] and record[2] keep -1.
  setup_property_ply(ply, &missing);
  setup_property_ply(ply, &scalar_y);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning:  Can't find property 'z' in element 'vertex'\n"
            "Warning:  Property 'y' in element 'vertex' is not of the kind asked for\n");
  const ply_property x = request("x", PLY_FLOAT32, 0);
  setup_property_ply(ply, &x);
  // The body "1 3 4 5 6" holds x = 1 and then a list of 3 items (4 5 6), which is read and dropped
  // because it was never requested.
  get_element_ply(ply, record);
  EXPECT_EQ(record[0], 1.0f);
  EXPECT_EQ(record[1], -1.0f);
  EXPECT_EQ(record[2], -1.0f);
  // equal_strings returns 1 or 0 and compares case-sensitively.
  EXPECT_EQ(equal_strings("vertex", "vertex"), 1);
  EXPECT_EQ(equal_strings("vertex", "Vertex"), 0);
}

// ---- errors in the body end the process ---------------------------------------

struct BodyErrorCase {
  const char* name;
  std::string file;  // element "e" is read with every property stored
  const char* message;
};

void PrintTo(const BodyErrorCase& c, std::ostream* os) { *os << c.name; }

std::string le32(int32_t v) {
  unsigned char b[4];
  // put_le_int32 is used so that negative counts and lengths such as -1 and -5 can be encoded.
  put_le_int32(b, v);
  return std::string(reinterpret_cast<const char*>(b), 4);
}

// In AsciiListLongerThanItsLine the count of 2000000000 is checked against the words on the line,
// which fails after 3 words. In BinaryHugeListPastTheEnd the same count fails on reading the
// second Int32. The message for a string length past the end reports the length it read.
const BodyErrorCase kBodyErrors[] = {
    {"AsciiEndsEarly", "ply\nformat ascii 1.0\nelement e 2\nproperty int i\nend_header\n5\n",
     "ply_get_element: unexpected end of file\n"},
    {"AsciiTooFewWords",
     "ply\nformat ascii 1.0\nelement e 1\nproperty int i\nproperty int j\nend_header\n5\n",
     "ply_get_element: a record of element 'e' ends after 1 words\n"},
    {"AsciiListLongerThanItsLine",
     "ply\nformat ascii 1.0\nelement e 1\nproperty list int int l\nend_header\n"
     "2000000000 1 2\n",
     "ply_get_element: a record of element 'e' ends after 3 words\n"},
    {"AsciiNegativeListCount",
     "ply\nformat ascii 1.0\nelement e 1\nproperty list int int l\nend_header\n-3 1 2 3\n",
     "ply_get_element: negative list count -3 in property 'l' of element 'e'\n"},
    {"BinaryNegativeListCount",
     "ply\nformat binary_little_endian 1.0\nelement e 1\nproperty list int int l\nend_header\n" +
         le32(-1),
     "ply_get_element: negative list count -1 in property 'l' of element 'e'\n"},
    {"BinaryShortInt16",
     "ply\nformat binary_big_endian 1.0\nelement e 1\nproperty short s\nend_header\nA",
     "Error reading Int16 value from file.\n"},
    {"BinaryShortFloat64",
     "ply\nformat binary_little_endian 1.0\nelement e 1\nproperty double d\nend_header\n1234567",
     "Error reading Float64 value from file.\n"},
    {"BinaryHugeListPastTheEnd",
     "ply\nformat binary_little_endian 1.0\nelement e 1\nproperty list uint int l\nend_header\n" +
         le32(2000000000) + le32(1),
     "Error reading Int32 value from file.\n"},
    {"BinaryStringLengthPastTheEnd",
     "ply\nformat binary_big_endian 1.0\nelement e 1\nproperty string s\nend_header\n" +
         le32(2000000000) + "abc",
     "Error reading string of length 2000000000 from file: the file ends first.\n"},
    {"BinaryNegativeStringLength",
     "ply\nformat binary_little_endian 1.0\nelement e 1\nproperty string s\nend_header\n" +
         le32(-5),
     "Error: negative string length -5 in file.\n"},
    {"BinaryShortStringLength",
     "ply\nformat binary_little_endian 1.0\nelement e 1\nproperty string s\nend_header\nab",
     "Error reading length from file.\n"},
};

// Reads every record of element 0 with every property stored at offset 0
// (lists count at 0, pointer at 8; memory types as in the file).
void read_all(const std::string& file) {
  PlyInput input(file);
  ply_file* ply = input.read();
  // A header that fails to parse exits with 3, so a case with a broken header cannot pass as the
  // expected exit code 255.
  if (!ply) exit(3);
  int64_t count = 0;
  setup_element_read_ply(ply, 0, &count);
  for (const ply_property& p : ply->elements[0].props) {
    ply_property r = p;
    // Strings use memory type 0 and the other kinds keep their file type. Scalars share offset 0
    // and lists and strings offset 8, so later properties overwrite earlier ones; only the error
    // matters here.
    r.mem_type = p.kind == PLY_STRING ? 0 : p.file_type;
    r.offset = p.kind == PLY_SCALAR ? 0 : 8;
    r.count_mem_type = p.count_file_type;
    setup_property_ply(ply, &r);
  }
  // Sixteen bytes aligned to 8 leave room for a count or scalar of up to 8 bytes at offset 0 and a
  // pointer at offset 8.
  alignas(8) unsigned char record[16];
  for (int i = 0; i < count; i++) get_element_ply(ply, record);
}

// EXPECT_EXIT matches stderr against a regular expression. Messages contain characters such as
// "(", "." and "'", so every special character is escaped with a backslash to match the text
// literally.
std::string escape_regex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

class PlyBodyError : public testing::TestWithParam<BodyErrorCase> {};

TEST_P(PlyBodyError, EndsTheProcessWith255AndOneLine) {
  const BodyErrorCase& c = GetParam();
  // The child process must exit with code 255, and its stderr must contain the case's message.
  EXPECT_EXIT(testutil::exit_as_main([&] { read_all(c.file); }), testing::ExitedWithCode(255), escape_regex(c.message));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlyBodyError, testing::ValuesIn(kBodyErrors),
                         [](const testing::TestParamInfo<BodyErrorCase>& info) {
                           // Uses each case's label as the test name in gtest output.
                           return info.param.name;
                         });

}  // namespace
