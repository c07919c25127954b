// End-to-end tests of the command-line driver: they run the built trilace
// binary and check its standard error, exit status and output files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::run_trilace;
using testutil::RunResult;
using testutil::TempDir;

// Expected first line of the help text; it is written only when help is asked for, ahead of the
// usage line.
const std::string kBanner = "trilace: streaming Delaunay triangulation of point streams\n";
// Every refusal of the command line and every help request starts its standard error with this
// line, so the tests compare against it byte for byte.
const std::string kUsage = "trilace usage error. contact 'trilace-dev@users.invalid'\n";

// Five points with a box, finalized as one cell: a small but complete stream.
const char* const kSpa =
    "# npoints 5\n"
    "# datatype SP_FLOAT\n"
    "# finalizemethod SP_QUAD_TREE\n"
    "# bb_min 0 0 0\n"
    "# bb_max 4 4 1\n"
    "v 0 0 0\n"
    "v 4 0 0.5\n"
    "v 0 4 0.25\n"
    "v 4 4 1\n"
    "v 1 2 0.75\n"
    "x cell 0\n";

// Gives each test its own temporary directory, where inputs are written and outputs are looked
// for.
class Driver : public testing::Test {
 protected:
  // Writes the content under dir_ and returns the full path, so a case can pass it straight to the
  // driver as an argument.
  std::string write_input(const std::string& name, const std::string& content) {
    const std::string path = dir_.file(name);
    testutil::write_file(path, content);
    return path;
  }
  TempDir dir_;
};

// Help: the banner, the usage line, then one line per option of the
// README's option table. An unknown argument is named before the usage line.
TEST_F(Driver, UsageAndHelp) {
  // One run of the driver: its arguments, the exit status it must give, the text that must come
  // before the usage line, and whether the option table must follow it.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string before_usage;
    bool table;
  } cases[] = {
      {{}, 0, "", false},
      {{"-h"}, 0, kBanner, true},
      {{"-help"}, 0, kBanner, true},
      {{"-ispa", "-o", "-h"}, 0, kBanner, true},  // the output name -h acts as help
      {{"-x"}, 1, "ERROR: unknown argument '-x'\n", false},
      {{"-osmb", "-ispa", "-v", "out.smb"}, 1, "ERROR: unknown argument 'out.smb'\n", false},
      {{"-ispa", "-i"}, 1, "", false},  // -i without a file name
  };
  // Expected starts of the table lines, in order; each printed line must be two spaces followed by
  // one of these entries.
  const std::vector<std::string> options = {
      "-i FILE ...", "-iFORMAT", "-o FILE", "-osma -osmb -ooff -ovtk", "-otif -oasc", "-oply",
      "-ascii", "-step S", "-extent", "-nodata V", "-epsg N", "-class LIST", "-drop-class LIST",
      "-keep-withheld", "-max-edge L", "-finalize", "-buffer MB", "-temp DIR", "-threads N", "-osmc",
      "-v, -verbose", "-h, -help"};
  for (const auto& c : cases) {
    const RunResult result = run_trilace(c.args);
    EXPECT_EQ(result.status, c.status);
    // The part of standard error every case shares; for "-x" it is the unknown-argument line
    // followed by kUsage.
    const std::string head = c.before_usage + kUsage;
    // ASSERT rather than EXPECT, because the splitting below assumes the head is really there.
    ASSERT_EQ(result.err.substr(0, head.size()), head);
    // Without a table, nothing may follow the usage line.
    if (!c.table) {
      EXPECT_EQ(result.err, head);
      continue;
    }
    std::vector<std::string> lines;
    // Splits the rest of standard error at each newline, starting just after the head; every table
    // line is expected to end in a newline.
    for (size_t at = head.size(), end; at < result.err.size(); at = end + 1) {
      end = result.err.find('\n', at);
      lines.push_back(result.err.substr(at, end - at));
    }
    // A missing or extra option line fails here, and the whole of standard error is printed to
    // show it.
    ASSERT_EQ(lines.size(), options.size()) << result.err;
    for (size_t k = 0; k < options.size(); k++) {
      // rfind(x, 0) == 0 is a starts-with test, so each line may carry any description after its
      // option.
      EXPECT_EQ(lines[k].rfind("  " + options[k], 0), 0u) << lines[k];
    }
  }
}

