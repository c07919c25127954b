// Small helpers shared by the tests: scratch directories, whole-file I/O and
// running the built trilace binary with its standard error captured.
#ifndef TRILACE_TESTUTIL_H
#define TRILACE_TESTUTIL_H

#include <functional>
#include <string>
#include <vector>

namespace testutil {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away. Unique per process and object,
// so tests may run in parallel.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A point's three coordinates as "%g %g %g", for comparing what readers
// deliver with what a test expects.
std::string triple_text(const float* p);
std::string triple_text(const double* p);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// The names of the entries of `directory`, hidden ones included, sorted.
std::vector<std::string> directory_names(const std::string& directory);

struct RunResult {
  int status = -1;     // exit status, or -1 when the process did not exit normally
  int signal = 0;      // terminating signal, 0 when it exited
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs `program` with `args` (no shell), feeding `stdin_bytes` (or /dev/null
// when empty and feed_stdin is false) and capturing both output streams.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stdin_bytes = std::string(), bool feed_stdin = false);

// Ends the process as the tool's main ends after `body`: a Failure (or an
// allocation failure) escaping it is reported and its status returned, as
// report_failure does; otherwise status 0. For death tests of code that
// ends the run.
[[noreturn]] void exit_as_main(const std::function<void()>& body);

// The path of the built trilace binary.
std::string trilace_binary();

// run_program on the built trilace binary.
RunResult run_trilace(const std::vector<std::string>& args,
                      const std::string& stdin_bytes = std::string(), bool feed_stdin = false);

// run_trilace with standard input a socket that carries `stdin_bytes` and
// is then reset, so that the read after them fails (ECONNRESET) where a pipe
// would end: the run meets a read error in the middle of its input.
RunResult run_trilace_reading_a_reset_socket(const std::vector<std::string>& args,
                                             const std::string& stdin_bytes);

// run_trilace with standard input and output on pipes whose ends in the
// child are non-blocking, as a parent with an event loop may leave them:
// `stdin_bytes` arrive in two halves with a pause between, and the output
// is read only after a longer pause, so the child meets both an empty input
// and a full output. `input_flags` receives the file status flags of the
// input's pipe end as the parent sees them after the run.
RunResult run_trilace_on_nonblocking_pipes(const std::vector<std::string>& args,
                                           const std::string& stdin_bytes, int* input_flags);

// Runs `script` with /bin/sh, the built trilace binary as its "$1", for runs
// that need redirections, traps or limits.
RunResult run_trilace_in_shell(const std::string& script);

}  // namespace testutil

#endif
