// End-to-end: output that cannot be written. A full device, a file-size
// limit and a pipe closed by its reader (SIGPIPE ignored, as under some
// supervisors) each end the run with one ERROR line naming the output and
// status 1, and leave no partial output file behind.
#include <gtest/gtest.h>

#include <string>

#include "streamgen.h"
#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::run_trilace_in_shell;

const char* const kFormats[] = {"-osma", "-osmb", "-ooff", "-ovtk", "-oply", "-oply -ascii"};

class WriteFailure : public testing::Test {
 protected:
  // A finalized stream whose mesh takes a few hundred kilobytes in any format.
  std::string write_stream() {
    streamgen::Options options;
    options.format = streamgen::Format::SPB_LE;
    options.level = 5;
    const std::string path = dir_.file("points.spb");
    testutil::write_file(
        path, streamgen::encode_stream(
                  streamgen::generate_points(streamgen::Distribution::UNIFORM, 20000, 3), options));
    return path;
  }
  testutil::TempDir dir_;
};

TEST_F(WriteFailure, FullDeviceAsFileAndAsStandardOutput) {
  const std::string input = write_stream();
  for (const char* format : kFormats) {
    const struct {
      std::string redirect;
      std::string name;
    } outputs[] = {{"-o /dev/full", "/dev/full"}, {"> /dev/full", "standard output"}};
    for (const auto& output : outputs) {
      const RunResult run =
          run_trilace_in_shell("\"$1\" -i " + input + " " + format + " " + output.redirect);
      EXPECT_EQ(run.status, 1) << format << " " << output.redirect;
      EXPECT_EQ(run.err, "ERROR: cannot write '" + output.name + "': No space left on device\n")
          << format << " " << output.redirect;
    }
  }
}

// `ulimit -f` caps the file size; with SIGXFSZ ignored the write that crosses
// the limit fails with EFBIG instead of killing the process.
TEST_F(WriteFailure, FileSizeLimitRemovesThePartialFile) {
  const std::string input = write_stream();
  for (const char* format : kFormats) {
    const std::string output = dir_.file("mesh.out");
    const RunResult run = run_trilace_in_shell("trap '' XFSZ; ulimit -f 64; \"$1\" -i " + input +
                                               " " + format + " -o " + output + " -v");
    EXPECT_EQ(run.status, 1) << format;
    EXPECT_EQ(run.err.substr(run.err.find("ERROR")),
              "ERROR: cannot write '" + output + "': File too large\n")
        << format;
    EXPECT_FALSE(testutil::file_exists(output)) << format;
  }
}

// A name that is a link (think of /dev/stdout) is not removed: only a
// regular file under its own name is the tool's to delete.
TEST_F(WriteFailure, OutputThroughALinkKeepsTheLink) {
  const std::string input = write_stream();
  const std::string target = dir_.file("target.smb");
  const std::string link = dir_.file("link.smb");
  const RunResult run = run_trilace_in_shell("trap '' XFSZ; ulimit -f 64; : > " + target +
                                             "; ln -s " + target + " " + link + "; \"$1\" -i " +
                                             input + " -o " + link);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ERROR: cannot write '" + link + "': File too large\n");
  EXPECT_TRUE(testutil::file_exists(link));
}

TEST_F(WriteFailure, PipeClosedByItsReaderWithSigpipeIgnored) {
  const std::string input = write_stream();
  // The tool's own status follows its message: a pipeline reports its last command's.
  const RunResult run = run_trilace_in_shell(
      "trap '' PIPE; { \"$1\" -i " + input + " -osmb; echo $? >&2; } | head -c 100 >/dev/null");
  EXPECT_EQ(run.err, "ERROR: cannot write 'standard output': Broken pipe\n1\n");
}

}  // namespace
