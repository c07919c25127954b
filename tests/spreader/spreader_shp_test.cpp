/*
 * Tests SPreader_shp, the reader of shapefile point records, on files built by shapefile_encoder
 * and on one literal byte array. ShpFile writes each file to a scratch points.shp, opens a stream
 * and closes either the reader or the stream at the end. all_events turns the reader's events into
 * "p x y z" lines ending in "end", so whole streams compare as vectors. The tests cover the header
 * offset and its relative box, the replacement of a header box that misses the points, refused
 * headers, every point shape type, records that are skipped, truncated files and bad record
 * lengths, and routing through SPreadOpener with reopen.
 */
#include "spreader_shp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shapefile_encoder.h"
#include "spreadopener.h"
#include "testutil.h"

namespace {

namespace shp = shapefile_encoder;

// %.9g prints enough digits to tell any two floats apart, and prints whole values plainly, for
// example -3 as "-3".
std::string event_line(const float* p) {
  char line[96];
  snprintf(line, sizeof line, "p %.9g %.9g %.9g", p[0], p[1], p[2]);
  return line;
}

// Every event to the end, as "p x y z" lines closed by "end".
std::vector<std::string> all_events(SPreader& reader) {
  std::vector<std::string> events;
  for (int event; (event = reader.read_event()) != 0;) {
    events.push_back(event == 1 ? event_line(reader.point_f) : "event " + std::to_string(event));
  }
  events.push_back("end");
  return events;
}

// A reader opened on `bytes` through a scratch file; closed at the end.
class ShpFile {
 public:
  // fopen may return null; the destructor checks for that before closing.
  explicit ShpFile(const std::string& bytes) {
    testutil::write_file(path, bytes);
    file = fopen(path.c_str(), "rb");
  }
  // After a successful open the stream is ended through the reader's close; otherwise the test
  // closes it itself.
  ~ShpFile() {
    if (opened) {
      reader.close(true);
    } else if (file) {
      fclose(file);
    }
  }
  // The result is stored so that the destructor can choose how to clean up.
  bool open() { return opened = reader.open(file); }

