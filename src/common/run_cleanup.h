// What a run must undo however it ends: files that must not outlive it (the
// temporary names of outputs not yet complete) and the progress line on the
// terminal. A run that fails undoes them as it unwinds (the owner of each
// file removes it, see failure.h); this module undoes what is still
// registered when SIGINT, SIGTERM or SIGHUP ends the run, which no unwinding
// reaches. The signal then ends the process as it would have without a
// handler, so the caller sees the same status. A signal that was ignored when the
// first file was registered stays ignored (nohup, background jobs).
//
// The handler may only call what is safe in a signal handler, so the names
// are kept in fixed slots, not in heap strings.
#ifndef TRILACE_RUN_CLEANUP_H
#define TRILACE_RUN_CLEANUP_H

#include <string>

namespace run_cleanup {

// The most files registered at once.
constexpr int kMaxFiles = 4;

// Creates a new file from the mkostemp pattern `path` (its trailing XXXXXX
// replaced by the name taken) and registers it for removal, with the
// signals held off in between, so no signal can leave it behind. Returns
// the open descriptor, or -1 with errno set (EMFILE when every slot is
// taken, ENAMETOOLONG when the name does not fit one).
int create_file(std::string& path);
// Creates a file from the mkostemp pattern `path` (close-on-exec, the
// trailing XXXXXX replaced by the name taken) and unlinks it at once, with
// the signals held off in between, so no signal can leave it behind.
// Returns the open descriptor, or -1 with errno set.
int create_unlinked_file(std::string& path);
// The run no longer owns `path` (it was renamed into place): not removed.
void release(const std::string& path);

// The terminal line on `fd` is showing a progress line (shown true) that a
// signal must erase, or no longer is (false).
void set_progress_line(int fd, bool shown);

}  // namespace run_cleanup

#endif
