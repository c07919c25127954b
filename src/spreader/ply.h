// A small library for reading PLY polygon files: free functions over plain
// records.
//
// A PLY file is a text header that declares elements (a name and a record
// count) with their properties (scalar, list or string, each of a numeric
// type), followed by a body that holds the records of every element in
// header order: ASCII (one record per line), binary big-endian or binary
// little-endian.
//
// Use: read_ply parses the header and leaves the stream at the first body
// byte; setup_element_read_ply picks the element to read; setup_property_ply
// names each wanted property and where it goes in the caller's record;
// get_element_ply then reads one record per call, converting every value
// from the file's type to the caller's. Properties not asked for are read
// and dropped. The body is read strictly forward, so the records of elements
// declared before the chosen one have to be read (and dropped) first.
//
// Headers that cannot be read safely make read_ply return none without a
// message: not PLY, no usable "format" line, no "end_header", an "element"
// or "property" line with too few words, a "property" before any "element",
// an unknown type word, an element count that is not a number in
// [0, 2147483647]. Errors in the body (its early end, a short binary read, a
// record with too few words, a negative list count or string length) end the
// run with one line and status 255 (a Failure), as does a failed allocation.
//
// Every file keeps its own line buffers: files may be read side by side.
#ifndef TRILACE_PLY_H
#define TRILACE_PLY_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Property type codes; the index into the tables below.
enum {
  PLY_INVALID = 0,
  PLY_INT8 = 1,
  PLY_INT16 = 2,
  PLY_INT32 = 3,
  PLY_UINT8 = 4,
  PLY_UINT16 = 5,
  PLY_UINT32 = 6,
  PLY_FLOAT32 = 7,
  PLY_FLOAT64 = 8,
  PLY_END_TYPE = 9
};

// Body encodings.
enum { PLY_ASCII = 1, PLY_BINARY_BE = 2, PLY_BINARY_LE = 3 };

// Property kinds.
enum { PLY_SCALAR = 0, PLY_LIST = 1, PLY_STRING = 2 };

extern const char* const type_names[PLY_END_TYPE];
extern const char* const old_type_names[PLY_END_TYPE];
extern const int ply_type_size[PLY_END_TYPE];

// One property. The same record describes a property of the file and a
// caller's request for it: the file gives name, kind, file_type and
// count_file_type; a request gives mem_type, offset, count_mem_type and
// count_offset. For a list, offset is where the pointer to the items goes;
// for a string, where the pointer to its bytes goes.
struct ply_property {
  std::string name;
  int file_type = PLY_INVALID;
  int mem_type = PLY_INVALID;
  int offset = 0;
  int kind = PLY_SCALAR;
  int count_file_type = PLY_INVALID;
  int count_mem_type = PLY_INVALID;
  int count_offset = 0;
};

// The buffers of one line split into words (see get_words).
struct ply_line {
  static constexpr int kSize = 4096;
  char str[kSize];
  char str_copy[kSize];
  std::vector<char*> words;
};

struct ply_element {
  std::string name;
  int64_t num_records = 0;
  std::vector<ply_property> props;         // header order
  std::vector<unsigned char> store_flags;  // per property: 1 store, 0 drop
};

struct ply_file {
  FILE* stream = nullptr;
  int encoding = 0;
  float version = 0.0f;
  std::vector<ply_element> elements;  // header order
  std::vector<std::string> comments;
  std::vector<std::string> obj_info;
  ply_element* current_element = nullptr;
  ply_line line;  // the header's and an ASCII body's lines
};

// Parses the header on `fp`; none for a header that cannot be read (see
// above). The result is released with free_ply.
ply_file* read_ply(FILE* fp);

// read_ply, also handing out the number of elements and their names.
ply_file* ply_read(FILE* fp, int* nelems, std::vector<std::string>* elem_names);

// Makes element `index` (header order) current, stores its record count in
// *elem_count and returns its name; none, with a warning, when there is no
// such element.
const char* setup_element_read_ply(ply_file* plyfile, int index, int64_t* elem_count);

// 1 when the texts are equal, else 0.
int equal_strings(const char* s1, const char* s2);

// Finds the current element's property named like the request, takes the
// request's memory type, offsets and count fields, and marks it to be
// stored. A missing property, or one of another kind than the request
// (storing a list's pointer where a scalar was asked for could write past the
// caller's field), is reported with a warning and left unstored.
void setup_property_ply(ply_file* plyfile, const ply_property* prop);

// Reads the next record of the current element into `elem_ptr`, at the
// offsets of the stored properties. List items and string bytes handed out
// are allocated with malloc and belong to the caller; a string from a binary
// body is its bytes followed by a zero.
void get_element_ply(ply_file* plyfile, void* elem_ptr);

// Closes the file's stream (standard input too).
void close_ply(ply_file* plyfile);

// Releases the record made by read_ply.
void free_ply(ply_file* plyfile);

// The type code of a header type word, by either of its names; 0 when
// unknown.
int get_prop_type(const char* type_name);

// Reads one line of `fp` and splits it into words: runs of blanks and tabs
// separate words; a word that begins with a double quote runs up to the next
// one and may hold blanks. The words and *orig_line (a copy of the line with
// tabs as blanks and without its line break) point into `line`, valid until
// its next use. A line longer than 4093 characters keeps its first 4093; the
// rest is dropped. Returns none at the end of the input.
char** get_words(FILE* fp, ply_line* line, int* nwords, char** orig_line);

#endif
