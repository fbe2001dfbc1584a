/*
 * Answers host calls from memory for the one FakeHost that `active` points to. The constructor
 * fills the table with the functions below and attaches it, so a Host... call lands here, takes
 * its answer from that object's maps and queues, and in many cases adds a line to `calls` that
 * starts with the host function number. Character reads and end-of-file checks leave no line, nor
 * do text copy, append, length and number conversion. Open files live in file-wide state that each
 * new FakeHost resets.
 */
#include "pex/host/fake/fake_host.h"

#include "pex/host/quote.h"

#include <cstdio>
#include <cstring>

namespace pex {

namespace {

// The table's entries are plain functions with no context argument, so they find the fake through
// this pointer. It is set only between a FakeHost's construction and destruction, and the entries
// need it.
FakeHost* active = nullptr;

struct OpenFile {
  std::string path;
  std::string contents;
  std::size_t position = 0;
  // Set by a read that finds nothing left, not by the read of the last character, as with C's
  // feof.
  bool at_end = false;
  bool writing = false;
};
std::map<int, OpenFile> open_files;
// Starts at 1 because 0 is kPexNoFile.
int next_file = 1;

// Formats twice: once to measure, once to write. The first pass uses a copy because vsnprintf uses
// up the list it is given. The size + 1 lets the closing NUL fall on the string's own terminator.
// A format error gives a negative length and so an empty text.
std::string Format(const char* format, va_list values) {
  va_list copy;
  va_copy(copy, values);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(std::size_t(length > 0 ? length : 0), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, values);
  return text;
}

void Record(std::string line) {
  active->calls.push_back(std::move(line));
}

int OpenFileCall(const char* path, const char* mode) {
  std::string name = path;
  OpenFile file;
  file.path = name;
  if (mode[0] == 'r') {
    auto found = active->files.find(name);
    if (found == active->files.end()) {
      Record("9 " + Quoted(name) + " " + Quoted(mode) + " -> 0");
      return kPexNoFile;
    }
    file.contents = found->second;
  } else {
    // Every mode that does not start with 'r' writes: 'a' goes on from the stored text, the others
    // start empty. The file is stored at once, so it exists even if nothing is printed to it.
    file.writing = true;
    if (mode[0] == 'a') file.contents = active->files[name];
    active->files[name] = file.contents;
  }
  int handle = next_file++;
  // The handle keeps its own copy of the contents, so a later change to `files` does not reach a
  // file already open for reading.
  open_files[handle] = file;
  Record("9 " + Quoted(name) + " " + Quoted(mode) + " -> " + std::to_string(handle));
  return handle;
}

void CloseFileCall(int handle) {
  Record("16 " + std::to_string(handle));
  open_files.erase(handle);
}

int ReadCharCall(int handle) {
  // A handle that was never opened, or is already closed, makes at() throw.
  OpenFile& file = open_files.at(handle);
  if (file.position >= file.contents.size()) {
    file.at_end = true;
    return kPexEndOfFile;
  }
  // Going through uint8_t keeps byte 0xff at 255; as a signed char it would be -1, the same as
  // kPexEndOfFile.
  return uint8_t(file.contents[file.position++]);
}

int AtEofCall(int handle) {
  return open_files.at(handle).at_end ? 1 : 0;
}

int FilePrintCall(int handle, const char* format, va_list values) {
  std::string text = Format(format, values);
  Record("28 " + std::to_string(handle) + " " + Quoted(format) + " " + Quoted(text));
  OpenFile& file = open_files.at(handle);
  file.contents += text;
  // The whole text goes back after each print, so a test can look at `files` before the handle is
  // closed.
  active->files[file.path] = file.contents;
  return int(text.size());
}

int PrintCall(const char* format, va_list values) {
  std::string text = Format(format, values);
  Record("27 " + Quoted(format) + " " + Quoted(text));
  active->printed += text;
  return int(text.size());
}

int FormatCall(char* buffer, int size, const char* format, va_list values) {
  std::string text = Format(format, values);
  Record("31 " + Quoted(format) + " " + Quoted(text));
  if (size > 0) {
    // One byte is kept for the NUL: size 8 turns "node-12345" into "node-12", while the result is
    // still 10.
    std::size_t kept = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
  }
  return int(text.size());
}

void CopyTextCall(char* destination, int size, const char* source) {
  if (size <= 0) return;
  std::size_t kept = std::min(std::strlen(source), std::size_t(size - 1));
  std::memcpy(destination, source, kept);
  destination[kept] = '\0';
}

void AppendTextCall(char* destination, const char* source, int n) {
  // n limits the characters added, not the size of the destination, which needs room for the NUL
  // as well. A negative n adds nothing.
  std::strncat(destination, source, std::size_t(n > 0 ? n : 0));
}

int TextLengthCall(const char* text) {
  return int(std::strlen(text));
}

int16_t TextToIntCall(const char* text) {
  // Text without a leading number gives 0. The cast keeps the low 16 bits, so "70000" gives 4464.
  return int16_t(std::atoi(text));
}

int RandomCall() {
  int value = 0;
  if (!active->randoms.empty()) {
    value = active->randoms.front();
    active->randoms.pop_front();
  }
  Record("76 -> " + std::to_string(value));
  return value;
}

int32_t TimeCall() {
  Record("118");
  return 1000;
}

const PexLocalTime* LocalTimeCall(int32_t) {
  // Static, so the pointer stays good after the return; the next call overwrites the same object.
  // The time passed in is ignored.
  static PexLocalTime time{};
  time.second = active->second;
  Record("122");
  return &time;
}

void PauseCall(uint32_t milliseconds) {
  Record("127 " + std::to_string(milliseconds));
}

void ClearToEolCall() {
  Record("192");
}

void InputLineCall(char* buffer, int max, int mode) {
  std::string line;
  if (!active->input_lines.empty()) {
    // A line longer than max is cut and its rest dropped: "hello" with max 3 gives "hel". The
    // buffer needs max + 1 bytes for the NUL.
    line = active->input_lines.front().substr(0, std::size_t(max > 0 ? max : 0));
    active->input_lines.pop_front();
  }
  std::memcpy(buffer, line.c_str(), line.size() + 1);
  Record("134 " + std::to_string(max) + " " + std::to_string(mode) + " -> " + Quoted(line));
}

void GetParameterCall(const char* argument0, const char* name, char* buffer, int size) {
  std::string value;
  auto found = active->parameters.find(name);
  if (found != active->parameters.end()) value = found->second;
  // Leaves room for the NUL: size 6 keeps at most five characters. An unknown name gives an empty
  // text.
  value = value.substr(0, std::size_t(size - 1));
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  Record("193 " + Quoted(argument0) + " " + Quoted(name) + " " + std::to_string(size));
}

void ShowFileCall(const char* name, const char* second) {
  Record("160 " + Quoted(name) + " " + Quoted(second));
}

void DisplayBeginCall() {
  Record("148");
}
void DisplayEndCall() {
  Record("147");
}

void InstallKeyHookCall(int kind, PexKeyHandler hook) {
  Record("146 " + std::to_string(kind));
  active->hook = hook;
}

template <typename Function>
PexHostFunction Generic(Function function) {
  // A function pointer may be stored as another function type as long as it is cast back before
  // the call, which the attaching side does.
  return reinterpret_cast<PexHostFunction>(function);
}

}  // namespace

std::string Quoted(const std::string& text) {
  return QuoteText(text);
}

FakeHost::FakeHost() {
  active = this;
  open_files.clear();
  // Restarting the numbers makes the first file opened under each fake handle 1, so expected call
  // lines can name it.
  next_file = 1;
  table_.abi_version = kPexAbiVersion;
  PexHostFunction* f = table_.functions;
  f[kHostOpenFile] = Generic(&OpenFileCall);
  f[kHostCloseFile] = Generic(&CloseFileCall);
  f[kHostReadChar] = Generic(&ReadCharCall);
  f[kHostAtEof] = Generic(&AtEofCall);
  f[kHostFilePrint] = Generic(&FilePrintCall);
  f[kHostPrint] = Generic(&PrintCall);
  f[kHostFormat] = Generic(&FormatCall);
  f[kHostCopyText] = Generic(&CopyTextCall);
  f[kHostAppendText] = Generic(&AppendTextCall);
  f[kHostTextLength] = Generic(&TextLengthCall);
  f[kHostTextToInt] = Generic(&TextToIntCall);
  f[kHostRandom] = Generic(&RandomCall);
  f[kHostTime] = Generic(&TimeCall);
  f[kHostLocalTime] = Generic(&LocalTimeCall);
  f[kHostPause] = Generic(&PauseCall);
  f[kHostClearToEol] = Generic(&ClearToEolCall);
  f[kHostInputLine] = Generic(&InputLineCall);
  f[kHostGetParameter] = Generic(&GetParameterCall);
  f[kHostShowFile] = Generic(&ShowFileCall);
  f[kHostDisplayBegin] = Generic(&DisplayBeginCall);
  f[kHostDisplayEnd] = Generic(&DisplayEndCall);
  f[kHostInstallKeyHook] = Generic(&InstallKeyHookCall);
  Update();
  PexAttach(&table_);
}

void FakeHost::Update() {
  // The table holds bare pointers into the string and the vector. Assigning either may move its
  // storage, so this must run again after such a change.
  table_.system_path = system_path.c_str();
  table_.node_number = node_number;
  table_.current_user = user.data();
}

FakeHost::~FakeHost() {
  open_files.clear();
  active = nullptr;
}

void FakeHost::SetAttributes(uint32_t attributes) {
  // Low byte first: 0x01020304 is stored as 04 03 02 01. The bytes change in place, so the table's
  // pointer still holds.
  for (int i = 0; i < 4; ++i) user[kPexUserAttributeOffset + i] = uint8_t(attributes >> (8 * i));
}

std::vector<std::string> FakeHost::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    // End the prefix with a blank to pick one function: "1" would also find "16 1" and "118".
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

}  // namespace pex
