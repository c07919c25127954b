/*
 * Keeps the process-wide level, handler and user data in file-local state. LASMessage counts every
 * call, drops those below the level, formats the rest into a stack buffer and hands them to the
 * handler without trailing line feeds. The default handler prints types without a prefix (DEBUG to
 * INFO, and QUIET) bare. It aligns the continuation lines of prefixed types under the prefix
 * through format_message.
 */
#include "lasmessage.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

uint64_t lasmessage_cnt[8] = {0, 0, 0, 0, 0, 0, 0, 0};

namespace {

constexpr int kMessageBufferSize = 8192;

LAS_MESSAGE_TYPE las_message_level = INFO;
LASMessageHandler message_handler = las_default_message_handler;
void* message_user_data = nullptr;

const char* level_name(int level) {
  static const char* const names[] = {"DEBUG", "VERY_VERBOSE", "VERBOSE", "INFO", "WARNING",
                                      "SERIOUS_WARNING", "ERROR", "FATAL_ERROR", "QUIET"};
  // Indexed by the enum's value, so the names follow its order, DEBUG = 0 through QUIET = 8.
  return (level >= 0 && level <= 8) ? names[level] : "?";
}

const char* prefix_of(LAS_MESSAGE_TYPE type) {
  switch (type) {
    case WARNING: return "WARNING: ";
    case SERIOUS_WARNING: return "SERIOUS WARNING: ";
    case ERROR: return "ERROR: ";
    case FATAL_ERROR: return "FATAL ERROR: ";
    default: return nullptr;
  }
}

}  // namespace

void LASMessage(LAS_MESSAGE_TYPE type, const char* fmt, ...) {
  // QUIET (8) has no counter, since lasmessage_cnt holds only DEBUG through FATAL_ERROR.
  if (type >= DEBUG && type <= FATAL_ERROR) lasmessage_cnt[type]++;
  // At level INFO, DEBUG to VERBOSE are dropped; at level QUIET, every type up to FATAL_ERROR is
  // dropped.
  if (type < las_message_level) return;

  char buffer[kMessageBufferSize];
  va_list args;
  va_start(args, fmt);
  const int length = vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the length the whole text would have had, so a value of 8192 or more means
  // the buffer holds only its first 8191 characters.
  if (length >= kMessageBufferSize) {
    fprintf(stderr, "INTERNAL: message cropped from %d to %d chars", length, kMessageBufferSize);
  }
  size_t n = strlen(buffer);
  while (n > 0 && buffer[n - 1] == '\n') buffer[--n] = '\0';
  message_handler(type, buffer, message_user_data);
}

void set_message_log_level(LAS_MESSAGE_TYPE level) {
  // Setting the same level again logs nothing.
  if (level == las_message_level) return;
  las_message_level = level;
  LASMessage(VERY_VERBOSE, "Log level [%s]", level_name(level));
}

LAS_MESSAGE_TYPE get_message_log_level() { return las_message_level; }

void set_message_handler(LASMessageHandler handler, void* user_data) {
  // A null handler brings back the default, so LASMessage always has a function to call.
  message_handler = handler ? handler : las_default_message_handler;
  message_user_data = user_data;
}

void las_default_message_handler(LAS_MESSAGE_TYPE type, const char* msg, void* /*user_data*/) {
  const char* prefix = prefix_of(type);
  if (!prefix) {
    fprintf(stderr, "%s\n", msg);
    return;
  }
  // format_message may grow the text, so it works on a heap copy it owns.
  char* copy = static_cast<char*>(malloc(strlen(msg) + 1));
  if (!copy) {
    fprintf(stderr, "%s%s\n", prefix, msg);
    return;
  }
  strcpy(copy, msg);
  format_message(copy, static_cast<unsigned>(strlen(prefix)), true);
  fprintf(stderr, "%s%s", prefix, copy);
  free(copy);
}

void format_message(char*& text, unsigned indent, bool append_newline) {
  std::string out;
  out.reserve(strlen(text) + 2);
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\n' && p[1] == '\t') {
      out += '\n';
      out.append(indent, ' ');
      // With the prefix "WARNING: " (indent 9), "a\n\tb" becomes "a\n" plus nine blanks and then
      // "b", which lines b up under a.
      ++p;  // the tab is replaced by the indentation
    } else {
      out += *p;
    }
  }
  if (append_newline) out += '\n';
  char* grown = static_cast<char*>(realloc(text, out.size() + 1));
  if (!grown) return;  // keep the original text rather than lose it
  memcpy(grown, out.c_str(), out.size() + 1);
  text = grown;
}
