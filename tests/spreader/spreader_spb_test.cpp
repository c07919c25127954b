/*
 * Builds SPB binary streams byte by byte with ByteEncoder, writes each one to a fresh scratch file
 * and reads it back with SPreader_spb. put_header and put_blocks lay out the stream: a format
 * byte, byte order, flags, the comments and npoints, then an optional offset and bounding box that
 * each test adds, then blocks of up to 32 slots, each led by a 32-bit mask marking the points. The
 * fixture opens the reader over such a file, and drain renders every event as text, ending with
 * "end". Cases cover both byte orders, both datatypes, block edges, truncated tails, flag
 * decoding, count warnings, reopening and each corrupt-header message.
 */
#include "spreader_spb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::ByteEncoder;

constexpr unsigned kFloatQuad = 0x04;   // SP_FLOAT, SP_QUAD_TREE
constexpr unsigned kDoubleQuad = 0x06;  // SP_DOUBLE, SP_QUAD_TREE

// One slot as the test writes it: a point or a finalized cell.
struct Slot {
  bool is_point;
  double x, y, z;  // a point
  int cell;        // a finalized cell
};

Slot point(double x, double y, double z) { return {true, x, y, z, 0}; }
Slot cell(int index) { return {false, 0, 0, 0, index}; }

// Header up to and including npoints; the caller adds offset and box.
void put_header(ByteEncoder& out, bool big_endian, unsigned flags,
                const std::vector<std::string>& comments, int32_t npoints) {
  // Format byte 7 marks an SPB stream; the reader refuses any other value, as the wrong-first-byte
  // test shows.
  out.put_u8(7);
  // 0 announces big-endian and 1 little-endian. The encoder must be built with the same order, so
  // that every later multi-byte value matches what this byte says.
  out.put_u8(big_endian ? 0 : 1);
  out.put_u8(flags);
  // The comment count comes first, then each comment as a 32-bit length followed by exactly that
  // many bytes, with no terminator.
  out.put_i32(static_cast<int32_t>(comments.size()));
  for (const std::string& text : comments) {
    out.put_i32(static_cast<int32_t>(text.size()));
    out.put_text(text);
  }
  // -1 leaves the count unannounced; the reader rejects any lower value.
  out.put_i32(npoints);
}

// Blocks of up to 32 slots behind their mask, with `stray_bits` set in every
// mask too (a reader must ignore bits beyond a short block's slots). Unused
// slot bytes are 0xEE, so a reader looking past a cell's index would notice.
void put_blocks(ByteEncoder& out, const std::vector<Slot>& slots, bool doubles,
                uint32_t stray_bits = 0) {
  // Seventy slots, for example, become blocks of 32, 32 and 6, each with its own mask in front.
  for (size_t first = 0; first < slots.size(); first += 32) {
    const size_t end = std::min(slots.size(), first + 32);
    uint32_t mask = stray_bits;
    // Bit i - first is set for a point and clear for a cell, so the 34th slot (index 33) sits at
    // bit 1 of the second mask.
    for (size_t i = first; i < end; i++) mask |= (slots[i].is_point ? 1u : 0u) << (i - first);
    out.put_u32(mask);
    for (size_t i = first; i < end; i++) {
      const Slot& s = slots[i];
      if (s.is_point && doubles) {
        for (double v : {s.x, s.y, s.z}) out.put_double(v);
      } else if (s.is_point) {
        for (double v : {s.x, s.y, s.z}) out.put_float(static_cast<float>(v));
      } else {
        // A cell slot is as long as a point slot. The index fills four bytes and 0xEE pads the
        // rest: 8 bytes to reach 12 for floats, 20 to reach 24 for doubles.
        out.put_i32(s.cell);
        out.put_text(std::string(doubles ? 20 : 8, '\xEE'));
      }
    }
  }
}

// The example stream: little- or big-endian SP_FLOAT, SP_QUAD_TREE, the
// comment "0", three points, a box [0,8]x[0,8]x[0,1].
std::string example_stream(bool big_endian) {
  ByteEncoder out(big_endian);
  put_header(out, big_endian, kFloatQuad, {"0"}, 3);
  // A box flag of 1 is followed by min and then max as six floats, because the datatype is
  // SP_FLOAT.
  out.put_u8(1);
  for (float v : {0.0f, 0.0f, 0.0f, 8.0f, 8.0f, 1.0f}) out.put_float(v);
  put_blocks(out, {point(1, 1, 0.5), point(7, 2, 0.25), cell(1), point(6, 7, 1), cell(0)}, false);
  return out.bytes();
}

