// Leveled messages: a process-wide minimum level filters printf-style
// messages, and the survivors go to a handler whose default writes them to
// standard error behind a prefix that names their severity.
#ifndef TRILACE_LASMESSAGE_H
#define TRILACE_LASMESSAGE_H

#include <cstdint>

enum LAS_MESSAGE_TYPE {
  DEBUG = 0,
  VERY_VERBOSE = 1,
  VERBOSE = 2,
  INFO = 3,
  WARNING = 4,
  SERIOUS_WARNING = 5,
  ERROR = 6,
  FATAL_ERROR = 7,
  QUIET = 8
};

typedef void (*LASMessageHandler)(LAS_MESSAGE_TYPE type, const char* msg, void* user_data);

// Calls of LASMessage per type DEBUG..FATAL_ERROR, counted whether or not the
// message passes the level.
extern uint64_t lasmessage_cnt[8];

void LASMessage(LAS_MESSAGE_TYPE type, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
void set_message_log_level(LAS_MESSAGE_TYPE level);
LAS_MESSAGE_TYPE get_message_log_level();
void las_default_message_handler(LAS_MESSAGE_TYPE type, const char* msg, void* user_data);
void set_message_handler(LASMessageHandler handler, void* user_data = nullptr);

// Rewrites text in place for output under a prefix of `indent` characters:
// every line feed followed by a tab becomes a line feed followed by `indent`
// blanks; with append_newline one line feed is added at the end.
void format_message(char*& text, unsigned indent, bool append_newline);

#endif
