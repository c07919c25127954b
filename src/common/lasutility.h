// Thin wrappers around the C library that every file open, buffer growth and
// line scan of the program goes through.
#ifndef TRILACE_LASUTILITY_H
#define TRILACE_LASUTILITY_H

#include <cstddef>
#include <cstdio>

// fopen, but no stream for a null name, a null mode or an empty mode.
FILE* LASfopen(const char* file_name, const char* mode);

// The last component of a path: what follows its last '/', the whole path
// when it has none. Name-based guesses look only here, never at directories.
const char* last_path_component(const char* path);

// realloc that never loses the block: on failure it warns through LASMessage
// and hands back the old block, still valid and still of its old size.
// Callers detect the failure by comparing the result with what they passed
// when the new size is larger (see grow_las).
void* realloc_las(void* ptr, size_t size);

// Grows *block to new_size bytes through realloc_las. Returns false, with
// *block untouched, when the allocation failed.
bool grow_las(void** block, size_t new_size);

// sscanf; returns what vsscanf returns.
int sscanf_las(const char* text, const char* fmt, ...) __attribute__((format(scanf, 2, 3)));

#endif