// Every option that takes words, with none left: -i and -o give the usage
// line alone, every other option one ERROR line saying what it needs. Any
// of their words but an input's name may ask for help.
TEST_F(Driver, OptionsWithoutTheirWords) {
  // The option is put last on the command line so it has no words left; err is the exact standard
  // error expected.
  const struct {
    const char* option;
    std::string err;  // the whole of standard error
  } cases[] = {
      {"-i", kUsage},
      {"-o", kUsage},
      {"-step", "ERROR: -step needs a positive cell size\n"},
      {"-extent",
       "ERROR: -extent needs four numbers xmin ymin xmax ymax with xmin < xmax and ymin < ymax\n"},
      {"-nodata", "ERROR: -nodata needs a finite number within the float range\n"},
      {"-epsg", "ERROR: -epsg needs a whole EPSG code from 1 to 32766\n"},
      {"-buffer", "ERROR: -buffer needs a positive number of megabytes\n"},
      {"-temp", "ERROR: -temp needs a directory\n"},
      {"-class", "ERROR: -class needs a comma-separated list of classes from 0 to 255\n"},
      {"-drop-class", "ERROR: -drop-class needs a comma-separated list of classes from 0 to 255\n"},
      {"-threads", "ERROR: -threads needs a whole number of threads from 1 to 1024\n"},
  };
  const std::string input = write_input("in.spa", kSpa);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // -finalize and -otif come before the bare option, so what is refused is only the option's
    // missing words.
    const RunResult missing = run_trilace({"-i", input, "-finalize", "-otif", c.option});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, c.err);
    // After -i the word -h is an input file name, not a request for help, so -i has no help case.
    if (std::string(c.option) == "-i") continue;
    // Here -h stands where the option's word should be and must still give the banner, the usage
    // line and status 0.
    const RunResult help = run_trilace({"-i", input, c.option, "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err.rfind(kBanner + kUsage, 0), 0u) << help.err;
  }
}

