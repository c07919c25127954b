/*
 * On SIGINT, SIGTERM or SIGHUP, removes the registered temporary files and erases a shown progress
 * line, then re-raises the signal. Files are registered in a fixed table of slots that the handler
 * scans. Every slot change happens with those signals blocked, so the handler never sees a
 * half-written name. The handler is installed on the first create_file call or the first progress
 * line shown.
 */
#include "run_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is taken while `used` is set; the name is complete before that.
struct Slot {
  char path[PATH_MAX];
  // volatile sig_atomic_t lets the handler read the flag; it touches the path only in slots where
  // the flag is set.
  volatile sig_atomic_t used;
};
Slot slots[run_cleanup::kMaxFiles];

volatile sig_atomic_t progress_fd = -1;

void remove_registered() {
  for (Slot& slot : slots) {
    if (slot.used) unlink(slot.path);
    slot.used = 0;
  }
}

void erase_progress_line() {
  const int fd = progress_fd;
  if (fd < 0) return;
  // From the line's start: the terminal may have echoed ^C there.
  static const char kErase[] = "\r\033[K";
  const ssize_t ignored = write(fd, kErase, sizeof kErase - 1);
  (void)ignored;
  progress_fd = -1;
}

// Installed with SA_RESETHAND and SA_NODEFER: the raise ends the process
// with the signal's default action at once.
void on_signal(int signal_number) {
  remove_registered();
  erase_progress_line();
  raise(signal_number);
}

void install_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kSignals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kSignals) {
    struct sigaction previous;
    // A signal already ignored, as SIGHUP is under nohup, stays ignored and gets no handler.
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &action, nullptr);
  }
}

// Keeps the handler out while a slot changes.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : kSignals) sigaddset(&blocked, signal_number);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

namespace run_cleanup {

int create_file(std::string& path) {
  // The name is copied, with its terminator, into a slot of PATH_MAX bytes, so it must be shorter
  // than that.
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  install_once();
  const SignalsBlocked blocked;
  for (Slot& slot : slots) {
    if (slot.used) continue;
    memcpy(slot.path, path.c_str(), path.size() + 1);
    // mkostemp fills in the template's trailing XXXXXX in the slot's own copy, so the slot holds
    // the real name before used is set.
    const int fd = mkostemp(slot.path, O_CLOEXEC);
    if (fd < 0) return -1;
    path = slot.path;
    slot.used = 1;
    return fd;
  }
  errno = EMFILE;
  return -1;
}

int create_unlinked_file(std::string& path) {
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const SignalsBlocked blocked;
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // Once unlinked, the file disappears when its descriptor closes, so it needs no slot.
  unlink(name.data());
  path = name.data();
  return fd;
}

void release(const std::string& path) {
  const SignalsBlocked blocked;
  for (Slot& slot : slots) {
    // Only forgets the name; the file itself is not removed here.
    if (slot.used && path == slot.path) slot.used = 0;
  }
}

void set_progress_line(int fd, bool shown) {
  if (shown) install_once();
  progress_fd = shown ? fd : -1;
}

}  // namespace run_cleanup
