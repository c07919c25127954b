// End-to-end: a run that is interrupted or fails never leaves a partial
// output, and never harms the output of an earlier run. A named output grows
// under a temporary name beside it and takes the target's place only when
// the run has succeeded.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mesh_check.h"
#include "meshreader.h"
#include "testutil.h"

namespace {

using mesh_check::Position;

// An unfinalized SPA stream with its box, so that it can come through a
// pipe and the output is created at its first point.
std::string spa_stream(const std::vector<Position>& points, int side) {
  std::string text = "# datatype SP_FLOAT\n# finalizemethod SP_NONE\n# bb_min 0 0 0\n# bb_max " +
                     std::to_string(side) + " " + std::to_string(side) + " 10\n";
  for (const Position& p : points) {
    text += "v " + std::to_string(static_cast<int>(p.first)) + " " +
            std::to_string(static_cast<int>(p.second)) + " 1\n";
  }
  return text;
}

// A grid of points, sheared so that no four are cocircular.
std::vector<Position> sheared_grid(int side, int shift) {
  std::vector<Position> points;
  for (int row = 0; row < side; row++) {
    for (int col = 0; col < side; col++) {
      points.push_back({static_cast<float>(col * 7 + (row * shift) % 5),
                        static_cast<float>(row * 7 + (col * 3) % 4)});
    }
  }
  return points;
}

// A trilace whose standard input is a pipe the test holds open: after the
// bytes it was given, the run waits for more, in the middle of its output,
// until a signal comes.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string>& args, const std::string& first_bytes) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const std::string binary = testutil::trilace_binary();
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[0], STDIN_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(fds[0]);
    input_ = fds[1];
    if (write(input_, first_bytes.data(), first_bytes.size()) !=
        static_cast<ssize_t>(first_bytes.size())) {
      throw std::runtime_error("write to the pipe");
    }
  }
  ~HeldRun() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Sends `signal_number` and returns the wait status.
  int stop(int signal_number) {
    kill(pid_, signal_number);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// Waits (up to ten seconds) until `directory` holds a file other than
// `target` whose name starts with "." + target and which has reached
// `min_size` bytes: the output under its temporary name, being written.
bool wait_for_temporary(const std::string& directory, const std::string& target,
                        off_t min_size) {
  const std::string prefix = "." + target + ".";
  for (int tries = 0; tries < 1000; tries++) {
    for (const std::string& name : testutil::directory_names(directory)) {
      struct stat status;
      if (name.rfind(prefix, 0) == 0 && stat((directory + "/" + name).c_str(), &status) == 0 &&
          status.st_size >= min_size) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

enum class Ending { SIGTERM_, SIGINT_, WRITE_FAILS, SUCCEEDS };

TEST(InterruptedRun, TheEarlierOutputStaysUntilARunSucceeds) {
  const std::vector<Position> earlier_points = sheared_grid(12, 1);
  // Meshes of about 3 and 150 KB.
  const std::vector<Position> later_points = sheared_grid(60, 2);
  const struct {
    const char* name;
    const char* output;
    std::vector<std::string> raster;  // options of a raster output
    Ending ending;
  } cases[] = {
      // 40 MB of cells, reserved and mapped before the signal comes.
      {"SIGTERM, GeoTIFF", "dem.tif", {"-step", "0.04", "-extent", "0", "0", "160", "100"},
       Ending::SIGTERM_},
      {"SIGINT, GeoTIFF", "dem.tif", {"-step", "0.04", "-extent", "0", "0", "160", "100"},
       Ending::SIGINT_},
      {"SIGTERM, ASCII grid", "dem.asc", {"-step", "1"}, Ending::SIGTERM_},
      {"SIGTERM, SMB", "tin.smb", {}, Ending::SIGTERM_},
      {"SIGINT, OFF", "tin.off", {}, Ending::SIGINT_},
      {"file-size limit, SMB", "tin.smb", {}, Ending::WRITE_FAILS},
      {"file-size limit, GeoTIFF", "dem.tif", {"-step", "0.5"}, Ending::WRITE_FAILS},
      {"success, SMB", "tin.smb", {}, Ending::SUCCEEDS},
      {"success, GeoTIFF", "dem.tif", {"-step", "0.5"}, Ending::SUCCEEDS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::string earlier_input = dir.file("earlier.spa");
    testutil::write_file(earlier_input, spa_stream(earlier_points, 500));
    const std::string later_input = dir.file("later.spa");
    testutil::write_file(later_input, spa_stream(later_points, 500));
    const std::string output = dir.file(c.output);
    std::vector<std::string> args = {"-o", output};
    args.insert(args.end(), c.raster.begin(), c.raster.end());

    std::vector<std::string> earlier_args = {"-i", earlier_input};
    earlier_args.insert(earlier_args.end(), args.begin(), args.end());
    const testutil::RunResult earlier = testutil::run_trilace(earlier_args);
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    const std::string earlier_bytes = testutil::read_file(output);
    const std::vector<std::string> inputs_and_output = testutil::directory_names(dir.path());

    switch (c.ending) {
      case Ending::SIGTERM_:
      case Ending::SIGINT_: {
        std::vector<std::string> held_args = {"-ispa"};
        held_args.insert(held_args.end(), args.begin(), args.end());
        const std::string stream = spa_stream(later_points, 500);
        HeldRun run(held_args, stream.substr(0, stream.size() / 2));
        // A GeoTIFF has its full size from its start: wait until it has.
        const bool geotiff = std::string(c.output).find(".tif") != std::string::npos;
        ASSERT_TRUE(wait_for_temporary(dir.path(), c.output, geotiff ? 1 : 0));
        const int signal_number = c.ending == Ending::SIGTERM_ ? SIGTERM : SIGINT;
        const int status = run.stop(signal_number);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        break;
      }
      case Ending::WRITE_FAILS: {
        std::string command = "trap '' XFSZ; ulimit -f 64; \"$1\" -i " + later_input;
        for (const std::string& arg : args) command += " " + arg;
        const testutil::RunResult run = testutil::run_trilace_in_shell(command);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("ERROR: cannot write '" + output + "': "), std::string::npos)
            << run.err;
        break;
      }
      case Ending::SUCCEEDS: {
        std::vector<std::string> later_args = {"-i", later_input};
        later_args.insert(later_args.end(), args.begin(), args.end());
        const testutil::RunResult run = testutil::run_trilace(later_args);
        ASSERT_EQ(run.status, 0) << run.err;
        break;
      }
    }

    EXPECT_EQ(testutil::directory_names(dir.path()), inputs_and_output);
    struct stat status;
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);  // a replaced file keeps its mode
    if (c.ending != Ending::SUCCEEDS) {
      EXPECT_TRUE(testutil::read_file(output) == earlier_bytes);
      continue;
    }
    EXPECT_FALSE(testutil::read_file(output) == earlier_bytes);
    if (c.raster.empty()) {
      meshreader::Mesh mesh;
      std::string error;
      ASSERT_TRUE(meshreader::read_mesh_file(output, meshreader::MeshFormat::SMB, &mesh, &error))
          << error;
      EXPECT_EQ(mesh_check::check_triangulation(later_points, mesh), "");
    }
  }
}

}  // namespace
