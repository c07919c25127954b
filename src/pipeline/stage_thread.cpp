#include "stage_thread.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "failure.h"

namespace {

// The signal that wakes a stage: the first real-time signal the C library
// leaves to programs, which nothing else in the process sends.
int wake_signal() { return SIGRTMIN; }

void do_nothing(int) {}

// Installs the do-nothing handler, without SA_RESTART, once for the process.
void install_wake_handler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action = {};
    action.sa_handler = do_nothing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(wake_signal(), &action, nullptr);
  });
}

}  // namespace

void StageThread::start(std::function<void()> body,
                        std::function<void(std::exception_ptr)> carry) {
  install_wake_handler();
  body_returned_ = false;
  try {
    thread_ = std::thread([this, body = std::move(body), carry = std::move(carry)] {
      try {
        body();
      } catch (...) {
        carry(std::current_exception());
      }
      body_returned_ = true;
    });
  } catch (const std::system_error& error) {
    fail_run(1, "ERROR: cannot start a thread: %s\n", error.what());
  }
}

void StageThread::interrupt_and_join() {
  if (!thread_.joinable()) return;
  // A signal sent just before the thread enters its blocking call is lost
  // on it, so it is sent again until the body has returned.
  while (!body_returned_) {
    pthread_kill(thread_.native_handle(), wake_signal());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  thread_.join();
}
