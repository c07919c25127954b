// How code below the driver ends a run it cannot complete: it throws a
// Failure, which carries the line to print and the exit status. Nothing
// below main exits the process: main catches a Failure (and
// std::bad_alloc), lets the unwinding discard what the run had begun (a
// staged output's temporary name, temporary files) and only then prints the
// line and returns the status.
//
// Destructors that complain about an object left unclosed stay quiet while
// a Failure unwinds (std::uncaught_exceptions), so the line stays the run's
// last word.
#ifndef TRILACE_FAILURE_H
#define TRILACE_FAILURE_H

#include <cstdarg>
#include <functional>
#include <stdexcept>
#include <string>

class Failure : public std::runtime_error {
 public:
  // `message`: the line(s) to print, without the final line feed; empty
  // when whoever failed has printed its reason already.
  explicit Failure(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Throws a Failure with the printf-formatted message (one trailing line
// feed, as the format usually ends, is dropped) and `status`.
[[noreturn]] void fail_run(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Runs `body` and returns its status; a Failure or std::bad_alloc escaping
// it is reported here, after the unwinding, as its one line ("ERROR: out of
// memory" for the allocation) on standard error, and its status (1 for the
// allocation) is returned. The driver's main is this around the run.
int report_failure(const std::function<int()>& body);

// The printf-formatted message as fail_run throws it.
std::string failure_message(const char* fmt, va_list args);

#endif
