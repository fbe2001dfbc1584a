#include "pex/host/host.h"

#include <cstdio>
#include <cstdlib>

namespace {

const PexHostTable* attached = nullptr;

const PexHostTable& Attached() {
  if (attached == nullptr) {
    std::fprintf(stderr, "plug-in: no host attached\n");
    std::abort();
  }
  return *attached;
}

// The table entry for `number` as its own type. A call before PexAttach, or
// one the host does not serve, is the plug-in's or the host's own bug.
template <typename Function>
Function Entry(int number) {
  if (Attached().functions[number] == nullptr) {
    std::fprintf(stderr, "plug-in: host function %d is not served\n", number);
    std::abort();
  }
  return reinterpret_cast<Function>(attached->functions[number]);
}

}  // namespace

extern "C" int PexAttach(const PexHostTable* table) {
  if (table == nullptr || table->abi_version != kPexAbiVersion) return 1;
  attached = table;
  return 0;
}

namespace pex {

const PexHostTable* AttachedHost() {
  return attached;
}

int HostOpenFile(const char* path, const char* mode) {
  return Entry<PexOpenFileFunction>(kHostOpenFile)(path, mode);
}

void HostCloseFile(int file) {
  Entry<PexCloseFileFunction>(kHostCloseFile)(file);
}

int HostReadChar(int file) {
  return Entry<PexReadCharFunction>(kHostReadChar)(file);
}

int HostAtEof(int file) {
  return Entry<PexAtEofFunction>(kHostAtEof)(file);
}

int HostFilePrint(int file, const char* format, ...) {
  auto function = Entry<PexFilePrintFunction>(kHostFilePrint);
  va_list values;
  va_start(values, format);
  int result = function(file, format, values);
  va_end(values);
  return result;
}

int HostPrint(const char* format, ...) {
  auto function = Entry<PexPrintFunction>(kHostPrint);
  va_list values;
  va_start(values, format);
  int result = function(format, values);
  va_end(values);
  return result;
}

int HostFormat(char* buffer, int size, const char* format, ...) {
  auto function = Entry<PexFormatFunction>(kHostFormat);
  va_list values;
  va_start(values, format);
  int result = function(buffer, size, format, values);
  va_end(values);
  return result;
}

void HostCopyText(char* destination, int size, const char* source) {
  Entry<PexCopyTextFunction>(kHostCopyText)(destination, size, source);
}

void HostAppendText(char* destination, const char* source, int n) {
  Entry<PexAppendTextFunction>(kHostAppendText)(destination, source, n);
}

int HostTextLength(const char* text) {
  return Entry<PexTextLengthFunction>(kHostTextLength)(text);
}

int16_t HostTextToInt(const char* text) {
  return Entry<PexTextToIntFunction>(kHostTextToInt)(text);
}

int HostRandom() {
  return Entry<PexRandomFunction>(kHostRandom)();
}

int32_t HostTime() {
  return Entry<PexTimeFunction>(kHostTime)();
}

const PexLocalTime* HostLocalTime(int32_t time) {
  return Entry<PexLocalTimeFunction>(kHostLocalTime)(time);
}

void HostPause(uint32_t milliseconds) {
  Entry<PexPauseFunction>(kHostPause)(milliseconds);
}

void HostClearToEol() {
  Entry<PexClearToEolFunction>(kHostClearToEol)();
}

void HostInputLine(char* buffer, int max, int mode) {
  Entry<PexInputLineFunction>(kHostInputLine)(buffer, max, mode);
}

void HostGetParameter(const char* argument0, const char* name, char* buffer, int size) {
  Entry<PexGetParameterFunction>(kHostGetParameter)(argument0, name, buffer, size);
}

void HostShowFile(const char* name, const char* second) {
  Entry<PexShowFileFunction>(kHostShowFile)(name, second);
}

void HostDisplayBegin() {
  Entry<PexDisplayFunction>(kHostDisplayBegin)();
}

void HostDisplayEnd() {
  Entry<PexDisplayFunction>(kHostDisplayEnd)();
}

void HostInstallKeyHook(int kind, PexKeyHandler hook) {
  Entry<PexInstallKeyHookFunction>(kHostInstallKeyHook)(kind, hook);
}

const char* HostSystemPath() {
  return Attached().system_path;
}

uint16_t HostNodeNumber() {
  return Attached().node_number;
}

const uint8_t* HostCurrentUser() {
  return Attached().current_user;
}

}  // namespace pex