// -threads takes a whole number from 1 to 1024; anything else is one ERROR
// line and status 1 before anything is read or written.
TEST_F(Driver, ThreadsTakesAWholeNumberFromOneTo1024) {
  const std::string input = write_input("in.spa", kSpa);
  const std::string out = dir_.file("out.smb");
  // Refused in turn: zero, a negative number, a fraction, a word, an empty string, one above the
  // limit and an exponent form.
  for (const char* bad : {"0", "-2", "1.5", "two", "", "1025", "1e9"}) {
    SCOPED_TRACE(bad);
    const RunResult run = run_trilace({"-i", input, "-o", out, "-threads", bad});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ERROR: -threads needs a whole number of threads from 1 to 1024\n");
    // A refused count must stop the run before the output file is created.
    EXPECT_FALSE(testutil::file_exists(out));
  }
  // Both ends of the range, 1 and 1024, must be accepted.
  for (const char* good : {"1", "3", "1024"}) {
    SCOPED_TRACE(good);
    const RunResult run = run_trilace({"-i", input, "-o", out, "-threads", good});
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

// The verbose report's time is the whole run's, as a clock on the wall
// sees it: here the time spent waiting for the input, two seconds less
// whatever a loaded machine takes to start the process.
TEST_F(Driver, VerboseTimeIsTheWholeRunsWallTime) {
  const std::string input = write_input("in.spa", kSpa);
  // The two-second sleep holds back the input on the pipe, so the reported time only covers that
  // wait if it is measured from the start of the whole run; "$1" is the binary.
  const RunResult run = testutil::run_trilace_in_shell(
      "{ sleep 2; cat '" + input + "'; } | \"$1\" -ispa -v -osmb -o '" + dir_.file("out.smb") + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t at = run.err.find("trilace: needed ");
  ASSERT_NE(at, std::string::npos) << run.err;
  // 16 is the length of "trilace: needed ", so stod parses the number that follows; the bound of
  // 1.0 leaves a second of slack against the two-second sleep.
  EXPECT_GE(std::stod(run.err.substr(at + 16)), 1.0) << run.err;
}

TEST_F(Driver, HelpAfterInputOptionIsAFileName) {
  // The word after -i is always taken as the file name, so "-h" becomes an input whose format
  // cannot be guessed.
  const RunResult result = run_trilace({"-i", "-h"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ERROR: could not guess file format from file name '-h'"
            ": name it with -ispa, -ispb, -itxt, -inode, -iraw_d, -iraw_f, -iply or -ishp\n");
}

TEST_F(Driver, InputRefusals) {
  const std::string dir = dir_.path();
  // Each of these inputs is refused with its own message: an empty file and one that has header
  // lines but no points.
  write_input("empty.spa", "");
  write_input("header.spa", "# npoints 3\n# bb_min 0 0 0\n");
  // The explicit length of 16 keeps the zero bytes, which a constructor taking a C string would
  // stop at.
  write_input("garbage.spa", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  // Four bytes of a LAS header; the .las name gives "cut short", while the same bytes named .dtm
  // give a different error.
  write_input("points.las", "LASF");
  write_input("points.dtm", "LASF");
  write_input("points.spa.gz", "");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-osma"}, "ERROR: neither a file name nor a file format were specified\n"},
      {{"-i", dir + "/missing.spa"}, "ERROR: cannot open spreader file [" + dir + "/missing.spa]\n"},
      {{"-i", dir},
       "ERROR: could not guess file format from file name '" + dir +
           "': name it with -ispa, -ispb, -itxt, -inode, -iraw_d, -iraw_f, -iply or -ishp\n"},
      {{"-ispa", "-i", dir}, "ERROR: cannot open spreader file [" + dir + "]\n"},
      {{"-i", dir + "/points.spa.gz"}, "ERROR: cannot open gzipped file '" + dir + "/points.spa.gz'\n"},
      {{"-i", dir + "/points.dtm"}, "ERROR: the lasreadopener pointer is zero\n"},
      {{"-i", dir + "/points.las"}, "ERROR: the LAS header is cut short after 4 bytes\n"},
      {{"-ixyz", "-i", dir + "/empty.spa"}, "ERROR: cannot determine the reader for format 'xyz'\n"},
      {{"-i", dir + "/empty.spa"}, "ERROR: could not open spreader\n"},
      {{"-i", dir + "/header.spa"}, "ERROR: could not open spreader\n"},
      {{"-i", dir + "/garbage.spa"},
       std::string("ERROR: do not understand this line\n\x89PNG\r\n") +
           "ERROR: could not open spreader\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Each case gets the same output path, and no refusal may leave a file there.
    args.insert(args.end(), {"-o", dir_.file("out.sma")});
    const RunResult result = run_trilace(args);
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(testutil::file_exists(dir_.file("out.sma"))) << c.err;
  }
}

// Refused before any point is read, with the way out.
TEST_F(Driver, StandardInputWithoutBoxIsRefusedAtOnce) {
  // The points come with no bounding box in a header and without -finalize, so the driver must
  // refuse before reading any point.
  const RunResult result = run_trilace({"-ispa", "-osma"}, "v 1 2 3\nv 4 5 6\n", true);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "ERROR: standard input has no bounding box and cannot be read twice for one; "
            "-finalize reads it once and needs none\n");
}

// The same file reached by its name, a hard link, a symbolic link or a
// relative path: the output would overwrite the input.
TEST_F(Driver, OutputThatIsTheInputIsRefused) {
  const std::string input = write_input("same.spa", kSpa);
  // A hard link and a symbolic link to the input; the symbolic link's .sma name also picks the
  // writer in the third case.
  std::filesystem::create_hard_link(input, dir_.file("hard.spa"));
  std::filesystem::create_symlink(input, dir_.file("soft.sma"));
  // Reached below through "dir/../<dir name>/same.raw", a path whose text differs from the input's
  // but that names the same file.
  const std::string raw = write_input("same.raw", std::string(36000, '\x01'));
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } cases[] = {
      {{"-i", input, "-o", input, "-osma"}, input,
       "ERROR: output file '" + input + "' is the input file\n"},
      {{"-i", dir_.file("hard.spa"), "-o", input, "-osmb"}, input,
       "ERROR: output file '" + input + "' is the input file\n"},
      {{"-i", input, "-o", dir_.file("soft.sma")}, input,
       "ERROR: output file '" + dir_.file("soft.sma") + "' is the input file\n"},
      {{"-i", raw, "-o", dir_.path() + "/../" + std::filesystem::path(dir_.path()).filename().string() +
                             "/same.raw", "-osmb"},
       raw, ""},
  };
  for (const auto& c : cases) {
    const std::string before = testutil::read_file(c.input);
    const RunResult result = run_trilace(c.args);
    EXPECT_EQ(result.status, 1) << result.err;
    // An empty err means the printed name may take any form, so only the message's ending is
    // checked.
    if (c.err.empty()) {
      EXPECT_NE(result.err.find("is the input file\n"), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, c.err);
    }
    // After each refusal the input's bytes must be unchanged.
    EXPECT_EQ(testutil::read_file(c.input), before) << c.input;
  }
  // Standard output appended to the input file.
  const std::string before = testutil::read_file(input);
  // The shell opens the input for appending as standard output before exec; $0 is the binary and
  // $1 the input, and with no -o the mesh would go to standard output.
  const RunResult appended = testutil::run_program(
      "/bin/sh", {"-c", "exec \"$0\" -i \"$1\" -osma >> \"$1\"", testutil::trilace_binary(), input});
  EXPECT_EQ(appended.status, 1);
  EXPECT_EQ(appended.err, "ERROR: standard output is the input file\n");
  EXPECT_EQ(testutil::read_file(input), before);
}

// A pipe or FIFO named as the input cannot be read twice: without a box in
// its header it is refused before anything is written; with one it is read
// once as usual.
TEST_F(Driver, InputThatCannotBeReadTwiceNeedsItsBox) {
  // A text input with no header box, next to kSpa, which carries one.
  const std::string points = write_input("p.txt", "1 1 0\n5 1 0\n1 5 0\n4 4 1\n");
  const std::string boxed = write_input("p.spa", kSpa);
  const std::string out = dir_.file("m.sma");
  const std::string fifo = dir_.file("fifo");
  const struct {
    const char* name;
    std::string script;  // $0 is trilace, $1 the output
    int status;
  } cases[] = {
      {"pipe as /dev/stdin", "cat " + points + " | \"$0\" -i /dev/stdin -itxt -o \"$1\" -v", 1},
      {"FIFO", "mkfifo " + fifo + " && { cat " + points + " > " + fifo + " & } && \"$0\" -i " +
                   fifo + " -itxt -o \"$1\"; s=$?; rm -f " + fifo + "; wait; exit $s",
       1},
      {"pipe with a box", "cat " + boxed + " | \"$0\" -i /dev/stdin -ispa -o \"$1\"", 0},
  };
  for (const auto& c : cases) {
    const RunResult result =
        testutil::run_program("/bin/sh", {"-c", c.script, testutil::trilace_binary(), out});
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    if (c.status == 0) {
      // A successful run writes the .sma format, which begins with "# nverts".
      EXPECT_EQ(testutil::read_file(out).compare(0, 8, "# nverts"), 0) << c.name;
      // Removed so that no later case can mistake this output for one of its own.
      std::filesystem::remove(out);
      continue;
    }
    // The refusal names the path the driver was given: the FIFO's, or /dev/stdin for the pipe.
    const std::string name = c.script.find("fifo") != std::string::npos ? fifo : "/dev/stdin";
    EXPECT_EQ(result.err, "ERROR: input '" + name +
                              "' is not a regular file and cannot be read twice for its bounding box\n")
        << c.name;
    EXPECT_FALSE(testutil::file_exists(out)) << c.name;
  }
}

TEST_F(Driver, DoubleStreamWithoutSinglePrecisionBoxIsRefused) {
  // The stream has only the double-precision box lines, with no bb_min or bb_max in single
  // precision.
  const std::string path =
      write_input("d.spa", "# datatype SP_DOUBLE\n# bb_min_d 0 0 0\n# bb_max_d 1 1 1\nv 0.5 0.5 0\n");
  const RunResult result = run_trilace({"-i", path, "-osma", "-o", dir_.file("out.sma")});
  EXPECT_EQ(result.status, 1);
  // The header names no finalize method, so the finalization warning comes before the refusal.
  EXPECT_EQ(result.err,
            "WARNING: it seems points are not spatially finalized.\n"
            "ERROR: points have no single-precision bounding box.\n");
  EXPECT_FALSE(testutil::file_exists(dir_.file("out.sma")));
}

TEST_F(Driver, UnwritableOutputIsAFailure) {
  const std::string input = write_input("p.spa", kSpa);
  // None of the parent directories exist, so opening the output fails.
  const std::string output = dir_.file("no/such/dir/out.sma");
  const RunResult result = run_trilace({"-i", input, "-o", output});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ERROR: cannot open file '" + output + "' for write.\n");
}

TEST_F(Driver, NoOutputStillTriangulates) {
  const std::string input = write_input("p.spa", kSpa);
  // Two runs with no -o: one asks for -osmc, the other names no output format at all.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"-osmc"}, std::vector<std::string>{}}) {
    std::vector<std::string> args = {"-i", input, "-v", "-v"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult result = run_trilace(args);
    EXPECT_EQ(result.status, 0);
    // Position 0 means standard error begins with this line.
    EXPECT_EQ(result.err.find("producing no output.\n"), 0u) << result.err;
    // Four corners around one inner point give 2·5 − 2 − 4 = 4 triangles (2n − 2 − h, with 4
    // points on the hull).
    EXPECT_NE(result.err.find("read 5 points. produced TIN with 5 vertices and 4 triangles\n"),
              std::string::npos)
        << result.err;
    // -v twice: the report appears once.
    EXPECT_EQ(result.err.find("trilace: needed"), result.err.rfind("trilace: needed"));
  }
}

// On a terminal (a pseudo-terminal from script(1)) a run shorter than the
// progress line's first seconds shows the verbose report and nothing more.
TEST_F(Driver, ShortVerboseRunOnATerminalHasNoProgressLine) {
  const std::string input = write_input("p.spa", kSpa);
  // script(1) runs the driver on a pseudo-terminal and copies what it shows to its own standard
  // output; the quoting puts the binary path inside the single-quoted command.
  const RunResult result = testutil::run_trilace_in_shell(
      "script -qec '\"'\"$1\"'\" -i " + input + " -osmc -v' /dev/null");
  EXPECT_EQ(result.status, 0) << result.out;
  // The terminal ends each line with "\r\n", so the report must be the last thing shown.
  const std::string report = "read 5 points. produced TIN with 5 vertices and 4 triangles\r\n";
  ASSERT_GE(result.out.size(), report.size()) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - report.size()), report);
  // No escape sequence and no "points read" text, so no progress line was drawn.
  EXPECT_EQ(result.out.find('\033'), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("points read"), std::string::npos) << result.out;
}

TEST_F(Driver, FlagsAndNamesChooseTheWriter) {
  const std::string input = write_input("p.spa", kSpa);
  const struct {
    std::vector<std::string> args;
    const char* output;
    std::string starts_with;
  } cases[] = {
      {{"-osma"}, "a.smb", "# nverts"},          // a flag beats a later name match
      {{"-osmb"}, "b.off", std::string(1, '\0')},
      {{"-ovtk"}, "c.sma", "# nverts"},          // an earlier name match beats a later flag
      {{}, "d.off", "OFF\n"},
      {{}, "e.vtk", "# vtk DataFile Version 2.0\n"},
      {{}, "survey.offshore/tin.vtk", "# vtk DataFile Version 2.0\n"},  // only the file's name
      {{}, "v1.sma_files/tin.off", "OFF\n"},
  };
  // Directory names that contain an extension, to show that only the file's own name is matched.
  std::filesystem::create_directory(dir_.file("survey.offshore"));
  std::filesystem::create_directory(dir_.file("v1.sma_files"));
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-i", input, "-o", dir_.file(c.output)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = run_trilace(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string content = testutil::read_file(dir_.file(c.output));
    // Only the start of each output is compared, enough to tell which writer made it.
    EXPECT_EQ(content.compare(0, c.starts_with.size(), c.starts_with), 0) << c.output;
  }
}

