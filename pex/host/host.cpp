/*
 * Connects a plug-in's Host... calls to the table its host supplies. PexAttach checks the version,
 * keeps the table's address and copies each function pointer into a typed `entry` variable,
 * through which the calls then go. Entries that are null, or not yet taken, point to a stub that
 * prints a message and aborts. The system path, node number and user record are not copied but
 * read from the table at each call.
 */
#include "pex/host/host.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Borrowed, not copied: the table must stay alive for as long as the host's values are read.
const PexHostTable* attached = nullptr;

const PexHostTable& Attached() {
  if (attached == nullptr) {
    std::fprintf(stderr, "plug-in: no host attached\n");
    std::abort();
  }
  return *attached;
}

// A call before PexAttach, or one the host does not serve, is the plug-in's
// or the host's own bug.
[[noreturn]] void Unserved(int number) {
  // Called for its check alone: before any attach it aborts with "no host attached", so the
  // message below is left for a host that lacks the function.
  Attached();
  std::fprintf(stderr, "plug-in: host function %d is not served\n", number);
  std::abort();
}

// Stands in for a missing entry with the entry's own type, so that a call
// through it says which function the host does not serve.
template <int Number, typename Function>
struct Missing;
// Splits a function pointer type into result and arguments, so that Call has exactly the entry's
// signature and can take its place without a cast.
template <int Number, typename Result, typename... Arguments>
struct Missing<Number, Result (*)(Arguments...)> {
  // Needs no return value even where Result is not void, since Unserved never returns.
  static Result Call(Arguments...) { Unserved(Number); }
};

// The host's entries as their own types, taken from the table once when it is
// attached: a plug-in calls some of them once for every character it reads.
template <int Number, typename Function>
Function entry = &Missing<Number, Function>::Call;

template <int Number, typename Function>
void Take(const PexHostTable& table) {
  // A null entry puts the stub back instead of leaving the old pointer, so attaching a second
  // table keeps nothing of the first. The cast must name the type the host's function really has;
  // calling through another type is undefined.
  PexHostFunction given = table.functions[Number];
  entry<Number, Function> =
      given != nullptr ? reinterpret_cast<Function>(given) : &Missing<Number, Function>::Call;
}

// An `entry` is picked by number and type together. A Host... call must use the same pair as its
// line here, or it would reach a separate variable that still holds the stub.
void TakeEntries(const PexHostTable& table) {
  Take<kHostOpenFile, PexOpenFileFunction>(table);
  Take<kHostCloseFile, PexCloseFileFunction>(table);
  Take<kHostReadChar, PexReadCharFunction>(table);
  Take<kHostAtEof, PexAtEofFunction>(table);
  Take<kHostFilePrint, PexFilePrintFunction>(table);
  Take<kHostPrint, PexPrintFunction>(table);
  Take<kHostFormat, PexFormatFunction>(table);
  Take<kHostCopyText, PexCopyTextFunction>(table);
  Take<kHostAppendText, PexAppendTextFunction>(table);
  Take<kHostTextLength, PexTextLengthFunction>(table);
  Take<kHostTextToInt, PexTextToIntFunction>(table);
  Take<kHostRandom, PexRandomFunction>(table);
  Take<kHostTime, PexTimeFunction>(table);
  Take<kHostLocalTime, PexLocalTimeFunction>(table);
  Take<kHostPause, PexPauseFunction>(table);
  Take<kHostClearToEol, PexClearToEolFunction>(table);
  Take<kHostInputLine, PexInputLineFunction>(table);
  Take<kHostGetParameter, PexGetParameterFunction>(table);
  Take<kHostShowFile, PexShowFileFunction>(table);
  Take<kHostDisplayBegin, PexDisplayFunction>(table);
  // Shares its type with the line above; the number alone keeps the two entries apart.
  Take<kHostDisplayEnd, PexDisplayFunction>(table);
  Take<kHostInstallKeyHook, PexInstallKeyHookFunction>(table);
}

}  // namespace

namespace pex::attached_entries {
// These two have their own variables because the inline calls in the header cannot see `entry`,
// which is local to this file. They too start at the stubs, so an early call aborts with a
// message.
PexReadCharFunction read_char = &Missing<kHostReadChar, PexReadCharFunction>::Call;
PexAppendTextFunction append_text = &Missing<kHostAppendText, PexAppendTextFunction>::Call;
}  // namespace pex::attached_entries

