#include "staged_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "lasutility.h"
#include "run_cleanup.h"

namespace {

// Keeps the temporary name within a directory entry's 255 bytes.
constexpr size_t kNameRoom = 200;

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

[[noreturn]] void cannot_open(const char* target) {
  fail_run(1, "ERROR: cannot open file '%s' for write.", target);
}

}  // namespace

StagedOutput::StagedOutput(const char* target) : target_(target) {
  if (target == nullptr) return;
  struct stat status;
  const bool exists = lstat(target, &status) == 0;
  if (exists ? !S_ISREG(status.st_mode) : errno != ENOENT) return;  // written directly
  if (exists && access(target, W_OK) != 0) cannot_open(target);
  const std::string path = target;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = last_path_component(target);
  temporary_ = directory + "." + name.substr(0, kNameRoom) + ".trilace-XXXXXX";
  const int fd = run_cleanup::create_file(temporary_);
  if (fd < 0) cannot_open(target);
  // mkostemp creates the file for its owner alone; the output gets the
  // mode a plain create (or the replaced file) would have, and a replaced
  // file's owner and group where the process may give them.
  if (exists && fchown(fd, status.st_uid, status.st_gid) != 0) {
    // Not permitted: the file is the process's own, as a new one would be.
  }
  const int mode_set = fchmod(fd, exists ? status.st_mode & 07777 : new_file_mode());
  close(fd);
  if (mode_set != 0) {
    discard();
    cannot_open(target);
  }
}

StagedOutput::~StagedOutput() { discard(); }

void StagedOutput::discard() {
  if (!staged()) return;
  unlink(temporary_.c_str());
  run_cleanup::release(temporary_);
  temporary_.clear();
}

const char* StagedOutput::file() const { return staged() ? temporary_.c_str() : target_; }

void StagedOutput::commit() {
  if (!staged()) return;
  if (rename(temporary_.c_str(), target_) != 0) {
    const int error = errno;
    discard();
    fail_run(1, "ERROR: cannot write '%s': %s", target_, strerror(error));
  }
  run_cleanup::release(temporary_);
  temporary_.clear();
}