  testutil::TempDir dir;
  // dir is declared before path, so it is built first and path can name a file inside it.
  const std::string path = dir.file("points.shp");
  FILE* file = nullptr;
  SPreader_shp reader;
  bool opened = false;
};

struct ReadResult {
  bool opened = false;
  std::vector<std::string> events;
  std::string err;
};

// stderr is captured across both open and the read, so err holds the messages of both. The reader
// is closed when shp goes out of scope on return.
ReadResult read_all(const std::string& bytes) {
  ShpFile shp(bytes);
  ReadResult result;
  testing::internal::CaptureStderr();
  result.opened = shp.open();
  if (result.opened) result.events = all_events(shp.reader);
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

// ---- header ---------------------------------------------------------------

TEST(SPreaderShp, OffsetIsTheBoxCentreAndPointsAreRelativeToIt) {
  // The header box spans x 10..20 and y 100..200, so the offset is (15, 150, 0) and the relative
  // box is ±5, ±50. The point (12, 110) becomes (-3, -40), and its M value 7 is not delivered.
  const shp::Box box{{10, 100, 0, 0}, {20, 200, 0, 0}};
  ShpFile shp(shp::file(1, box, {shp::record(1, shp::content({1, {{12, 110, 0, 7}}}))}));
  ASSERT_TRUE(shp.open());
  SPreader& r = shp.reader;
  ASSERT_TRUE(r.offset_d && r.bb_min_f && r.bb_max_f);
  EXPECT_EQ(r.offset_d[0], 15.0);
  EXPECT_EQ(r.offset_d[1], 150.0);
  EXPECT_EQ(r.offset_d[2], 0.0);
  EXPECT_EQ(std::vector<float>(r.bb_min_f.get(), r.bb_min_f.get() + 3),
            (std::vector<float>{-5, -50, 0}));
  EXPECT_EQ(std::vector<float>(r.bb_max_f.get(), r.bb_max_f.get() + 3),
            (std::vector<float>{5, 50, 0}));
  EXPECT_EQ(r.datatype, SP_FLOAT);
  EXPECT_EQ(r.finalizemethod, SP_NONE);
  // npoints is -1 because the header gives no point count.
  EXPECT_EQ(r.npoints, -1);
  EXPECT_EQ(r.p_count, 0);
  EXPECT_EQ(all_events(r), (std::vector<std::string>{"p -3 -40 0", "end"}));
}

// A header box that does not hold the points would make a poor offset (all
// zeros: UTM points lose everything below half a metre): the points' own
// box replaces it, with a warning; a box that holds them stays.
TEST(SPreaderShp, HeaderBoxThatDoesNotHoldThePointsGivesWayToTheirs) {
  // Coordinates of this size lose their fractions as floats unless the offset sits near them.
  const std::vector<shp::Point> points = {
      {650100.25, 5200300.125, 10, 0}, {650101.75, 5200302.375, 30, 0}, {650100.5, 5200301, 20, 0}};
  const shp::Box zero{{0, 0, 0, 0}, {0, 0, 0, 0}};
  const shp::Box misses_one{{650100, 5200300, 0, 0}, {650101, 5200303, 40, 0}};
  const shp::Box holds{{650000, 5200000, 0, 0}, {650200, 5200400, 40, 0}};
  const struct {
    const char* name;
    shp::Box box;
    bool replaced;
  } cases[] = {{"zero", zero, true}, {"misses one", misses_one, true}, {"holds", holds, false}};
  for (const auto& c : cases) {
    std::vector<std::string> records;
    for (size_t i = 0; i < points.size(); i++) {
      records.push_back(shp::record(static_cast<int>(i + 1), shp::content({11, {points[i]}})));
    }
    ShpFile shp(shp::file(11, c.box, records));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(shp.open()) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    // A replaced box is the points' own: x 650100.25..650101.75 and y 5200300.125..5200302.375
    // give the centre (650101, 5200301.25, 20). misses_one is replaced because its x max of 650101
    // lies below 650101.75.
    const shp::Box box = c.replaced ? shp::Box{{650100.25, 5200300.125, 10, 0},
                                               {650101.75, 5200302.375, 30, 0}}
                                    : c.box;
    double centre[3];
    for (int i = 0; i < 3; i++) {
      centre[i] = (box.min[i] + box.max[i]) * 0.5;
      EXPECT_EQ(shp.reader.offset_d[i], centre[i]) << c.name << " " << i;
    }
    // rfind at position 0 checks that the messages start with the warning.
    EXPECT_EQ(err.rfind("WARNING: the header's bounding box ", 0) == 0, c.replaced) << c.name << err;
    std::vector<std::string> expected;
    for (const shp::Point& p : points) {
      // The expected values use the same double subtraction followed by narrowing to float.
      const float q[3] = {static_cast<float>(p.x - centre[0]), static_cast<float>(p.y - centre[1]),
                          static_cast<float>(p.z - centre[2])};
      expected.push_back(event_line(q));
    }
    expected.push_back("end");
    EXPECT_EQ(all_events(shp.reader), expected) << c.name;
  }
}

// The same decoding from literal bytes, so it cannot depend on the host's
// byte order or on the test's encoder.
TEST(SPreaderShp, DecodesTheMixedByteOrdersOfLiteralBytes) {
  const unsigned char bytes[] = {
      0x00, 0x00, 0x27, 0x0A,                          // file code 9994, big-endian
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // unused
      0x00, 0x00, 0x00, 0x40,                          // file length 64 words
      0xE8, 0x03, 0x00, 0x00,                          // version 1000, little-endian
      0x0B, 0x00, 0x00, 0x00,                          // shape type 11
      0, 0, 0, 0, 0, 0, 0x24, 0x40,                    // Xmin 10
      0, 0, 0, 0, 0, 0, 0x59, 0x40,                    // Ymin 100
      0, 0, 0, 0, 0, 0, 0x34, 0x40,                    // Xmax 20
      0, 0, 0, 0, 0, 0, 0x69, 0x40,                    // Ymax 200
      0, 0, 0, 0, 0, 0, 0xF0, 0xBF,                    // Zmin -1
      0, 0, 0, 0, 0, 0, 0x08, 0x40,                    // Zmax 3
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // M range
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x12,  // record 1, 18 words
      0x0B, 0x00, 0x00, 0x00,                          // PointZ
      0, 0, 0, 0, 0, 0, 0x28, 0x40,                    // X 12
      0, 0, 0, 0, 0, 0x80, 0x5B, 0x40,                 // Y 110
      0, 0, 0, 0, 0, 0, 0x00, 0x40,                    // Z 2
      0, 0, 0, 0, 0, 0, 0xF0, 0x7F,                    // M +inf, dropped
  };
  ShpFile shp(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  ASSERT_TRUE(shp.open());
  EXPECT_EQ(shp.reader.shape_type, 11);
  // From the annotated bytes, z spans -1..3, so the offset z is 1 and the relative box is -2..2.
  // The point (12, 110, 2) becomes (-3, -40, 1).
  EXPECT_EQ(shp.reader.offset_d[2], 1.0);
  EXPECT_EQ(shp.reader.bb_min_f[2], -2.0f);
  EXPECT_EQ(shp.reader.bb_max_f[2], 2.0f);
  EXPECT_EQ(all_events(shp.reader), (std::vector<std::string>{"p -3 -40 1", "end"}));
}

// One refused header: its test name, the file bytes and the exact stderr text expected.
struct RefusedHeader {
  const char* name;
  std::string bytes;
  const char* err;
};

// gtest prints the case name instead of dumping the bytes.
void PrintTo(const RefusedHeader& c, std::ostream* os) { *os << c.name; }

// Overwrites value.size() bytes starting at `at`; the length of the file is unchanged.
std::string with_int(std::string bytes, size_t at, const std::string& value) {
  return bytes.replace(at, value.size(), value);
}

// Patches use the header layout shown by the literal array: the file code at byte 0, the version
// at byte 28 (4 + 20 + 4) and Xmin at byte 36.
std::string point_file() { return shp::file(1, {{1, {{1, 2, 0, 0}}}}); }

class SPreaderShpRefusal : public testing::TestWithParam<RefusedHeader> {};

TEST_P(SPreaderShpRefusal, OpenFailsWithTheMessage) {
  const ReadResult result = read_all(GetParam().bytes);
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(result.err, GetParam().err);
}

// The header is 100 bytes (4 + 20 + 4 + 4 + 4 + 8 * 8), so 99 bytes leave it one short. The cut
// files and the empty file are refused with no message at all. The non-finite case prints the box
// as min / max, with the point (1, 2) filling the values that were not patched.
INSTANTIATE_TEST_SUITE_P(
    Headers, SPreaderShpRefusal,
    testing::Values(
        // 9994 written little-endian reads as 0x0A270000 big-endian.
        RefusedHeader{"LittleEndianFileCode", with_int(point_file(), 0, std::string("\x0A\x27\0\0", 4)),
                      "ERROR: wrong file code 170328064 != 9994\n"},
        RefusedHeader{"Version", with_int(point_file(), 28, std::string("\xE7\x03\0\0", 4)),
                      "ERROR: wrong version 999 != 1000\n"},
        RefusedHeader{"Polygon", shp::file(5, shp::Box{}, {}),
                      "ERROR: wrong shape type 5 != 1,11,21,8,18,28\n"},
        RefusedHeader{"NullShape", shp::file(0, shp::Box{}, {}),
                      "ERROR: wrong shape type 0 != 1,11,21,8,18,28\n"},
        RefusedHeader{"NotFiniteBox",
                      with_int(point_file(), 36, std::string("\0\0\0\0\0\0\xF8\x7F", 8)),
                      "ERROR: bounding box nan 2 0 / 1 2 0 is not finite\n"},
        RefusedHeader{"HeaderCutShort", point_file().substr(0, 99), ""},
        RefusedHeader{"CutInsideVersion", point_file().substr(0, 30), ""},
        RefusedHeader{"Empty", "", ""}),
    [](const testing::TestParamInfo<RefusedHeader>& info) { return info.param.name; });

TEST(SPreaderShp, NoStreamIsRefused) {
  SPreader_shp reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(nullptr));
  // A reader whose open failed still answers read_event with 0.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: file pointer is zero\n");
  EXPECT_EQ(reader.read_event(), 0);
}

// ---- records of every point type ------------------------------------------

// Measures are huge and distinct: one read as a coordinate would show.
const std::vector<shp::Point> kPoints = {
    {1000.5, 2000.25, 10, 1e300}, {1001, 2003, 12, -1e300}, {998, 2001.5, 11.5, 7e299},
    {999.75, 1999, 9, 3e299},     {1002, 2000, 8, -2e299},  {1000, 2002, 14, 5e299},
    {1001.5, 1998.5, 13, 1e299},  {997, 2004, 7, -9e299},   {1003, 1997, 15, 4e299},
    {1000, 2000, 10, 6e299},      {996, 1996, 6, -6e299}};

// Records of these sizes for multipoints: the buffer grows to 5, then a
// smaller record must not deliver the larger one's leftovers.
const std::vector<size_t> kRecordSizes = {3, 1, 5, 2};

// Multipoint types split the 11 points into records of 3, 1, 5 and 2 points; every other type gets
// one record per point.
std::vector<shp::Shape> shapes_of(int type) {
  std::vector<shp::Shape> shapes;
  if (type == 8 || type == 18 || type == 28) {
    size_t next = 0;
    for (size_t size : kRecordSizes) {
      shapes.push_back({type, std::vector<shp::Point>(kPoints.begin() + next,
                                                      kPoints.begin() + next + size)});
      next += size;
    }
  } else {
    for (const shp::Point& p : kPoints) shapes.push_back({type, {p}});
  }
  return shapes;
}

class SPreaderShpTypes : public testing::TestWithParam<int> {};

TEST_P(SPreaderShpTypes, DeliversEveryPointInFileOrder) {
  const int type = GetParam();
  const std::vector<shp::Shape> shapes = shapes_of(type);
  const shp::Box box = shp::box_of(shapes);
  // Only types 11 and 18 deliver z here. For the other types z is expected as 0, although the
  // points hold z values.
  const bool z = (type == 11 || type == 18);
  std::vector<std::string> expected;
  for (const shp::Shape& shape : shapes) {
    for (const shp::Point& p : shape.points) {
      const float q[3] = {static_cast<float>(p.x - (box.min[0] + box.max[0]) * 0.5),
                          static_cast<float>(p.y - (box.min[1] + box.max[1]) * 0.5),
                          z ? static_cast<float>(p.z - (box.min[2] + box.max[2]) * 0.5) : 0.0f};
      expected.push_back(event_line(q));
    }
  }
  expected.push_back("end");

  ShpFile shp(shp::file(type, shapes));
  ASSERT_TRUE(shp.open());
  testing::internal::CaptureStderr();
  EXPECT_EQ(all_events(shp.reader), expected);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // p_count ends at the number of points delivered: 11 for every type.
  EXPECT_EQ(shp.reader.p_count, static_cast<int>(expected.size()) - 1);
  // Capacity is the largest record: 5 for multipoints and 1 otherwise. The buffer grows but does
  // not shrink for the records of 1 and 2 that come after it.
  EXPECT_EQ(shp.reader.capacity(), (type == 8 || type == 18 || type == 28) ? 5 : 1);
  EXPECT_EQ(shp.reader.read_event(), 0);
}

INSTANTIATE_TEST_SUITE_P(PointShapes, SPreaderShpTypes, testing::Values(1, 11, 21, 8, 18, 28));

// ---- records that cannot be used ------------------------------------------

struct OddRecord {
  // name labels the case in gtest output, and file_type is the shape type in the header and of the
  // two good records.
  const char* name;
  int file_type;
  std::string content;  // the middle record, between two good ones
  const char* err;      // what reading prints; the odd record is record 2
  int points;           // points the middle record delivers
};

void PrintTo(const OddRecord& c, std::ostream* os) { *os << c.name; }

// Builds `pairs` points, then overwrites the little-endian point count at byte 36 of the content
// (4-byte type plus 32-byte box). This lets the count and the stored points disagree.
std::string multipoint_with_count(int32_t count, size_t pairs) {
  std::string c = shp::content({8, std::vector<shp::Point>(pairs, shp::Point{5, 5, 0, 0})});
  const unsigned char n[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                              static_cast<unsigned char>(count >> 16),
                              static_cast<unsigned char>(count >> 24)};
  return c.replace(36, 4, reinterpret_cast<const char*>(n), 4);
}

std::string without_m(int type) {
  // With with_m false the record ends before the M part. For types 11, 18 and 28 that must still
  // be read.
  shp::Shape shape{type, {{5, 5, 5, 1e300}, {6, 6, 6, 1e300}}};
  shape.with_m = false;
  return shp::content(shape);
}

class SPreaderShpOddRecord : public testing::TestWithParam<OddRecord> {};

TEST_P(SPreaderShpOddRecord, IsPassedOverAndTheNextRecordIsRead) {
  const OddRecord& c = GetParam();
  // Offset 5 from the box 0..10 turns the first point into -4 and the last into 4. Events are the
  // two good points, the middle record's points and "end".
  const shp::Shape first{c.file_type, {{1, 1, 1, 1e300}}}, last{c.file_type, {{9, 9, 9, 1e300}}};
  const shp::Box box{{0, 0, 0, 0}, {10, 10, 10, 0}};
  const ReadResult result = read_all(shp::file(
      c.file_type, box,
      {shp::record(1, shp::content(first)), shp::record(2, c.content),
       shp::record(3, shp::content(last))}));
  ASSERT_TRUE(result.opened);
  const bool z = (c.file_type == 11 || c.file_type == 18);
  ASSERT_EQ(result.events.size(), static_cast<size_t>(c.points + 3));
  EXPECT_EQ(result.events.front(), z ? "p -4 -4 -4" : "p -4 -4 0");
  EXPECT_EQ(result.events[result.events.size() - 2], z ? "p 4 4 4" : "p 4 4 0");
  EXPECT_EQ(result.err, c.err);
}

// A wrong shape type prints an ERROR but reading goes on. Impossible counts and short content are
// skipped with a warning; an empty multipoint and trailing bytes pass silently. PointZWithoutZ
// relabels a 20-byte type-1 point (4 + 16) as type 11. The 96 bytes are 40 of header and count, 32
// of x y, 16 of z range, and 8 of the two z values.
INSTANTIATE_TEST_SUITE_P(
    Records, SPreaderShpOddRecord,
    testing::Values(
        OddRecord{"PolygonInPointFile", 1, shp::content({5, {}}), "ERROR: wrong shape type 5 != 1\n", 0},
        OddRecord{"NullShape", 1, shp::content({0, {}}), "ERROR: wrong shape type 0 != 1\n", 0},
        OddRecord{"PointInMultiPointFile", 8, shp::content({1, {{5, 5, 0, 0}}}),
                  "ERROR: wrong shape type 1 != 8\n", 0},
        OddRecord{"EmptyMultiPoint", 8, multipoint_with_count(0, 0), "", 0},
        OddRecord{"NegativeCount", 8, multipoint_with_count(-2, 2),
                  "WARNING: skipping record 2 with the impossible point count -2\n", 0},
        OddRecord{"CountBeyondContent", 8, multipoint_with_count(1000000, 2),
                  "WARNING: skipping record 2 with the impossible point count 1000000\n", 0},
        OddRecord{"CountOneTooMany", 8, multipoint_with_count(3, 2),
                  "WARNING: skipping record 2 with the impossible point count 3\n", 0},
        OddRecord{"PointZWithoutZ", 11, shp::content({1, {{5, 5, 0, 0}}}).replace(0, 1, "\x0B"),
                  "WARNING: skipping record 2: 20 bytes of content are too short for shape type 11\n",
                  0},
        OddRecord{"MultiPointZWithoutZValues", 18, without_m(18).substr(0, 40 + 32 + 16 + 8),
                  "WARNING: skipping record 2: 96 bytes of content are too short for shape type 18\n",
                  0},
        OddRecord{"NoShapeType", 1, std::string("\x01\x00", 2),
                  "WARNING: skipping record 2: 2 bytes of content are too short for shape type 1\n",
                  0},
        OddRecord{"TrailingBytes", 1, shp::content({1, {{5, 5, 0, 0}}}) + std::string(12, '\x7F'),
                  "", 1},
        OddRecord{"PointZWithoutM", 11, without_m(11), "", 1},
        OddRecord{"MultiPointZWithoutM", 18, without_m(18), "", 2},
        OddRecord{"MultiPointMWithoutM", 28, without_m(28), "", 2}),
    [](const testing::TestParamInfo<OddRecord>& info) { return info.param.name; });

// ---- the end of the file --------------------------------------------------

std::string three_multipointz_records(size_t* last_record_at) {
  // The records hold 2, 1 and 3 points. last_record_at gets the offset where record 3 begins.
  const std::vector<shp::Shape> shapes = {{18, {kPoints[0], kPoints[1]}},
                                          {18, {kPoints[2]}},
                                          {18, {kPoints[3], kPoints[4], kPoints[5]}}};
  const std::string bytes = shp::file(18, shapes);
  *last_record_at = bytes.size() - shp::record(3, shp::content(shapes[2])).size();
  return bytes;
}

TEST(SPreaderShp, AFileCutInsideARecordEndsAfterTheLastCompleteRecord) {
  size_t last_at;
  const std::string bytes = three_multipointz_records(&last_at);
  // The whole file gives 6 points and "end"; a cut file keeps only the first three points.
  const std::vector<std::string> whole = read_all(bytes).events;
  ASSERT_EQ(whole.size(), 7u);
  std::vector<std::string> first_two(whole.begin(), whole.begin() + 3);
  first_two.push_back("end");
  // Every cut from the start of record 3 up to one byte short of the end must drop record 3 whole.
  for (size_t cut = last_at; cut < bytes.size(); cut++) {
    const ReadResult result = read_all(bytes.substr(0, cut));
    ASSERT_TRUE(result.opened);
    EXPECT_EQ(result.events, first_two) << "cut at " << cut;
    // Once, at open, with both lengths.
    EXPECT_EQ(result.err, "WARNING: the header gives a file length of " +
                              std::to_string(bytes.size()) + " bytes but the file holds " +
                              std::to_string(cut) + "\n")
        << "cut at " << cut;
  }
}

TEST(SPreaderShp, ALengthBeyondTheFileOrANegativeOneEndsTheStream) {
  const shp::Shape a{1, {{1, 1, 0, 0}}}, b{1, {{3, 3, 0, 0}}};
  const shp::Box box{{0, 0, 0, 0}, {4, 4, 0, 0}};
  const struct {
    int32_t words;
    const char* err;
  } cases[] = {{0x7FFFFFFF, ""},
               {11, ""},
               {-1, "ERROR: record 2 has the negative content length -1; the stream ends\n"}};
  for (const auto& c : cases) {
    ShpFile shp(shp::file(
        1, box, {shp::record(1, shp::content(a)), shp::record(2, shp::content(b), c.words)}));
    ASSERT_TRUE(shp.open());
    testing::internal::CaptureStderr();
    EXPECT_EQ(all_events(shp.reader), (std::vector<std::string>{"p -1 -1 0", "end"}));
    EXPECT_EQ(shp.reader.read_event(), 0);  // and it stays ended
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.words;
  }
}

// ---- through the opener ---------------------------------------------------

TEST(SPreaderShp, OpenerRoutesShpAndReopenRewinds) {
  testutil::TempDir dir;
  const std::string path = dir.file("points.shp");
  testutil::write_file(path, shp::file(8, shapes_of(8)));
  // The reader is found once from the file alone and once with the format set to "shp".
  for (const char* format : {static_cast<const char*>(nullptr), "shp"}) {
    SPreadOpener opener;
    opener.set_file_name(path.c_str());
    if (format) opener.set_file_format(format);
    std::unique_ptr<SPreader> reader = opener.open();
    ASSERT_NE(dynamic_cast<SPreader_shp*>(reader.get()), nullptr);
    const std::vector<std::string> first = all_events(*reader);
    // 12 = the 11 points plus "end".
    ASSERT_EQ(first.size(), 12u);
    ASSERT_TRUE(opener.reopen(reader.get()));
    // reopen keeps the count found by the first pass, resets p_count, and the second pass delivers
    // the same events.
    EXPECT_EQ(reader->npoints, 11);  // the count of the pass before
    EXPECT_EQ(reader->p_count, 0);
    EXPECT_EQ(all_events(*reader), first);
    reader->close(true);
    EXPECT_EQ(reader->npoints, 11);
    EXPECT_EQ(reader->p_count, -1);
  }
}

}  // namespace
