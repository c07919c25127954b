#include "testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "failure.h"

namespace testutil {

namespace {

std::atomic<int> temp_counter{0};

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string root = (base && *base) ? base : "/tmp";
  path_ = root + "/trilace-test-" + std::to_string(getpid()) + "-" +
          std::to_string(temp_counter.fetch_add(1));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> directory_names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Starts `program` with `args` (no shell), standard input and output on
// the descriptors given, standard error into the file `err_path`.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    int stdin_fd, int stdout_fd, const std::string& err_path) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stdin_fd < 0 || stdout_fd < 0 || err < 0) _exit(127);
    dup2(stdin_fd, 0);
    dup2(stdout_fd, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for `pid`: how it ended, and its standard error from `err_path`.
RunResult wait_for(pid_t pid, const std::string& err_path) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult result;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.err = read_file(err_path);
  return result;
}

// Runs `program` with `args`, standard input from the descriptor
// `stdin_fd`, while the parent runs `feed` (when given) and then waits;
// both output streams captured. Output goes through temporary files rather
// than pipes so that a child writing a lot to both streams can never block
// on a full pipe.
RunResult run_with_stdin(const std::string& program, const std::vector<std::string>& args,
                         int stdin_fd, const std::function<void()>& feed) {
  TempDir scratch;
  const std::string out_path = scratch.file("stdout");
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = start_program(program, args, stdin_fd, out, scratch.file("stderr"));
  if (out >= 0) close(out);
  if (feed) feed();
  RunResult result = wait_for(pid, scratch.file("stderr"));
  result.out = read_file(out_path);
  return result;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stdin_bytes, bool feed_stdin) {
  TempDir scratch;
  const std::string in_path = scratch.file("stdin");
  write_file(in_path, stdin_bytes);
  const int in = open(feed_stdin ? in_path.c_str() : "/dev/null", O_RDONLY);
  RunResult result = run_with_stdin(program, args, in, nullptr);
  if (in >= 0) close(in);
  return result;
}

RunResult run_trilace_reading_a_reset_socket(const std::vector<std::string>& args,
                                             const std::string& stdin_bytes) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) throw std::runtime_error("socketpair failed");
  const int ours = ends[0];
  const int theirs = ends[1];
  // A byte for our end that nobody reads: closing a socket with unread
  // bytes resets the connection, and the child's reads fail once it has
  // read what was sent.
  if (write(theirs, "x", 1) != 1) throw std::runtime_error("cannot write to the socket");
  fcntl(ours, F_SETFD, FD_CLOEXEC);
  return run_with_stdin(TRILACE_BINARY, args, theirs, [&] {
    close(theirs);
    for (size_t sent = 0; sent < stdin_bytes.size();) {
      const ssize_t n = send(ours, stdin_bytes.data() + sent, stdin_bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the child stopped reading
      sent += static_cast<size_t>(n);
    }
    close(ours);
  });
}

RunResult run_trilace_on_nonblocking_pipes(const std::vector<std::string>& args,
                                           const std::string& stdin_bytes, int* input_flags) {
  using std::chrono::milliseconds;
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
  fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
  TempDir scratch;
  const std::string err_path = scratch.file("stderr");
  const pid_t pid = start_program(TRILACE_BINARY, args, in[0], out[1], err_path);
  close(out[1]);
  std::thread feeder([&] {
    // A child that stops reading makes the write fail, not this process end.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // This process holds the child's end too (for its flags), so a child
    // that has ended leaves the pipe full rather than broken: wait for room
    // a few seconds at most.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    const auto send = [&](size_t from, size_t to) {
      for (size_t sent = from; sent < to;) {
        const ssize_t n = write(in[1], stdin_bytes.data() + sent, to - sent);
        if (n > 0) {
          sent += static_cast<size_t>(n);
          continue;
        }
        pollfd room{in[1], POLLOUT, 0};
        if (n == 0 || errno != EAGAIN || poll(&room, 1, 5000) != 1) return false;
      }
      return true;
    };
    const size_t half = stdin_bytes.size() / 2;
    if (send(0, half)) {
      std::this_thread::sleep_for(milliseconds(300));
      send(half, stdin_bytes.size());
    }
    close(in[1]);
  });
  std::this_thread::sleep_for(milliseconds(600));
  std::string output;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) != 0;) {
    if (n > 0) output.append(buffer, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  feeder.join();
  RunResult result = wait_for(pid, err_path);
  result.out = std::move(output);
  *input_flags = fcntl(in[0], F_GETFL);
  close(in[0]);
  close(out[0]);
  return result;
}

void exit_as_main(const std::function<void()>& body) {
  exit(report_failure([&] {
    body();
    return 0;
  }));
}

std::string trilace_binary() { return TRILACE_BINARY; }

RunResult run_trilace(const std::vector<std::string>& args, const std::string& stdin_bytes,
                      bool feed_stdin) {
  return run_program(TRILACE_BINARY, args, stdin_bytes, feed_stdin);
}

RunResult run_trilace_in_shell(const std::string& script) {
  return run_program("/bin/sh", {"-c", script, "sh", TRILACE_BINARY});
}

template <typename T>
std::string format_triple(const T* p) {
  char text[96];
  snprintf(text, sizeof(text), "%g %g %g", static_cast<double>(p[0]), static_cast<double>(p[1]),
           static_cast<double>(p[2]));
  return text;
}

std::string triple_text(const float* p) { return format_triple(p); }
std::string triple_text(const double* p) { return format_triple(p); }

}  // namespace testutil