// The stream's five events in order, then the "end" marker that drain appends.
const std::vector<std::string> kExampleEvents = {"p 1 1 0.5", "p 7 2 0.25", "c 1", "p 6 7 1",
                                                 "c 0", "end"};

class SPreaderSpbTest : public ::testing::Test {
 protected:
  // A fresh stream over the bytes; the reader's close(true) closes it.
  FILE* stream(const std::string& bytes) {
    // files_ gives each call a new file name, so one test can open several streams without
    // overwriting a file still in use.
    const std::string path = scratch_.file("s" + std::to_string(files_++) + ".spb");
    testutil::write_file(path, bytes);
    return fopen(path.c_str(), "rb");
  }

  // Opens the reader on the bytes; a stream that did not open is closed here.
  bool open(SPreader_spb& reader, const std::string& bytes) {
    FILE* file = stream(bytes);
    if (reader.open(file)) return true;
    fclose(file);
    return false;
  }

  // All events to the end, one word per event, the point in the stream's
  // datatype: "p x y z", "c index", and "end" once.
  static std::vector<std::string> drain(SPreader_spb& reader) {
    std::vector<std::string> events;
    char text[128];
    for (int event; (event = reader.read_event()) != 0;) {
      // Points print with %.17g for doubles and %.9g for floats. That is enough digits to tell any
      // two distinct values apart, so the comparisons also catch rounding in the reader.
      if (event == 1 && reader.datatype == SP_DOUBLE) {
        snprintf(text, sizeof text, "p %.17g %.17g %.17g", reader.point_d[0], reader.point_d[1],
                 reader.point_d[2]);
      } else if (event == 1) {
        snprintf(text, sizeof text, "p %.9g %.9g %.9g", reader.point_f[0], reader.point_f[1],
                 reader.point_f[2]);
      } else {
        snprintf(text, sizeof text, "c %d", reader.final_idx);
      }
      events.push_back(text);
    }
    events.push_back("end");
    return events;
  }

 private:
  // Owns the scratch directory the stream files are written into.
  testutil::TempDir scratch_;
  int files_ = 0;
};

TEST_F(SPreaderSpbTest, ExampleStreamInBothByteOrders) {
  // The same logical stream in either byte order must give identical fields and events.
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    SPreader_spb reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open(reader, example_stream(big_endian)));
    EXPECT_EQ(reader.p_count, 0);
    EXPECT_EQ(reader.datatype, SP_FLOAT);
    EXPECT_EQ(reader.finalizemethod, SP_QUAD_TREE);
    EXPECT_EQ(reader.npoints, 3);
    ASSERT_EQ(reader.ncomments, 1);
    EXPECT_EQ(reader.comments[0], "0");
    ASSERT_TRUE(reader.bb_min_f && reader.bb_max_f);
    EXPECT_EQ(reader.bb_max_f[0], 8.0f);
    EXPECT_EQ(reader.bb_max_f[1], 8.0f);
    EXPECT_EQ(reader.bb_max_f[2], 1.0f);
    EXPECT_FALSE(reader.bb_min_d || reader.offset_d);

    EXPECT_EQ(drain(reader), kExampleEvents);
    EXPECT_EQ(reader.read_event(), 0);  // the end repeats
    EXPECT_EQ(reader.p_count, 3);
    reader.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // After close, p_count returns to -1 while npoints keeps the count that the run confirmed.
    EXPECT_EQ(reader.p_count, -1);
    EXPECT_EQ(reader.npoints, 3);
  }
}

TEST_F(SPreaderSpbTest, DoubleSlotsFillPointDOnlyAndTakeCellFromFirstFourBytes) {
  ByteEncoder out(true);
  put_header(out, true, kDoubleQuad, {}, 2);
  out.put_u8(1);
  for (double v : {0.1, 0.2, 0.3, 10.1, 10.2, 10.3}) out.put_double(v);
  // The middle slot is a cell whose index must come from the first four of its 24 bytes, with the
  // 0xEE padding ignored.
  put_blocks(out, {point(0.1, 1e300, -2.5), cell(1234567), point(10.3, 10.2, 10.1)}, true);

  SPreader_spb reader;
  // point_f is preset so that the check after draining proves double slots leave it untouched.
  reader.point_f[0] = 42.0f;
  ASSERT_TRUE(open(reader, out.bytes()));
  EXPECT_EQ(reader.datatype, SP_DOUBLE);
  ASSERT_TRUE(reader.bb_min_d && reader.bb_max_d);
  EXPECT_EQ(reader.bb_min_d[0], 0.1);
  EXPECT_EQ(reader.bb_max_d[2], 10.3);
  EXPECT_FALSE(reader.bb_min_f);
  EXPECT_EQ(drain(reader), (std::vector<std::string>{"p 0.10000000000000001 1.0000000000000001e+300 -2.5",
                                                     "c 1234567", "p 10.300000000000001 10.199999999999999 10.1",
                                                     "end"}));
  EXPECT_EQ(reader.point_f[0], 42.0f);
  reader.close();
}