TEST_F(Driver, WritesToStandardOutputWithoutPath) {
  const std::string input = write_input("p.spa", kSpa);
  // With no -o, the OFF mesh is written to standard output.
  const RunResult result = run_trilace({"-i", input, "-ooff"});
  EXPECT_EQ(result.status, 0);
  // An OFF header of 5 vertices, 4 faces and 0 edges, the same mesh as in
  // NoOutputStillTriangulates.
  EXPECT_EQ(result.out.compare(0, 10, "OFF\n5 4 0\n"), 0) << result.out;
  // kSpa is finalized in SP_QUAD_TREE, so no warning or note is printed.
  EXPECT_EQ(result.err, "");
}

TEST_F(Driver, FinalizationWarnings) {
  const struct {
    const char* method;
    const char* warning;
  } cases[] = {
      {"SP_NONE", "WARNING: it seems points are not spatially finalized.\n"},
      {"SP_OCT_TREE", "WARNING: points are not spatially finalized in a 2D quadtree but in a 3D octtree.\n"},
      {"SP_CLARKSON_2D", "WARNING: points are spatially finalized in an unknown manner.\n"},
  };
  for (const auto& c : cases) {
    // The same file name is written again on each pass; the three corner points give one triangle,
    // "3 1 0".
    const std::string input = write_input(
        "w.spa", std::string("# finalizemethod ") + c.method + "\n# bb_min 0 0 0\n# bb_max 2 2 0\n"
                 "v 0 0 0\nv 2 0 0\nv 0 2 0\n");
    const RunResult result = run_trilace({"-i", input, "-ooff"});
    EXPECT_EQ(result.status, 0);
    // Each warning is followed by the note on -finalize, and nothing else is printed.
    EXPECT_EQ(result.err, std::string(c.warning) +
                              "INFO: with -finalize the stream is finalized on the fly, in "
                              "bounded memory.\n");
    EXPECT_EQ(result.out.compare(0, 10, "OFF\n3 1 0\n"), 0) << result.out;
  }
}

