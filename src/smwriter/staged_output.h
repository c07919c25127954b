// A named output written under a temporary name and renamed over its
// target only when the run has succeeded, so that a run that fails or is
// interrupted leaves no plausible partial file and an earlier output stays
// as it was. The temporary name lies in the target's directory (a rename
// never crosses file systems) and reads ".<name>.trilace-XXXXXX"; it is
// removed whenever the run ends without commit (see run_cleanup.h).
//
// Only a new file or a regular file under its own name is staged. Anything
// else is written directly, as the name leads: standard output, a link
// (/dev/stdout, a link to a file kept elsewhere), a pipe or a device. The
// renamed file takes the mode (and, where permitted, the owner) of the file
// it replaces, a new one 0666 less the umask; an existing file that is not
// writable is refused as before. A replaced file's other hard links keep
// the earlier content.
#ifndef TRILACE_STAGED_OUTPUT_H
#define TRILACE_STAGED_OUTPUT_H

#include <string>

class StagedOutput {
 public:
  // `target` null: standard output. A temporary name that cannot be created
  // ends the run with "ERROR: cannot open file '<target>' for write." and
  // status 1 (a Failure).
  explicit StagedOutput(const char* target);
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  // Removes the temporary file when there was no commit.
  ~StagedOutput();

  // The name to open for writing: the temporary name, or the target itself
  // when it is written directly; null for standard output.
  const char* file() const;
  bool staged() const { return !temporary_.empty(); }
  // Renames the complete file over the target. A failure ends the run with
  // "ERROR: cannot write '<target>': <reason>" and status 1 (the temporary
  // file removed, the target untouched).
  void commit();

 private:
  // Removes the temporary file, if any: the run ends without commit.
  void discard();

  const char* target_;
  std::string temporary_;
};

#endif