TEST_F(SPreaderSpbTest, OffsetFlagSkipsOneByteThenReadsThreeDoubles) {
  ByteEncoder out(false);
  // These flags make the reader expect an offset. One empty comment and one containing a blank
  // check that comment text is taken by its length, not split into words.
  put_header(out, false, 0x44, {"a b", ""}, -1);
  out.put_u8(0xAB);  // carries nothing
  // The offset is three doubles even though the datatype is SP_FLOAT.
  for (double v : {1e6, -2.5, 0.125}) out.put_double(v);
  out.put_u8(0);  // no box
  put_blocks(out, {point(1, 2, 3), cell(4)}, false);

  SPreader_spb reader;
  ASSERT_TRUE(open(reader, out.bytes()));
  EXPECT_EQ(reader.finalizemethod, SP_QUAD_TREE);
  EXPECT_EQ(reader.comments, (std::vector<std::string>{"a b", ""}));
  ASSERT_TRUE(reader.offset_d);
  EXPECT_EQ(reader.offset_d[0], 1e6);
  EXPECT_EQ(reader.offset_d[1], -2.5);
  EXPECT_EQ(reader.offset_d[2], 0.125);
  EXPECT_FALSE(reader.bb_min_f || reader.bb_min_d);
  EXPECT_EQ(reader.npoints, -1);
  EXPECT_EQ(drain(reader), (std::vector<std::string>{"p 1 2 3", "c 4", "end"}));
  reader.close();
}

TEST_F(SPreaderSpbTest, BlockBoundaries) {
  // Slot counts around the 32-slot block size, mixing points and cells.
  for (int count : {1, 31, 32, 33, 64, 70}) {
    SCOPED_TRACE(count);
    std::vector<Slot> slots;
    std::vector<std::string> expected;
    for (int i = 0; i < count; i++) {
      // Every third slot is a cell, so masks carry mixed bits and cells land on both sides of
      // block boundaries.
      if (i % 3 == 2) {
        slots.push_back(cell(i));
        expected.push_back("c " + std::to_string(i));
      } else {
        slots.push_back(point(i, -i, 0.5));
        expected.push_back("p " + std::to_string(i) + " " + std::to_string(-i) + " 0.5");
      }
    }
    expected.push_back("end");
    // Byte order follows parity: odd counts are little-endian and even counts big-endian.
    ByteEncoder out(count % 2 == 0);
    put_header(out, count % 2 == 0, kFloatQuad, {}, -1);
    out.put_u8(0);
    put_blocks(out, slots, false);

    SPreader_spb reader;
    ASSERT_TRUE(open(reader, out.bytes()));
    EXPECT_EQ(drain(reader), expected);
    reader.close();
  }
}

