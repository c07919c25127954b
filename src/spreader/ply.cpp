/*
 * Reads PLY files. get_words splits each line, and parse_header turns the header lines into a
 * ply_file of elements and properties. A caller picks an element with setup_element_read_ply,
 * registers the properties it wants with setup_property_ply (their memory type and offset within
 * its record), then calls get_element_ply once per record. read_record takes values from an
 * ascii_source or binary_source, converts them through ply_value to the caller's types, and reads
 * and discards the properties not asked for. Every fatal error throws a Failure with status 255,
 * and allocation failures are turned into the same kind of error.
 */
#include "ply.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "byteorder.h"
#include "failure.h"
#include "lasutility.h"

// Indexed by the PLY type enumeration. get_prop_type tries these names first, then the older ones
// below.
const char* const type_names[PLY_END_TYPE] = {"invalid", "int8",   "int16",   "int32",  "uint8",
                                              "uint16",  "uint32", "float32", "float64"};
const char* const old_type_names[PLY_END_TYPE] = {"invalid", "char", "short", "int",   "uchar",
                                                  "ushort",  "uint", "float", "double"};
// Sizes in bytes, with the same index.
const int ply_type_size[PLY_END_TYPE] = {0, 1, 2, 4, 1, 2, 4, 4, 8};

namespace {

constexpr int BIG_STRING = ply_line::kSize;

// The library's fatal end: a Failure with one line and status 255 (-1 as an
// exit status). The stream stays its owner's to close.
[[noreturn]] void ply_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void ply_fatal(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string message = failure_message(fmt, args);
  va_end(args);
  // Status 255 is the exit status that -1 becomes.
  throw Failure(message, 255);
}

[[noreturn]] void allocation_bombed(int line) {
  ply_fatal("Memory allocation bombed on line %d in %s\n", line, __FILE__);
}

// A block of the C heap, freed unless handed on with release(): a record
// that fails half-way (the run unwinding) leaves nothing behind.
struct FreeBlock {
  // These blocks come from grow_las and end up as C-heap memory in the caller's records, so they
  // are released with free.
  void operator()(void* block) const { free(block); }
};
template <typename T>
using HeapBlock = std::unique_ptr<T, FreeBlock>;

// Grows `block` to `size` bytes or ends the run.
template <typename T>
void grow_or_die(HeapBlock<T>& block, size_t size, int line) {
  void* grown = block.get();
  if (!grow_las(&grown, size)) allocation_bombed(line);
  (void)block.release();  // moved by realloc
  block.reset(static_cast<T*>(grown));
}

// ---- header ----------------------------------------------------------------

// A record count: a whole base-10 number in [0, INT_MAX].
bool parse_count(const char* word, int64_t* count) {
  // errno is cleared so that an ERANGE left over from an earlier call cannot reject this word.
  // "12x" fails the end check, and "-1" fails the sign check.
  errno = 0;
  char* end = nullptr;
  const long long value = strtoll(word, &end, 10);
  if (end == word || *end != '\0' || errno == ERANGE || value < 0) return false;
  *count = value;
  return true;
}

bool add_element(ply_file* plyfile, char** words, int nwords) {
  // For example, "element vertex 8" names the element vertex with 8 records. Words past the third
  // are ignored.
  if (nwords < 3) return false;
  ply_element element;
  element.name = words[1];
  if (!parse_count(words[2], &element.num_records)) return false;
  plyfile->elements.push_back(std::move(element));
  return true;
}

// The word count a property line needs, by its second word.
int property_words(const char* second) {
  // "property list uchar int vertex_indices" needs five words, while "property float x" and
  // "property string name" need three.
  if (equal_strings(second, "list")) return 5;
  return 3;
}

bool add_property(ply_file* plyfile, char** words, int nwords) {
  if (plyfile->elements.empty() || nwords < 2 || nwords < property_words(words[1])) return false;
  ply_property prop;
  if (equal_strings(words[1], "list")) {
    prop.kind = PLY_LIST;
    prop.count_file_type = get_prop_type(words[2]);
    prop.file_type = get_prop_type(words[3]);
    prop.name = words[4];
    // A list count is read as an integer before anything else of the list.
    if (prop.count_file_type == PLY_INVALID) return false;
  } else if (equal_strings(words[1], "string")) {
    prop.kind = PLY_STRING;
    prop.file_type = PLY_INT8;
    prop.count_file_type = PLY_INT8;
    prop.name = words[2];
  } else {
    prop.kind = PLY_SCALAR;
    prop.file_type = get_prop_type(words[1]);
    prop.name = words[2];
  }
  // Covers both a scalar's type and a list's item type.
  if (prop.file_type == PLY_INVALID) return false;
  plyfile->elements.back().props.push_back(std::move(prop));
  return true;
}

bool set_format(ply_file* plyfile, char** words, int nwords) {
  if (nwords != 3) return false;
  if (equal_strings(words[1], "ascii")) {
    plyfile->encoding = PLY_ASCII;
  } else if (equal_strings(words[1], "binary_big_endian")) {
    plyfile->encoding = PLY_BINARY_BE;
  } else if (equal_strings(words[1], "binary_little_endian")) {
    plyfile->encoding = PLY_BINARY_LE;
  } else {
    return false;
  }
  // The version is read without checks, and a word that is not a number gives 0.
  plyfile->version = static_cast<float>(strtod(words[2], nullptr));
  return true;
}

// The text of a comment or obj_info line: what follows the keyword and the
// blanks after it (tabs are blanks in the copy of the line).
std::string text_after_keyword(const char* line, const char* keyword) {
  while (*line == ' ') line++;
  line += strlen(keyword);
  while (*line == ' ') line++;
  return line;
}

// Dispatches one header line; false for a line that makes the header
// unreadable.
bool parse_header_line(ply_file* plyfile, char** words, int nwords, const char* orig_line,
                       bool* done) {
  // Blank lines and unknown keywords are passed over.
  if (nwords == 0) return true;
  const char* keyword = words[0];
  if (equal_strings(keyword, "format")) return set_format(plyfile, words, nwords);
  if (equal_strings(keyword, "element")) return add_element(plyfile, words, nwords);
  if (equal_strings(keyword, "property")) return add_property(plyfile, words, nwords);
  if (equal_strings(keyword, "comment")) {
    plyfile->comments.push_back(text_after_keyword(orig_line, "comment"));
  } else if (equal_strings(keyword, "obj_info")) {
    plyfile->obj_info.push_back(text_after_keyword(orig_line, "obj_info"));
  } else if (equal_strings(keyword, "end_header")) {
    *done = true;
  }
  return true;
}

ply_file* parse_header(FILE* fp) {
  auto plyfile = std::make_unique<ply_file>();
  ply_line* line = &plyfile->line;
  int nwords = 0;
  char* orig_line = nullptr;
  char** words = get_words(fp, line, &nwords, &orig_line);
  // The first line must be "ply". Returning early frees the partly built file through the
  // unique_ptr.
  if (!words || nwords == 0 || !equal_strings(words[0], "ply")) return nullptr;
  plyfile->stream = fp;
  bool done = false;
  while (words && !done) {
    if (!parse_header_line(plyfile.get(), words, nwords, orig_line, &done)) break;
    if (!done) words = get_words(fp, line, &nwords, &orig_line);
  }
  // A header must end with end_header and must have set an encoding.
  if (!done || plyfile->encoding == 0) return nullptr;
  for (ply_element& element : plyfile->elements) {
    // Every flag starts at 0, so each property is read and skipped until setup_property_ply marks
    // it.
    element.store_flags.assign(element.props.size(), 0);
  }
  return plyfile.release();
}

// ---- values ----------------------------------------------------------------

// One value of the file in the three forms a caller's type may take.
struct ply_value {
  // Each value is held in all three forms, so store_item can choose by the caller's type without
  // knowing the file's type.
  int32_t int_val = 0;
  uint32_t uint_val = 0;
  double double_val = 0.0;
};

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int32_t truncate_to_int(double v) {
  // Only NaN compares unequal to itself.
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Truncation to a 64-bit integer (saturating, NaN 0), cut to 32 bits.
uint32_t truncate_to_uint(double v) {
  // Goes through 64 bits, so -1.0 gives 0xFFFFFFFF and 4294967296.0 gives 0.
  if (v != v) return 0;
  if (v >= 9223372036854775807.0) return static_cast<uint32_t>(INT64_MAX);
  if (v <= -9223372036854775808.0) return static_cast<uint32_t>(INT64_MIN);
  return static_cast<uint32_t>(static_cast<int64_t>(v));
}

ply_value from_signed(int64_t v) {
  ply_value value;
  // Both integer forms keep the low 32 bits, and the double follows the signed one. For example,
  // "4294967295" read as int32 gives -1 and 0xFFFFFFFF.
  value.int_val = static_cast<int32_t>(static_cast<uint32_t>(v));
  value.uint_val = static_cast<uint32_t>(v);
  value.double_val = static_cast<double>(value.int_val);
  return value;
}

ply_value from_unsigned(uint32_t v) {
  ply_value value;
  // Values above INT32_MAX wrap, so 3000000000 gives int_val -1294967296.
  value.int_val = static_cast<int32_t>(v);
  value.uint_val = v;
  value.double_val = v;
  return value;
}

ply_value from_double(double v) {
  ply_value value;
  value.int_val = truncate_to_int(v);
  value.uint_val = truncate_to_uint(v);
  value.double_val = v;
  return value;
}

ply_value get_ascii_item(const char* word, int type) {
  switch (type) {
    case PLY_INT8:
    case PLY_INT16:
    case PLY_INT32:
    case PLY_UINT8:
    case PLY_UINT16:
      // strtoll ignores trailing text, and a word that is not a number gives 0. Unsigned 8- and
      // 16-bit values are parsed as signed, so "-1" stored into a uint8 field becomes 255.
      return from_signed(strtoll(word, nullptr, 10));
    case PLY_UINT32:
      return from_unsigned(static_cast<uint32_t>(strtoull(word, nullptr, 10)));
    case PLY_FLOAT32:
    case PLY_FLOAT64:
      return from_double(strtod(word, nullptr));
    default:
      ply_fatal("get_ascii_item: bad type = %d\n", type);
  }
}

// One message per type, by the same index.
const char* const kBinaryReadErrors[PLY_END_TYPE] = {
    nullptr,
    "Error reading Int8 value from file.\n",
    "Error reading Int16 value from file.\n",
    "Error reading Int32 value from file.\n",
    "Error reading Uint8 value from file.\n",
    "Error reading Uint16 value from file.\n",
    "Error reading Uint32 value from file.\n",
    "Error reading Float32 value from file.\n",
    "Error reading Float64 value from file.\n"};

ply_value get_binary_item(FILE* fp, int type, bool big_endian) {
  // The range is checked before ply_type_size is indexed. The 8-byte buffer fits the largest type.
  if (type <= PLY_INVALID || type >= PLY_END_TYPE) {
    ply_fatal("get_binary_item: bad type = %d\n", type);
  }
  unsigned char bytes[8];
  const size_t size = static_cast<size_t>(ply_type_size[type]);
  if (fread(bytes, 1, size, fp) != size) ply_fatal("%s", kBinaryReadErrors[type]);
  switch (type) {
    case PLY_INT8:
      return from_signed(static_cast<int8_t>(bytes[0]));
    case PLY_INT16:
      return from_signed(static_cast<int16_t>(get16(bytes, big_endian)));
    case PLY_INT32:
      return from_signed(static_cast<int32_t>(get32(bytes, big_endian)));
    case PLY_UINT8:
      return from_unsigned(bytes[0]);
    case PLY_UINT16:
      return from_unsigned(get16(bytes, big_endian));
    case PLY_UINT32:
      return from_unsigned(get32(bytes, big_endian));
    case PLY_FLOAT32:
      return from_double(get_float(bytes, big_endian));
    default:
      // After the range check, float64 is the only type left.
      return from_double(get_double(bytes, big_endian));
  }
}

ply_value get_binary_item_LE(FILE* fp, int type) { return get_binary_item(fp, type, false); }
ply_value get_binary_item_BE(FILE* fp, int type) { return get_binary_item(fp, type, true); }

template <typename T>
void put_value(unsigned char* item, T value) {
  // memcpy, because a caller's field offset need not be aligned for the type.
  memcpy(item, &value, sizeof(value));
}

void store_item(unsigned char* item, int type, const ply_value& value) {
  // Narrowing keeps the low bits: 70000 stored as int16 becomes 4464.
  switch (type) {
    case PLY_INT8:
      return put_value(item, static_cast<int8_t>(value.int_val));
    case PLY_INT16:
      return put_value(item, static_cast<int16_t>(value.int_val));
    case PLY_INT32:
      return put_value(item, value.int_val);
    case PLY_UINT8:
      return put_value(item, static_cast<uint8_t>(value.uint_val));
    case PLY_UINT16:
      return put_value(item, static_cast<uint16_t>(value.uint_val));
    case PLY_UINT32:
      return put_value(item, value.uint_val);
    case PLY_FLOAT32:
      return put_value(item, static_cast<float>(value.double_val));
    case PLY_FLOAT64:
      return put_value(item, value.double_val);
    default:
      ply_fatal("store_item: bad type = %d\n", type);
  }
}

// ---- records -----------------------------------------------------------------

// The words of one ASCII record, consumed from the first on.
class ascii_source {
 public:
  ascii_source(char** words, int nwords, const ply_element& element)
      : words_(words), nwords_(nwords), element_(element) {}

  // Each value consumes one word.
  ply_value item(int type) { return get_ascii_item(next_word(), type); }

  // A copy of the next word, or just its consumption.
  char* string(bool store) {
    const char* word = next_word();
    if (!store) return nullptr;
    char* copy = strdup(word);
    if (!copy) allocation_bombed(__LINE__);
    return copy;
  }

 private:
  const char* next_word() {
    // Running out of words is fatal, instead of reading past the array.
    if (next_ >= nwords_) {
      ply_fatal("ply_get_element: a record of element '%s' ends after %d words\n",
                element_.name.c_str(), nwords_);
    }
    return words_[next_++];
  }

  char** words_;
  int nwords_;
  const ply_element& element_;
  int next_ = 0;
};

// The bytes of one binary record, read from the stream in the file's order.
class binary_source {
 public:
  binary_source(FILE* fp, bool big_endian) : fp_(fp), big_endian_(big_endian) {}

  ply_value item(int type) {
    return big_endian_ ? get_binary_item_BE(fp_, type) : get_binary_item_LE(fp_, type);
  }

  // A string is a signed 32-bit little-endian length (in both binary
  // orders) and that many bytes. The buffer grows only with bytes actually
  // read, so a length that runs past the end of the file costs no more
  // memory than the file holds.
  char* string(bool store) {
    unsigned char length_bytes[4];
    if (fread(length_bytes, 1, 4, fp_) != 4) ply_fatal("Error reading length from file.\n");
    // A string's length is in this order for both endiannesses.
    const int32_t length = get_le_int32(length_bytes);
    if (length < 0) ply_fatal("Error: negative string length %d in file.\n", length);
    HeapBlock<char> text;
    char chunk[BIG_STRING];
    for (size_t done = 0, total = static_cast<size_t>(length); done < total;) {
      const size_t want = total - done < sizeof chunk ? total - done : sizeof chunk;
      if (fread(chunk, 1, want, fp_) != want) {
        ply_fatal("Error reading string of length %d from file: the file ends first.\n",
                  length);
      }
      if (store) {
        // The block grows only by the bytes just read, plus one byte for the terminator.
        grow_or_die(text, done + want + 1, __LINE__);
        memcpy(text.get() + done, chunk, want);
      }
      done += want;
    }
    if (!store) return nullptr;
    // A zero length leaves no block, so one byte is allocated to hold the empty string.
    if (!text) grow_or_die(text, 1, __LINE__);
    text.get()[length] = '\0';
    return text.release();
  }

 private:
  FILE* fp_;
  bool big_endian_;
};

// Writes the pointer with memcpy at an offset that may be unaligned. The block then belongs to the
// record's owner.
void store_pointer(unsigned char* at, void* pointer) { memcpy(at, &pointer, sizeof(pointer)); }

// A list's items go to a buffer that doubles as items arrive: a corrupt
// count runs into the end of the record or of the file long before it can
// make us allocate much.
template <typename Source>
void read_list(Source& source, const ply_element& element, const ply_property& prop, bool store,
               unsigned char* record) {
  // The count is taken as int_val, so a uint32 count above INT32_MAX wraps to a negative number
  // and is fatal.
  const ply_value count = source.item(prop.count_file_type);
  if (count.int_val < 0) {
    ply_fatal("ply_get_element: negative list count %d in property '%s' of element '%s'\n",
              count.int_val, prop.name.c_str(), element.name.c_str());
  }
  const int n = count.int_val;
  if (!store) {
    // Unwanted items are still read, so the stream is left at the next property.
    for (int i = 0; i < n; i++) source.item(prop.file_type);
    return;
  }
  store_item(record + prop.count_offset, prop.count_mem_type, count);
  // Checked before ply_type_size is indexed with the caller's type.
  if (prop.mem_type <= PLY_INVALID || prop.mem_type >= PLY_END_TYPE) {
    ply_fatal("store_item: bad type = %d\n", prop.mem_type);
  }
  const size_t item_size = static_cast<size_t>(ply_type_size[prop.mem_type]);
  HeapBlock<unsigned char> items;
  size_t capacity = 0;
  for (int i = 0; i < n; i++) {
    if (static_cast<size_t>(i) == capacity) {
      // The first allocation holds 1024 items, then capacity doubles, never beyond the count. For
      // n = 3000 the steps are 1024, 2048, 3000. A count of 0 allocates nothing and stores a null
      // pointer.
      capacity = std::min(capacity ? 2 * capacity : size_t{1024}, static_cast<size_t>(n));
      grow_or_die(items, capacity * item_size, __LINE__);
    }
    store_item(items.get() + static_cast<size_t>(i) * item_size, prop.mem_type,
               source.item(prop.file_type));
  }
  store_pointer(record + prop.offset, items.release());
}

template <typename Source>
void read_record(const ply_element& element, Source& source, unsigned char* record) {
  // Properties are taken in file order, and every one is consumed whether it is stored or not. The
  // default case is a string.
  for (size_t j = 0; j < element.props.size(); j++) {
    const ply_property& prop = element.props[j];
    const bool store = element.store_flags[j] != 0;
    switch (prop.kind) {
      case PLY_SCALAR: {
        const ply_value value = source.item(prop.file_type);
        if (store) store_item(record + prop.offset, prop.mem_type, value);
        break;
      }
      case PLY_LIST:
        read_list(source, element, prop, store, record);
        break;
      default: {
        char* text = source.string(store);
        if (store) store_pointer(record + prop.offset, text);
        break;
      }
    }
  }
}

// One line per record; words beyond what the properties need are ignored.
void ascii_get_element(ply_file* plyfile, unsigned char* record) {
  int nwords = 0;
  char* orig_line = nullptr;
  // The words point into the file's shared line buffer, so they are valid only until the next
  // read.
  char** words = get_words(plyfile->stream, &plyfile->line, &nwords, &orig_line);
  if (!words) ply_fatal("ply_get_element: unexpected end of file\n");
  ascii_source source(words, nwords, *plyfile->current_element);
  read_record(*plyfile->current_element, source, record);
}

void binary_get_element(ply_file* plyfile, unsigned char* record, bool big_endian) {
  binary_source source(plyfile->stream, big_endian);
  read_record(*plyfile->current_element, source, record);
}

void binary_get_element_LE(ply_file* plyfile, unsigned char* record) {
  binary_get_element(plyfile, record, false);
}

void binary_get_element_BE(ply_file* plyfile, unsigned char* record) {
  binary_get_element(plyfile, record, true);
}

}  // namespace

// ---- interface -----------------------------------------------------------------

char** get_words(FILE* fp, ply_line* line, int* nwords, char** orig_line) {
  // The returned words point into line->str, and the next call overwrites them. str_copy keeps the
  // line intact for comment text.
  char* const str = line->str;
  char* const str_copy = line->str_copy;
  std::vector<char*>& words = line->words;
  // Reserved once for the most words a line can hold, so that splitting
  // never allocates again.
  if (words.capacity() == 0) words.reserve(BIG_STRING / 2);
  words.clear();
  *nwords = 0;

  // At most BIG_STRING - 3 characters of a line are kept.
  if (!fgets(str, BIG_STRING - 2, fp)) return nullptr;
  size_t length = strlen(str);
  if (length > 0 && str[length - 1] == '\n') {
    // The line feed is removed. A carriage return is kept as part of the last word.
    str[--length] = '\0';
  } else {
    // An overlong line keeps its first part; the rest would otherwise come
    // back as a line of its own and be taken for the next record.
    for (int c = fgetc(fp); c != EOF && c != '\n'; c = fgetc(fp)) {
    }
  }
  for (size_t i = 0; i < length; i++) {
    // Tabs become spaces in both buffers, so splitting only has to look for spaces.
    if (str[i] == '\t') str[i] = ' ';
    str_copy[i] = str[i];
  }
  str_copy[length] = '\0';

  char* ptr = str;
  while (*ptr != '\0') {
    while (*ptr == ' ') ptr++;
    if (*ptr == '\0') break;
    // The quote marks are dropped and spaces inside the quotes are kept. For example, comment "a
    // b" c gives comment, a b and c.
    if (*ptr == '"') {
      char* word = ++ptr;
      words.push_back(word);
      char* close = strchr(word, '"');
      if (!close) break;  // unclosed: the word runs to the end of the line
      *close = '\0';
      ptr = close + 1;
    } else {
      words.push_back(ptr);
      while (*ptr != ' ' && *ptr != '\0') ptr++;
      // A terminator ends the word, and the scan resumes after it.
      if (*ptr == ' ') *ptr++ = '\0';
    }
  }
  *nwords = static_cast<int>(words.size());
  *orig_line = str_copy;
  // A blank line still returns a non-null array with a count of 0, so only the end of the file
  // returns null.
  return words.data();
}

int get_prop_type(const char* type_name) {
  // New type names are tried first, then the old ones. An unknown name gives PLY_INVALID.
  for (int i = PLY_INVALID + 1; i < PLY_END_TYPE; i++) {
    if (equal_strings(type_name, type_names[i])) return i;
  }
  for (int i = PLY_INVALID + 1; i < PLY_END_TYPE; i++) {
    if (equal_strings(type_name, old_type_names[i])) return i;
  }
  return PLY_INVALID;
}

ply_file* ply_read(FILE* fp, int* nelems, std::vector<std::string>* elem_names) {
  try {
    // Returns null when the text is not a readable PLY header. The caller owns the file it gets
    // and releases it with free_ply.
    ply_file* plyfile = parse_header(fp);
    if (!plyfile) return nullptr;
    *nelems = static_cast<int>(plyfile->elements.size());
    elem_names->clear();
    for (const ply_element& element : plyfile->elements) elem_names->push_back(element.name);
    return plyfile;
  } catch (const std::bad_alloc&) {
    // An allocation failure while reading the header ends the run with status 255.
    allocation_bombed(__LINE__);
  }
}

ply_file* read_ply(FILE* fp) {
  int nelems = 0;
  std::vector<std::string> elem_names;
  return ply_read(fp, &nelems, &elem_names);
}

const char* setup_element_read_ply(ply_file* plyfile, int index, int64_t* elem_count) {
  // A bad index warns and leaves the current element as it was.
  if (index < 0 || index >= static_cast<int>(plyfile->elements.size())) {
    fprintf(stderr, "Warning:  No element with index %d\n", index);
    return nullptr;
  }
  ply_element* element = &plyfile->elements[static_cast<size_t>(index)];
  // Both setup_property_ply and get_element_ply act on the element chosen here.
  plyfile->current_element = element;
  *elem_count = element->num_records;
  return element->name.c_str();
}

int equal_strings(const char* s1, const char* s2) { return strcmp(s1, s2) == 0 ? 1 : 0; }

void setup_property_ply(ply_file* plyfile, const ply_property* prop) {
  ply_element* element = plyfile->current_element;
  if (!element) return;
  for (size_t j = 0; j < element->props.size(); j++) {
    ply_property& own = element->props[j];
    // The first property with this name is the one matched.
    if (own.name != prop->name) continue;
    // A kind mismatch warns and leaves the property unstored, so it is still read and skipped.
    if (own.kind != prop->kind) {
      fprintf(stderr, "Warning:  Property '%s' in element '%s' is not of the kind asked for\n",
              prop->name.c_str(), element->name.c_str());
      return;
    }
    // Copies the layout of the caller's record, then marks the property so read_record stores it.
    own.mem_type = prop->mem_type;
    own.offset = prop->offset;
    own.count_mem_type = prop->count_mem_type;
    own.count_offset = prop->count_offset;
    element->store_flags[j] = 1;
    return;
  }
  fprintf(stderr, "Warning:  Can't find property '%s' in element '%s'\n", prop->name.c_str(),
          element->name.c_str());
}

void get_element_ply(ply_file* plyfile, void* elem_ptr) {
  // Without a chosen element nothing is read.
  if (!plyfile->current_element) return;
  unsigned char* record = static_cast<unsigned char*>(elem_ptr);
  try {
    if (plyfile->encoding == PLY_ASCII) {
      ascii_get_element(plyfile, record);
    } else if (plyfile->encoding == PLY_BINARY_BE) {
      binary_get_element_BE(plyfile, record);
    } else {
      // Any encoding other than ASCII or big-endian is read as little-endian.
      binary_get_element_LE(plyfile, record);
    }
  } catch (const std::bad_alloc&) {
    allocation_bombed(__LINE__);  // a line's words: an allocation of the body, status 255
  }
}

void close_ply(ply_file* plyfile) {
  if (plyfile->stream) fclose(plyfile->stream);
  // Clearing the stream makes a second close do nothing.
  plyfile->stream = nullptr;
}

void free_ply(ply_file* plyfile) { delete plyfile; }
