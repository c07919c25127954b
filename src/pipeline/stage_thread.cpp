#include "stage_thread.h"

#include <system_error>
#include <utility>

#include "failure.h"

void StageThread::start(std::function<void()> body,
                        std::function<void(std::exception_ptr)> carry) {
  try {
    thread_ = std::thread([body = std::move(body), carry = std::move(carry)] {
      try {
        body();
      } catch (...) {
        carry(std::current_exception());
      }
    });
  } catch (const std::system_error& error) {
    fail_run(1, "ERROR: cannot start a thread: %s\n", error.what());
  }
}