TEST_F(SPreaderSpbTest, TrailingPartialSlotsAndMasksAreIgnored) {
  struct Case {
    const char* name;
    int whole_slots;
    std::string tail;  // bytes after the whole slots
  };
  // The tails are: nothing at all, a lone mask, three bytes of a mask after a full block, a mask
  // with a slot one byte short, and 11 bytes after two slots.
  const Case cases[] = {
      {"header only", 0, ""},
      {"mask without slots", 0, std::string(4, '\xFF')},
      {"partial mask", 32, std::string(3, '\xFF')},
      {"mask and 11 of 12 slot bytes", 32, std::string(4 + 11, '\xFF')},
      {"two slots and a partial one", 2, std::string(11, '\x01')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteEncoder out(false);
    put_header(out, false, kFloatQuad, {}, -1);
    out.put_u8(0);
    // All-ones masks mean even the unused bits of a trailing block claim points, so the reader has
    // to stop where the bytes run out.
    put_blocks(out, std::vector<Slot>(static_cast<size_t>(c.whole_slots), point(1, 2, 3)), false,
               0xFFFFFFFFu);
    const std::string bytes = out.bytes() + c.tail;

    SPreader_spb reader;
    ASSERT_TRUE(open(reader, bytes));
    // Only whole slots produce events. A tail shorter than a slot, or a mask with no slot after
    // it, ends the stream quietly.
    std::vector<std::string> expected(static_cast<size_t>(c.whole_slots), "p 1 2 3");
    expected.push_back("end");
    EXPECT_EQ(drain(reader), expected);
    reader.close();
  }
}

TEST_F(SPreaderSpbTest, EndWarnsOnEveryCallWhenCountDiffers) {
  ByteEncoder out(false);
  put_header(out, false, kFloatQuad, {}, 5);
  out.put_u8(0);
  put_blocks(out, {point(1, 1, 1), point(2, 2, 2), cell(0), point(3, 3, 3)}, false);
  SPreader_spb reader;
  ASSERT_TRUE(open(reader, out.bytes()));
  // Four calls consume the three points and the cell, so the next call is the first to reach the
  // end.
  for (int i = 0; i < 4; i++) reader.read_event();
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.read_event(), 0);
  EXPECT_EQ(reader.read_event(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: reaching EOF with p_count 3 but npoints 5\n"
            "WARNING: reaching EOF with p_count 3 but npoints 5\n");
  reader.close();
  // Close replaces the announced 5 with the 3 points actually read.
  EXPECT_EQ(reader.npoints, 3);
}

TEST_F(SPreaderSpbTest, ReopenAfterBoundingBoxPassKeepsCountOfFirstPass) {
  ByteEncoder out(false);
  put_header(out, false, kFloatQuad, {"7"}, -1);
  out.put_u8(0);
  put_blocks(out, {cell(3), point(1, 5, 2), point(3, 0, 4), cell(2), point(2, 7, -1)}, false);

  SPreader_spb reader;
  ASSERT_TRUE(open(reader, out.bytes()));
  // The pass reads the whole stream, so close records npoints as 3 even though the header left it
  // at -1.
  EXPECT_TRUE(reader.compute_bounding_box());
  reader.close();
  EXPECT_EQ(reader.npoints, 3);

  testing::internal::CaptureStderr();
  // The reopened header again says -1, yet npoints keeps 3. The box from the first pass also
  // stays, although this stream carries none.
  ASSERT_TRUE(open(reader, out.bytes()));
  EXPECT_EQ(reader.npoints, 3);
  EXPECT_EQ(reader.p_count, 0);
  EXPECT_EQ(reader.comments, std::vector<std::string>{"7"});  // replaced, not appended
  EXPECT_EQ(reader.bb_min_f[1], 0.0f);
  EXPECT_EQ(reader.bb_max_f[1], 7.0f);
  EXPECT_EQ(drain(reader).size(), 6u);
  reader.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // count matches: no warning
}

TEST_F(SPreaderSpbTest, FlagsDatatypeAndMethod) {
  struct Case {
    unsigned flags;
    SPdatatype datatype;
    SPfinalizemethod method;
    const char* message;
  };
  // Each flag byte is paired with the datatype and method the reader must report and the exact
  // message it must print. Unknown values fall back to SP_FLOAT or SP_NONE with a warning.
  const Case cases[] = {
      {0x00, SP_FLOAT, SP_NONE, ""},
      {0x08, SP_FLOAT, SP_OCT_TREE, ""},
      {0x05, SP_FLOAT, SP_QUAD_TREE, "WARNING: unknown SPdatatype 1 ... assuming SP_FLOAT\n"},
      {0x87, SP_FLOAT, SP_QUAD_TREE, "WARNING: unknown SPdatatype 3 ... assuming SP_FLOAT\n"},
      {0x0C, SP_FLOAT, SP_CLARKSON_2D, "INFO: point are finalized with SP_CLARKSON_2D\n"},
      {0x12, SP_DOUBLE, SP_CLARKSON_3D, "INFO: point are finalized with SP_CLARKSON_3D\n"},
      {0x3C, SP_FLOAT, SP_NONE, "WARNING: unknown SPfinalizemethod 15 ... assuming SP_NONE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ByteEncoder out(false);
    put_header(out, false, c.flags, {}, -1);
    out.put_u8(0);
    SPreader_spb reader;
    // Preset to a non-default value, so the 0x00 case shows that open sets SP_NONE rather than
    // keeping the old method.
    reader.finalizemethod = SP_OCT_TREE;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open(reader, out.bytes()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(reader.datatype, c.datatype);
    EXPECT_EQ(reader.finalizemethod, c.method);
    reader.close();
  }
}

TEST_F(SPreaderSpbTest, CorruptHeadersFailWithOneErrorAndLeaveFieldsAlone) {
  // Writes a little-endian header up to the comment count, so each case appends only the bytes its
  // error concerns.
  auto header = [](unsigned flags, int32_t ncomments) {
    ByteEncoder out(false);
    out.put_u8(7);
    out.put_u8(1);
    out.put_u8(flags);
    out.put_i32(ncomments);
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty input", "", "input ends inside the format byte"});
  cases.push_back({"format byte only", "\x07", "input ends inside the byte order"});
  cases.push_back({"no flags", std::string("\x07\x01", 2), "input ends inside the flags"});
  cases.push_back({"short comment count", std::string("\x07\x01\x04\x01\x00", 5),
                   "input ends inside the comment count"});
  cases.push_back({"negative comment count", header(4, -1).bytes(),
                   "comment count -1 outside [0, 1000000]"});
  cases.push_back({"absurd comment count", header(4, 1000001).bytes(),
                   "comment count 1000001 outside [0, 1000000]"});
  {
    ByteEncoder out = header(4, 1000000);  // plausible count, but the file ends
    out.put_i32(0);
    // The single zero-length comment reads fine, but the second comment's length is missing.
    cases.push_back({"comments missing", out.bytes(), "input ends inside the comment length"});
  }
  {
    ByteEncoder out = header(4, 2);
    out.put_i32(1);
    out.put_text("x");
    out.put_i32(-5);
    cases.push_back({"negative comment length", out.bytes(),
                     "comment 1 has length -5 outside [0, 1048576]"});
  }
  {
    ByteEncoder out = header(4, 1);
    out.put_i32(0x7fffffff);
    // The length is rejected before any of the 100 bytes are read.
    out.put_text(std::string(100, 'a'));
    cases.push_back({"absurd comment length", out.bytes(),
                     "comment 0 has length 2147483647 outside [0, 1048576]"});
  }
  {
    ByteEncoder out = header(4, 1);
    out.put_i32(1 << 20);  // allowed, but longer than the rest of the file
    out.put_text(std::string(5000, 'a'));
    cases.push_back({"comment past the end", out.bytes(), "input ends inside a comment"});
  }
  {
    ByteEncoder out = header(4, 0);
    // One byte stands where npoints needs four.
    out.put_u8(3);
    cases.push_back({"short npoints", out.bytes(), "input ends inside the npoints"});
  }
  {
    ByteEncoder out = header(4, 0);
    out.put_i32(-2);
    out.put_u8(0);
    cases.push_back({"npoints below -1", out.bytes(), "npoints -2 is negative"});
  }
  {
    // These flags announce an offset of three doubles after one byte, but only one double follows.
    ByteEncoder out = header(0x44, 0);
    out.put_i32(3);
    out.put_u8(0);
    out.put_double(1.0);
    cases.push_back({"short offset", out.bytes(), "input ends inside the offset"});
  }
  {
    ByteEncoder out = header(4, 0);
    out.put_i32(3);
    cases.push_back({"no box flag", out.bytes(), "input ends inside the bounding box flag"});
  }
  {
    // kDoubleQuad flags make the box six doubles.
    ByteEncoder out = header(6, 0);
    out.put_i32(3);
    out.put_u8(1);
    for (int i = 0; i < 5; i++) out.put_double(1.0);  // six needed
    cases.push_back({"short double box", out.bytes(), "input ends inside the bounding box"});
  }

  // Each corrupt header must print exactly one line with the shared prefix and fail open. It must
  // also leave every field at its default, so read_event then returns 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SPreader_spb reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open(reader, c.bytes));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("ERROR: corrupt SPB header: ") + c.message + "\n");
    EXPECT_EQ(reader.p_count, -1);
    EXPECT_EQ(reader.npoints, -1);
    EXPECT_EQ(reader.ncomments, 0);
    EXPECT_TRUE(reader.comments.empty());
    EXPECT_EQ(reader.datatype, SP_FLOAT);
    EXPECT_FALSE(reader.offset_d || reader.bb_min_d || reader.bb_min_f);
    EXPECT_EQ(reader.read_event(), 0);
  }
}

TEST_F(SPreaderSpbTest, WrongFirstByteFailsOpenWithoutEndingTheProcess) {
  std::string bytes = example_stream(false);
  // Changing only the format byte to 6 must make open fail with a message naming both values,
  // instead of ending the process.
  bytes[0] = 6;
  SPreader_spb reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(open(reader, bytes));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: wrong reader (data is 6 but reader is SPB 7)\n");
  EXPECT_EQ(reader.p_count, -1);
  EXPECT_EQ(reader.ncomments, 0);
}

TEST_F(SPreaderSpbTest, NoStream) {
  SPreader_spb reader;
  testing::internal::CaptureStderr();
  // A null stream is refused with the reader's own error rather than read.
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: zero file pointer not supported by SPreader_spb\n");
}

}  // namespace
