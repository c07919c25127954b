/*
 * Formats failure text into a thrown Failure. At the top of the run, it turns an escaping Failure
 * or std::bad_alloc back into a printed line and an exit status.
 */
#include "failure.h"

#include <cstdio>
#include <new>
#include <vector>

void fail_run(int status, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string message = failure_message(fmt, args);
  va_end(args);
  throw Failure(message, status);
}

std::string failure_message(const char* fmt, va_list args) {
  va_list measure;
  va_copy(measure, args);
  // A first vsnprintf with no buffer measures the text. It works on a copy of args because one
  // pass consumes them, and a negative result leaves room only for the terminator.
  const int length = vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
  vsnprintf(text.data(), text.size(), fmt, args);
  std::string message(text.data());
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

int report_failure(const std::function<int()>& body) {
  try {
    return body();
  } catch (const Failure& failure) {
    if (*failure.what() != '\0') fprintf(stderr, "%s\n", failure.what());
    return failure.status();
  } catch (const std::bad_alloc&) {
    fputs("ERROR: out of memory\n", stderr);
    return 1;
  }
}
