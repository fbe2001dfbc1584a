#pragma once
// The host calls as a plug-in sees them.
//
// A plug-in is a shared object that exports two plain C entry points. The
// host first hands it the host table with PexAttach, then starts PexMain with
// the arguments. Every service the plug-in gets from the host goes through
// the table, which holds one function pointer per host function number; the
// Host... calls below cast the entry back to its own type and call it. Texts
// are NUL-terminated; caller text is always passed to a formatted call as a
// "%s" value, never as the format.

#include <stdarg.h>
#include <stdint.h>

extern "C" {

enum {
  kPexAbiVersion = 1,
  kPexHostFunctionCount = 256,
  // The user record the host shares; the attribute word is a 32-bit
  // little-endian value at this offset.
  kPexUserRecordSize = 1500,
  kPexUserAttributeOffset = 608,
  // What HostReadChar gives at the end of the file.
  kPexEndOfFile = -1,
  // What HostOpenFile gives when the file cannot be opened.
  kPexNoFile = 0,
};

// The host function numbers.
enum PexHostNumber {
  kHostOpenFile = 9,
  kHostCloseFile = 16,
  kHostReadChar = 18,
  kHostPrint = 27,
  kHostFilePrint = 28,
  kHostFormat = 31,
  kHostAtEof = 38,
  kHostTextToInt = 73,
  kHostRandom = 76,
  kHostCopyText = 89,
  kHostAppendText = 92,
  kHostTextLength = 105,
  kHostTime = 118,
  kHostLocalTime = 122,
  kHostPause = 127,
  kHostInputLine = 134,
  kHostInstallKeyHook = 146,
  kHostDisplayEnd = 147,
  kHostDisplayBegin = 148,
  kHostShowFile = 160,
  kHostClearToEol = 192,
  kHostGetParameter = 193,
};

typedef void (*PexHostFunction)(void);
// A key hook answers 1 when it took the key (scan code in the high byte).
typedef int (*PexKeyHandler)(uint16_t key);

// The local time broken down; plug-ins read only `second`.
struct PexLocalTime {
  int16_t second;
  int16_t minute;
  int16_t hour;
  int16_t day;
  int16_t month;
  int16_t year;
  int16_t weekday;
  int16_t yearday;
};

struct PexHostTable {
  uint32_t abi_version;
  PexHostFunction functions[kPexHostFunctionCount];
  // The system directory, ending in a separator.
  const char* system_path;
  uint16_t node_number;
  // kPexUserRecordSize bytes.
  const uint8_t* current_user;
};

// The type of each table entry, by number.
typedef int (*PexOpenFileFunction)(const char* path, const char* mode);             // 9
typedef void (*PexCloseFileFunction)(int file);                                     // 16
typedef int (*PexReadCharFunction)(int file);                                       // 18
typedef int (*PexPrintFunction)(const char* format, va_list values);                // 27
typedef int (*PexFilePrintFunction)(int file, const char* format, va_list values);  // 28
// Writes at most size - 1 characters and a NUL; gives the full length.
typedef int (*PexFormatFunction)(char* buffer, int size, const char* format,
                                 va_list values);           // 31
typedef int (*PexAtEofFunction)(int file);                  // 38
typedef int16_t (*PexTextToIntFunction)(const char* text);  // 73
typedef int (*PexRandomFunction)(void);                     // 76
// Copies at most size - 1 characters and a NUL.
typedef void (*PexCopyTextFunction)(char* destination, int size, const char* source);  // 89
typedef void (*PexAppendTextFunction)(char* destination, const char* source, int n);   // 92
typedef int (*PexTextLengthFunction)(const char* text);                                // 105
typedef int32_t (*PexTimeFunction)(void);                                              // 118
typedef const PexLocalTime* (*PexLocalTimeFunction)(int32_t time);                     // 122
typedef void (*PexPauseFunction)(uint32_t milliseconds);                               // 127
typedef void (*PexInputLineFunction)(char* buffer, int max, int mode);                 // 134
typedef void (*PexInstallKeyHookFunction)(int kind, PexKeyHandler hook);               // 146
typedef void (*PexDisplayFunction)(void);                                              // 147, 148
typedef void (*PexShowFileFunction)(const char* name, const char* second);             // 160
typedef void (*PexClearToEolFunction)(void);                                           // 192
typedef void (*PexGetParameterFunction)(const char* argument0, const char* name, char* buffer,
                                        int size);  // 193

// The entry points a plug-in exports. PexAttach answers 0 when it can work
// with the table; PexMain's result is dropped.
typedef int (*PexAttachEntry)(const PexHostTable* table);
typedef int (*PexMainEntry)(int argc, char** argv);

#define PEX_EXPORT __attribute__((visibility("default")))

PEX_EXPORT int PexAttach(const PexHostTable* table);

}  // extern "C"

namespace pex {

// The two entries a plug-in calls for every character it reads, as
// PexAttach took them from the table, so that these two calls are inline.
namespace attached_entries {
extern PexReadCharFunction read_char;
extern PexAppendTextFunction append_text;
}  // namespace attached_entries

int HostOpenFile(const char* path, const char* mode);
void HostCloseFile(int file);
inline int HostReadChar(int file) {
  return attached_entries::read_char(file);
}
int HostAtEof(int file);
int HostFilePrint(int file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int HostPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
int HostFormat(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void HostCopyText(char* destination, int size, const char* source);
inline void HostAppendText(char* destination, const char* source, int n) {
  attached_entries::append_text(destination, source, n);
}
int HostTextLength(const char* text);
int16_t HostTextToInt(const char* text);
int HostRandom();
int32_t HostTime();
const PexLocalTime* HostLocalTime(int32_t time);
void HostPause(uint32_t milliseconds);
void HostClearToEol();
void HostInputLine(char* buffer, int max, int mode);
void HostGetParameter(const char* argument0, const char* name, char* buffer, int size);
void HostShowFile(const char* name, const char* second);
void HostDisplayBegin();
void HostDisplayEnd();
void HostInstallKeyHook(int kind, PexKeyHandler hook);

// The host's values.
const char* HostSystemPath();
uint16_t HostNodeNumber();
const uint8_t* HostCurrentUser();

// The table in use, or null before PexAttach.
const PexHostTable* AttachedHost();

}  // namespace pex