TEST_F(Driver, FirstCommentNamesTheCellOfTheBox) {
  // Cell 5 of a larger tree: the root box is [-3, 1] x [0, 4] for the unit box.
  const std::string header = "# bb_min 0 0 0\n# bb_max 1 1 1\n";
  const std::string body = "v 0 0 0\nv 1 0 0\nv 0 1 0\nx cell 5\n";
  const std::string with_cell = write_input("c5.spa", header + "# 5\n" + body);
  RunResult result = run_trilace({"-i", with_cell, "-osma"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("# bb_min -3 0 0\n# bb_max 1 4 1\n"), std::string::npos) << result.out;

  // A first comment that is not a number leaves the header's box as it is.
  const std::string with_word = write_input("abc.spa", header + "# abc\n" + body);
  result = run_trilace({"-i", with_word, "-osma"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("# bb_min 0 0 0\n# bb_max 1 1 1\n"), std::string::npos) << result.out;
}

TEST_F(Driver, DoubleStreamWithBothBoxesIsFedRelativeToItsOffset) {
  // The float box is the double box less offset_d: 1000..1002 becomes 0..2.
  const std::string input = write_input(
      "d.spa",
      "# datatype SP_DOUBLE\n# offset_d 1000 2000 0\n"
      "# bb_min_d 1000 2000 0\n# bb_max_d 1002 2002 0\n# bb_min 0 0 0\n# bb_max 2 2 0\n"
      "v 1000 2000 0\nv 1002 2000 0\nv 1000 2002 0\n");
  const RunResult result = run_trilace({"-i", input, "-ooff"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The OFF output holds the input's own coordinates, such as 1002 2000 0, not the values relative
  // to the offset.
  EXPECT_EQ(result.out, "OFF\n3 1 0\n1000 2000 0\n1002 2000 0\n1000 2002 0\n3 0 1 2\n");
}

}  // namespace
