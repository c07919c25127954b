// Writes that fail: every writer on a full device ends the run with one
// ERROR line naming the output and status 1, whether the failure shows in
// the middle of the stream (a buffer flush) or only when the file is closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "smwriter_off.h"
#include "smwriter_ply.h"
#include "smwriter_sma.h"
#include "smwriter_smb.h"
#include "smwriter_vtk.h"
#include "staged_output.h"
#include "writer_fixture.h"

namespace {

struct WriterKind {
  const char* name;
  std::function<std::unique_ptr<SMwriter>(FILE*)> open;
};

template <typename Writer>
std::unique_ptr<SMwriter> open_on(FILE* file) {
  auto writer = std::make_unique<Writer>();
  EXPECT_TRUE(writer->open(file));
  return writer;
}

const WriterKind kWriters[] = {
    {"SMA", open_on<SMwriter_sma>},
    {"SMB", open_on<SMwriter_smb>},
    {"OFF", open_on<SMwriter_off>},
    {"VTK", open_on<SMwriter_vtk>},
    {"PLY", open_on<SMwriter_ply>},
};

// `triangles` triangles on a growing strip of vertices, then close.
void write_strip_and_close(SMwriter& w, int triangles) {
  const float v[3] = {1, 2, 3};
  w.write_vertex(v);
  w.write_vertex(v);
  for (int64_t k = 0; k < triangles; k++) {
    w.write_vertex(v);
    const int64_t t[3] = {k, k + 1, k + 2};
    const bool final[3] = {true, false, false};
    w.write_triangle(t, final);
  }
  w.close();
}

TEST(SMwriterFailure, FullDeviceEndsTheRunWithOneErrorLine) {
  for (const WriterKind& kind : kWriters) {
    // One triangle fails only at the closing flush, 100000 fail on the way.
    for (const int triangles : {1, 100000}) {
      for (const char* path : {static_cast<const char*>(nullptr), "/dev/full"}) {
        const std::string name = path ? path : "standard output";
        EXPECT_EXIT(
            testutil::exit_as_main([&] {
              auto writer = kind.open(fopen("/dev/full", "w"));
              writer->set_output_path(path);
              write_strip_and_close(*writer, triangles);
              exit(0);
            }),
            testing::ExitedWithCode(1),
            "^ERROR: cannot write '" + name + "': No space left on device\n$")
            << kind.name << ", " << triangles << " triangles";
      }
    }
  }
}

// A named output grows under a temporary name beside it: a writer that
// fails leaves neither a partial file nor the temporary one, and the earlier
// output as it was; a complete one takes the earlier output's place.
TEST(SMwriterFailure, FailedOutputLeavesTheEarlierFileAsItWas) {
  writertest::ScratchFile out;
  testutil::write_file(out.path(), "earlier output");
  const std::string directory = std::filesystem::path(out.path()).parent_path();
  const std::vector<std::string> only_the_output = {
      std::filesystem::path(out.path()).filename().string()};
  EXPECT_EXIT(
      testutil::exit_as_main([&] {
        StagedOutput staged(out.path().c_str());
        SMwriter_smb writer;
        writer.open(fopen(staged.file(), "wb"));
        writer.set_output_path(out.path().c_str());
        fclose(writer.file);  // every later write fails
        writer.file = fopen("/dev/full", "w");
        write_strip_and_close(writer, 1);
        staged.commit();
      }),
      testing::ExitedWithCode(1), "cannot write '" + out.path() + "'");
  EXPECT_EQ(out.bytes(), "earlier output");
  EXPECT_EQ(testutil::directory_names(directory), only_the_output);

  StagedOutput staged(out.path().c_str());
  SMwriter_smb writer;
  writer.open(fopen(staged.file(), "wb"));
  writer.set_output_path(out.path().c_str());
  write_strip_and_close(writer, 1);
  EXPECT_EQ(out.bytes(), "earlier output");  // until the commit
  staged.commit();
  writertest::ScratchFile direct;
  SMwriter_smb reference;
  reference.open(direct.open());
  write_strip_and_close(reference, 1);
  EXPECT_EQ(out.bytes(), direct.bytes());
  EXPECT_EQ(testutil::directory_names(directory), only_the_output);
}

}  // namespace
