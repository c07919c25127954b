#include "blocking_stdio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

void reopen_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  struct stat status;
  if (flags < 0 || (flags & O_NONBLOCK) == 0 || fstat(fd, &status) != 0) return;
  // The flag means nothing to a regular file, whose offset a new
  // description would not share.
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return;
  char path[32];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  // Opened non-blocking, then switched: opening a FIFO whose other end is
  // already closed would otherwise wait for a new peer for ever.
  const int own = open(path, (flags & O_ACCMODE) | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return;
  if (fcntl(own, F_SETFL, fcntl(own, F_GETFL) & ~O_NONBLOCK) == 0) dup2(own, fd);
  close(own);
}

}  // namespace

void make_standard_streams_blocking() {
  reopen_blocking(STDIN_FILENO);
  reopen_blocking(STDOUT_FILENO);
}
