/*
 * Implements the C-library wrappers: fopen with its arguments checked, path splitting, realloc
 * growth that warns on failure, and varargs sscanf.
 */
#include "lasutility.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "lasmessage.h"

FILE* LASfopen(const char* file_name, const char* mode) {
  if (file_name == nullptr || mode == nullptr || mode[0] == '\0') return nullptr;
  return fopen(file_name, mode);
}

const char* last_path_component(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void* realloc_las(void* ptr, size_t size) {
  grow_las(&ptr, size);
  return ptr;
}

bool grow_las(void** block, size_t new_size) {
  void* grown = realloc(*block, new_size);
  // A null result for a zero size is not counted as a failure, so *block takes it. Only a failed
  // nonzero request warns and leaves *block as it was.
  if (grown == nullptr && new_size != 0) {
    LASMessage(WARNING, "realloc_las: memory allocation failed\n");
    return false;
  }
  *block = grown;
  return true;
}

int sscanf_las(const char* text, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int result = vsscanf(text, fmt, args);
  va_end(args);
  return result;
}