extern "C" int PexAttach(const PexHostTable* table) {
  // The version is checked before anything else in the table is used. A refusal changes nothing: a
  // table attached earlier stays in use.
  if (table == nullptr || table->abi_version != kPexAbiVersion) return 1;
  attached = table;
  TakeEntries(*table);
  // Must follow TakeEntries, or these would copy the pointers from before this attach.
  pex::attached_entries::read_char = entry<kHostReadChar, PexReadCharFunction>;
  pex::attached_entries::append_text = entry<kHostAppendText, PexAppendTextFunction>;
  return 0;
}

namespace pex {

// Gives null before an attach instead of aborting, so it can be used to ask whether there is a
// host.
const PexHostTable* AttachedHost() {
  return attached;
}

int HostOpenFile(const char* path, const char* mode) {
  return entry<kHostOpenFile, PexOpenFileFunction>(path, mode);
}

void HostCloseFile(int file) {
  entry<kHostCloseFile, PexCloseFileFunction>(file);
}

int HostAtEof(int file) {
  return entry<kHostAtEof, PexAtEofFunction>(file);
}

int HostFilePrint(int file, const char* format, ...) {
  auto function = entry<kHostFilePrint, PexFilePrintFunction>;
  // C++ cannot pass "..." on to another function, so the table entries take a va_list. Each
  // va_start needs its va_end before the return, hence the result is held in a variable.
  va_list values;
  va_start(values, format);
  int result = function(file, format, values);
  va_end(values);
  return result;
}

int HostPrint(const char* format, ...) {
  auto function = entry<kHostPrint, PexPrintFunction>;
  va_list values;
  va_start(values, format);
  int result = function(format, values);
  va_end(values);
  return result;
}

int HostFormat(char* buffer, int size, const char* format, ...) {
  auto function = entry<kHostFormat, PexFormatFunction>;
  va_list values;
  va_start(values, format);
  // The result is the full length, so one of size or more means the text was cut: 10 for a buffer
  // of 8.
  int result = function(buffer, size, format, values);
  va_end(values);
  return result;
}

void HostCopyText(char* destination, int size, const char* source) {
  entry<kHostCopyText, PexCopyTextFunction>(destination, size, source);
}

int HostTextLength(const char* text) {
  return entry<kHostTextLength, PexTextLengthFunction>(text);
}

int16_t HostTextToInt(const char* text) {
  return entry<kHostTextToInt, PexTextToIntFunction>(text);
}

int HostRandom() {
  return entry<kHostRandom, PexRandomFunction>();
}

int32_t HostTime() {
  return entry<kHostTime, PexTimeFunction>();
}

const PexLocalTime* HostLocalTime(int32_t time) {
  return entry<kHostLocalTime, PexLocalTimeFunction>(time);
}

void HostPause(uint32_t milliseconds) {
  entry<kHostPause, PexPauseFunction>(milliseconds);
}

void HostClearToEol() {
  entry<kHostClearToEol, PexClearToEolFunction>();
}

void HostInputLine(char* buffer, int max, int mode) {
  entry<kHostInputLine, PexInputLineFunction>(buffer, max, mode);
}

void HostGetParameter(const char* argument0, const char* name, char* buffer, int size) {
  entry<kHostGetParameter, PexGetParameterFunction>(argument0, name, buffer, size);
}

void HostShowFile(const char* name, const char* second) {
  entry<kHostShowFile, PexShowFileFunction>(name, second);
}

void HostDisplayBegin() {
  entry<kHostDisplayBegin, PexDisplayFunction>();
}

void HostDisplayEnd() {
  entry<kHostDisplayEnd, PexDisplayFunction>();
}

void HostInstallKeyHook(int kind, PexKeyHandler hook) {
  entry<kHostInstallKeyHook, PexInstallKeyHookFunction>(kind, hook);
}

const char* HostSystemPath() {
  // Read at each call, so a path the host changes in its table shows without a new attach.
  return Attached().system_path;
}

uint16_t HostNodeNumber() {
  return Attached().node_number;
}

const uint8_t* HostCurrentUser() {
  // Points at the host's own record, not a copy, so later changes to those bytes are seen through
  // it.
  return Attached().current_user;
}

}  // namespace pex
