/*
 * Carries out the host functions that a plug-in calls. The constructor fills a table with C
 * entries, and these pass a call on to the single active server, which works on its open files,
 * the caller's line, the clock and the settings. The calls are written to the recorder, so the
 * shortcuts for reading and appending single characters are taken only while it is off. Output is
 * flushed to the caller before the server waits or sleeps. Once a caller is found gone or idle,
 * later input calls return an empty line at once. Finish closes the files a plug-in left open.
 */
#include "pex/runner/host_server.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "pex/runner/input_editor.h"
#include "runtime/dos_path.h"

namespace pex {

namespace {

// The table's entries are plain C functions with no object argument, so they find the server here.
// The constructor sets it and the destructor clears it; there can be one server at a time.
HostServer* active = nullptr;

HostServer& Active() {
  if (active == nullptr) {
    std::fprintf(stderr, "pexhost: a host function was called with no server\n");
    std::abort();
  }
  return *active;
}

// A screen file is sent up to this size.
constexpr std::size_t kMaxScreenFile = 1 << 20;
constexpr char kCtrlZ = 0x1a;

// Formats in two passes, first to measure and then to write. vsnprintf uses up the va_list it is
// given, so the measuring pass works on a copy. A format error and an empty result both give an
// empty string.
std::string FormatText(const char* format, va_list values) {
  va_list copy;
  va_copy(copy, values);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(std::size_t(length), '\0');
  // The size passed counts the NUL, which lands on the string's own terminator: for "42" the
  // string holds 2 characters and the size is 3.
  std::vsnprintf(text.data(), text.size() + 1, format, values);
  return text;
}

std::string Number(long long value) {
  return std::to_string(value);
}

// Pads to four digits, so 0x0D gives "0x000D": six characters and a NUL, within the eight bytes of
// the buffer.
std::string Hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// A file that can be shown: a directory of the same name is no screen.
bool IsReadableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Changes only A to Z, so bytes above 127 keep their value whatever the locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

// Trampolines from the table's C entries to the active server.
int ServeOpenFile(const char* path, const char* mode) {
  return Active().OpenFile(path, mode);
}
void ServeCloseFile(int file) {
  Active().CloseFile(file);
}
int ServeReadChar(int file) {
  return Active().ReadChar(file);
}
int ServeAtEof(int file) {
  return Active().AtEof(file);
}
int ServeFilePrint(int file, const char* format, va_list values) {
  return Active().FilePrint(file, format, values);
}
int ServePrint(const char* format, va_list values) {
  return Active().Print(format, values);
}
int ServeFormat(char* buffer, int size, const char* format, va_list values) {
  return Active().Format(buffer, size, format, values);
}
void ServeCopyText(char* destination, int size, const char* source) {
  Active().CopyText(destination, size, source);
}
void ServeAppendText(char* destination, const char* source, int n) {
  Active().AppendText(destination, source, n);
}
int ServeTextLength(const char* text) {
  return Active().TextLength(text);
}
int16_t ServeTextToInt(const char* text) {
  return Active().TextToInt(text);
}
int ServeRandom() {
  return Active().Random();
}
int32_t ServeTime() {
  return Active().Time();
}
const PexLocalTime* ServeLocalTime(int32_t time) {
  return Active().LocalTime(time);
}
void ServePause(uint32_t milliseconds) {
  Active().Pause(milliseconds);
}
void ServeClearToEol() {
  Active().ClearToEol();
}
void ServeInputLine(char* buffer, int max, int mode) {
  Active().InputLine(buffer, max, mode);
}
void ServeGetParameter(const char* argument0, const char* name, char* buffer, int size) {
  Active().GetParameter(argument0, name, buffer, size);
}
void ServeShowFile(const char* name, const char* second) {
  Active().ShowFile(name, second);
}
void ServeDisplayBegin() {
  Active().DisplayBegin();
}
void ServeDisplayEnd() {
  Active().DisplayEnd();
}
void ServeInstallKeyHook(int kind, PexKeyHandler hook) {
  Active().InstallKeyHook(kind, hook);
}

// Gives functions of differing signatures the table's one pointer type. Such a pointer must be
// cast back to its exact signature before it is called, so a trampoline's signature cannot change
// without the plug-in side changing with it.
template <typename Function>
PexHostFunction Generic(Function function) {
  return reinterpret_cast<PexHostFunction>(function);
}

}  // namespace

int64_t SystemClock::Now() {
  return int64_t(std::time(nullptr));
}

// Counts from an arbitrary start and is not moved when the system time is set, so the idle limit
// in InputLine is measured with it and not with Now.
int64_t SystemClock::MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Skips blanks, takes one optional sign and reads digits up to the first other character; text
// with no digits gives 0. The value wraps at 16 bits instead of stopping at a limit: "70000" gives
// 70000 - 65536 = 4464 and "40000" gives -25536.
int16_t DecimalTextToInt(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  // The sign is stepped over whether it is plus or minus.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = uint16_t(value * 10u + unsigned(*p - '0'));
  // Negation is done unsigned too: "-5" becomes 65531, which reads as -5 once converted.
  if (negative) value = uint16_t(0u - value);
  return int16_t(value);
}

HostServer::HostServer(HostSettings settings, line::Line& caller, Clock& clock, Recorder& recorder)
    : settings_(std::move(settings)),
      caller_(caller),
      clock_(clock),
      recorder_(recorder),
      user_(kPexUserRecordSize, 0),
      random_(settings_.seed) {
  // A second server would take over the entries the first one's plug-in is using, so it ends the
  // process.
  if (active != nullptr) {
    std::fprintf(stderr, "pexhost: a second host server\n");
    std::abort();
  }
  active = this;
  for (int i = 0; i < 4; ++i) {
    // The attributes are stored lowest byte first, whatever the machine's byte order: 0x00012345
    // becomes 45 23 01 00.
    user_[kPexUserAttributeOffset + i] = uint8_t(settings_.attributes >> (8 * i));
  }
  table_.abi_version = kPexAbiVersion;
  PexHostFunction* f = table_.functions;
  // A slot is chosen by its constant, not by the order of these lines. Plug-ins call by slot, so
  // each constant has to be paired with the trampoline of matching signature.
  f[kHostOpenFile] = Generic(&ServeOpenFile);
  f[kHostCloseFile] = Generic(&ServeCloseFile);
  f[kHostReadChar] = Generic(&ServeReadChar);
  f[kHostAtEof] = Generic(&ServeAtEof);
  f[kHostFilePrint] = Generic(&ServeFilePrint);
  f[kHostPrint] = Generic(&ServePrint);
  f[kHostFormat] = Generic(&ServeFormat);
  f[kHostCopyText] = Generic(&ServeCopyText);
  f[kHostAppendText] = Generic(&ServeAppendText);
  f[kHostTextLength] = Generic(&ServeTextLength);
  f[kHostTextToInt] = Generic(&ServeTextToInt);
  f[kHostRandom] = Generic(&ServeRandom);
  f[kHostTime] = Generic(&ServeTime);
  f[kHostLocalTime] = Generic(&ServeLocalTime);
  f[kHostPause] = Generic(&ServePause);
  f[kHostClearToEol] = Generic(&ServeClearToEol);
  f[kHostInputLine] = Generic(&ServeInputLine);
  f[kHostGetParameter] = Generic(&ServeGetParameter);
  f[kHostShowFile] = Generic(&ServeShowFile);
  f[kHostDisplayBegin] = Generic(&ServeDisplayBegin);
  f[kHostDisplayEnd] = Generic(&ServeDisplayEnd);
  f[kHostInstallKeyHook] = Generic(&ServeInstallKeyHook);
  // The table borrows these pointers, so neither the system path string nor the user record may be
  // resized or replaced while a plug-in can use the table.
  table_.system_path = settings_.system_path.c_str();
  table_.node_number = settings_.node;
  table_.current_user = user_.data();
}

HostServer::~HostServer() {
  Finish();
  active = nullptr;
}

// May run more than once: after the first time no files are left, and only the flush is repeated.
void HostServer::Finish() {
  for (auto& [handle, file] : files_) {
    file->Close();
    const int closed = handle;  // clang 14 lets no lambda capture a structured binding
    Record([&] { return "16 HostCloseFile " + Number(closed) + " (left open)"; });
  }
  files_.clear();
  // The shortcut in ReadChar would otherwise follow a pointer to a file just destroyed.
  last_file_ = nullptr;
  caller_.Flush();
}

void HostServer::Send(std::string_view text) {
  // The cast keeps bytes above 127 as 128 to 255 where char is signed.
  for (char c : text) caller_.Write(uint8_t(c));
}

int HostServer::OpenFile(const char* path, const char* mode) {
  int handle = kPexNoFile;
  if (int(files_.size()) < kMaxOpenFiles) {
    if (auto file = HostFile::Open(path, mode)) {
      // Numbers count up and are not given out again after a close, so a handle kept too long does
      // not reach a file opened later. A failed open uses up no number.
      handle = next_file_++;
      files_[handle] = std::move(file);
    }
  }
  Record([&] {
    return "9 HostOpenFile " + QuoteText(path) + " " + QuoteText(mode) + " -> " + Number(handle);
  });
  return handle;
}

void HostServer::CloseFile(int file) {
  auto found = files_.find(file);
  bool known = found != files_.end();
  // Cleared before the file is erased, because it may point to that very file. If it pointed to
  // another one, the next read merely looks that up again.
  last_file_ = nullptr;
  if (known) {
    found->second->Close();
    files_.erase(found);
  }
  Record([&] { return "16 HostCloseFile " + Number(file) + (known ? "" : " (no such file)"); });
}

// Remembers the file it finds, which is what lets ReadChar skip the lookup next time. An unknown
// handle leaves the remembered file as it was.
HostFile* HostServer::LookUpFile(int file) {
  auto found = files_.find(file);
  if (found == files_.end()) return nullptr;
  last_handle_ = file;
  last_file_ = found->second.get();
  return last_file_;
}

int HostServer::ReadChar(int file) {
  // A character a call from the file read last: nothing else to do.
  if (file == last_handle_ && last_file_ != nullptr && !recorder_.enabled()) {
    // kNotCommon means that nothing was taken, so the full path below meets the same byte again
    // and can deal with a CR, a Ctrl-Z or an empty buffer.
    const int c = last_file_->ReadCommonChar();
    if (c != HostFile::kNotCommon) return c;
  }
  return ReadCharOfAnyFile(file);
}

int HostServer::ReadCharOfAnyFile(int file) {
  HostFile* found = FindFile(file);
  int c = found != nullptr ? found->ReadChar() : kPexEndOfFile;
  Record([=] { return "18 HostReadChar " + Number(file) + " -> " + Number(c); });
  return c;
}

int HostServer::AtEof(int file) {
  HostFile* found = FindFile(file);
  // An unknown handle counts as being at its end, so a plug-in that loops until the end does not
  // loop forever on a file that failed to open.
  int result = found == nullptr || found->AtEof() ? 1 : 0;
  Record([=] { return "38 HostAtEof " + Number(file) + " -> " + Number(result); });
  return result;
}

int HostServer::FilePrint(int file, const char* format, va_list values) {
  std::string text = FormatText(format, values);
  HostFile* found = FindFile(file);
  // The result counts the characters formatted, not the bytes stored: "a\n" returns 2, though a
  // text file receives 3 bytes with the added CR.
  int result = found != nullptr && found->Write(text) ? int(text.size()) : -1;
  Record([&] {
    return "28 HostFilePrint " + Number(file) + " " + QuoteText(format) + " " + QuoteText(text) +
           " -> " + Number(result);
  });
  return result;
}

int HostServer::Print(const char* format, va_list values) {
  std::string text = FormatText(format, values);
  Record([&] { return "27 HostPrint " + QuoteText(format) + " " + QuoteText(text); });
  Send(text);
  return int(text.size());
}

// Returns the full length even when the text was cut, so a result of `size` or more tells the
// plug-in that it did not fit: "hello" into 4 bytes leaves "hel" and returns 5. The text is
// complete before the buffer is touched, so the buffer may itself be among the values.
int HostServer::Format(char* buffer, int size, const char* format, va_list values) {
  std::string text = FormatText(format, values);
  if (size > 0) {
    std::size_t kept = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
  }
  Record([&] {
    return "31 HostFormat " + Number(size) + " " + QuoteText(format) + " " + QuoteText(text) +
           " -> " + Number(long(text.size()));
  });
  return int(text.size());
}

void HostServer::CopyText(char* destination, int size, const char* source) {
  if (size > 0) {
    std::size_t kept = std::min(std::strlen(source), std::size_t(size - 1));
    // memmove, since source and destination may overlap.
    std::memmove(destination, source, kept);
    destination[kept] = '\0';
  }
  Record([&] { return "89 HostCopyText " + Number(size) + " " + QuoteText(source); });
}

namespace {

// True when one of the eight bytes of `word` is 0.
constexpr bool HasZeroByte(uint64_t word) {
  // A zero byte minus 1 borrows and becomes 0xFF, so its top bit survives. 0x41 gives 0x40, whose
  // top bit is clear, and a byte of 0x80 or more is masked out by ~word. A borrow into the next
  // byte can start only at a zero byte, so the answer for the whole word is exact.
  return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0;
}
static_assert(HasZeroByte(0x4141410041414141u) && !HasZeroByte(0x4141414141414141u));

// Sixteen bytes at a time (the compiler's vector type: SSE2 on amd64).
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

Bytes16 NulsAt(const char* text) {
  Bytes16 bytes;
  // memcpy loads from any address, where a cast pointer would have to be aligned.
  std::memcpy(&bytes, text, sizeof bytes);
  // Comparing vectors gives 0xFF in each byte that was NUL and 0 in the others.
  return Bytes16(bytes == Bytes16{});
}

// True when `text` holds no NUL in its first `length` bytes, which are all
// readable: the text ends at text[length] or later.
bool NoNulBefore(const char* text, std::size_t length) {
  if (length < 8) {
    for (std::size_t i = 0; i < length; ++i) {
      if (text[i] == '\0') return false;
    }
    return true;
  }
  if (length <= 16) {  // the first eight and the last eight, overlapping
    uint64_t first, last;
    std::memcpy(&first, text, 8);
    // Overlapping keeps both loads inside the range: for 11 bytes they cover 0 to 7 and 3 to 10.
    std::memcpy(&last, text + length - 8, 8);
    return !HasZeroByte(first) && !HasZeroByte(last);
  }
  Bytes16 nuls{};
  // Stops short of the final block, which is read from the end instead: for 40 bytes the loop
  // reads at 0 and 16, and the load below covers 24 to 39.
  for (std::size_t i = 0; i + sizeof(Bytes16) < length; i += sizeof(Bytes16)) {
    nuls |= NulsAt(text + i);
  }
  nuls |= NulsAt(text + length - sizeof(Bytes16));  // the last sixteen, overlapping
  uint64_t halves[2];
  std::memcpy(halves, &nuls, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

}  // namespace

// Returns false with nothing changed when the guess fails, so the caller can still make the whole
// append.
bool HostServer::AppendAtGuess(char* text, char c) {
  // A plug-in appends to one text again and again, a character at a time.
  // Where the last append ended is only a guess that must prove true: the
  // byte there is the NUL, the one before it is no NUL, and none before that.
  // The two bytes the last append wrote are read one at a time and the rest
  // sixteen at a time, so no wide read waits for those fresh one-byte writes.
  const std::size_t length = appended_length_;
  if (text != appended_ || length == 0 || text[length] != '\0' || text[length - 1] == '\0' ||
      !NoNulBefore(text, length - 1)) {
    return false;
  }
  // Appending a NUL adds nothing, so text and guess stay as they are and the append counts as
  // done. Otherwise the character replaces the NUL: with length 3 it goes to text[3] and the new
  // NUL to text[4].
  if (c != '\0') {
    text[length] = c;
    text[length + 1] = '\0';
    appended_length_ = length + 1;
  }
  return true;
}

void HostServer::AppendText(char* destination, const char* source, int n) {
  // Only single characters take the shortcut; a longer append goes through AppendAtEnd, which also
  // renews the guess.
  if (n == 1 && !recorder_.enabled() && AppendAtGuess(destination, source[0])) return;
  AppendAtEnd(destination, source, n);
}

void HostServer::AppendAtEnd(char* destination, const char* source, int n) {
  // As strncat, without its second pass for a few characters.
  char* end = destination + std::strlen(destination);
  std::size_t i = 0;
  // A count of zero or less copies nothing. The NUL is written after the loop in any case, so the
  // destination needs room for up to n + 1 bytes from its old end.
  for (std::size_t limit = std::size_t(n > 0 ? n : 0); i < limit && source[i] != '\0'; ++i) {
    end[i] = source[i];
  }
  end[i] = '\0';
  appended_ = destination;
  // Appending "cdef" with n = 3 to "ab" gives "abcde", and 2 + 3 = 5 is where the next append is
  // expected to start.
  appended_length_ = std::size_t(end - destination) + i;
  Record([=] { return "92 HostAppendText " + QuoteText(source) + " " + Number(n); });
}

int HostServer::TextLength(const char* text) {
  int length = int(std::strlen(text));
  Record([&] { return "105 HostTextLength " + QuoteText(text) + " -> " + Number(length); });
  return length;
}

int16_t HostServer::TextToInt(const char* text) {
  int16_t value = DecimalTextToInt(text);
  Record([&] { return "73 HostTextToInt " + QuoteText(text) + " -> " + Number(value); });
  return value;
}

int HostServer::Random() {
  // 31 bits, so a pick by remainder reaches every line of a large store.
  int value = int(random_() & 0x7fffffffu);
  Record([&] { return "76 HostRandom -> " + Number(value); });
  return value;
}

int32_t HostServer::Time() {
  int32_t now = int32_t(clock_.Now());
  Record([&] { return "118 HostTime -> " + Number(now); });
  return now;
}

// The result points to a member that the next call overwrites, so a plug-in has to copy what it
// wants to keep.
const PexLocalTime* HostServer::LocalTime(int32_t time) {
  std::time_t value = time;
  std::tm broken{};
  // A time that cannot be converted is handed on as a zeroed record, which the offsets below turn
  // into month 1 and year 1900.
  if (localtime_r(&value, &broken) == nullptr) broken = std::tm{};
  local_time_ = PexLocalTime{int16_t(broken.tm_sec),     int16_t(broken.tm_min),
                             int16_t(broken.tm_hour),    int16_t(broken.tm_mday),
                             int16_t(broken.tm_mon + 1), int16_t(broken.tm_year + 1900),
                             int16_t(broken.tm_wday),    int16_t(broken.tm_yday)};
  Record([&] {
    return "122 HostLocalTime " + Number(time) + " -> second " + Number(local_time_.second);
  });
  return &local_time_;
}

void HostServer::Pause(uint32_t milliseconds) {
  Record([&] { return "127 HostPause " + Number(milliseconds); });
  // Without this, output sent before the pause could appear only after it.
  caller_.Flush();
  clock_.Sleep(milliseconds);
}

void HostServer::ClearToEol() {
  Record([&] { return "192 HostClearToEol"; });
  Send("\x1b[K");
}

// True means only that it is worth reading again, not that a byte has come; false means that the
// caller is gone. The waits are short, so InputLine regularly gets back to its idle check.
bool HostServer::WaitForInput() {
  caller_.Flush();
  if (!caller_.Carrier()) return false;
  int fd = caller_.InputDescriptor();
  if (fd < 0) {
    clock_.Sleep(10);
    return caller_.Carrier();
  }
  pollfd in = {fd, POLLIN, 0};
  int ready = poll(&in, 1, 100);
  // A wait broken off by a signal counts like one that timed out.
  if (ready < 0 && errno != EINTR) return false;
  return true;
}

// Feeds the caller's bytes to an editor until it has a line or the caller is given up.
// caller_gone_ is not reset here, so a plug-in that asks again after a hang-up gets an empty line
// without waiting.
void HostServer::InputLine(char* buffer, int max, int mode) {
  InputEditor editor(max, after_cr_);
  int64_t idle_limit = int64_t(settings_.idle_seconds) * 1000;
  int64_t last_byte = clock_.MonotonicMilliseconds();
  std::string outcome;
  while (!editor.done() && !caller_gone_) {
    std::optional<uint8_t> byte = caller_.Read();
    if (!byte) {
      if (!WaitForInput()) {
        caller_gone_ = true;
        outcome = " (caller gone)";
      } else if (clock_.MonotonicMilliseconds() - last_byte >= idle_limit) {
        caller_gone_ = true;
        outcome = " (caller idle)";
      }
      continue;
    }
    // Any byte restarts the idle time, not just a finished line.
    last_byte = clock_.MonotonicMilliseconds();
    InputEditor::Step step = editor.Feed(*byte);
    Send(step.echo);
    for (uint16_t key : step.keys) {
      // Asked again for each key, because a hook may remove itself through InstallKeyHook while it
      // runs.
      if (hook_ == nullptr) break;
      int taken = hook_(key);
      Record([&] { return "146 KeyHook " + Hex16(key) + " -> " + Number(taken); });
    }
    // A caller who keeps typing but never reads leaves keys waiting while
    // the echoes stall: the carrier is asked after every key too, not only
    // when none is waiting.
    if (!editor.done() && !caller_.Carrier()) {
      caller_gone_ = true;
      outcome = " (caller gone)";
    }
  }
  caller_.Flush();
  // A line the caller never finished is not handed on.
  std::string text = editor.done() ? editor.text() : std::string();
  // Kept for the next call, whose editor is told whether this line ended with a CR.
  after_cr_ = editor.ended_by_cr();
  // The copy includes the NUL and is bounded only by the editor's text, so the buffer must hold
  // the longest line the editor accepts for `max`, plus one byte.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  Record([&] {
    return "134 HostInputLine " + Number(max) + " " + Number(mode) + " -> " + QuoteText(text) +
           outcome;
  });
}

// Names match without regard to case, and a parameter that was not given yields an empty string.
void HostServer::GetParameter(const char* argument0, const char* name, char* buffer, int size) {
  std::string value;
  std::string wanted = Lower(name);
  for (const auto& [key, text] : settings_.parameters) {
    if (Lower(key) == wanted) value = text;  // the last one given counts
  }
  if (size > 0) {
    std::size_t kept = std::min(value.size(), std::size_t(size - 1));
    std::memcpy(buffer, value.data(), kept);
    buffer[kept] = '\0';
    // Cut to what the plug-in received, so the record shows the same text.
    value.resize(kept);
  }
  Record([&] {
    return "193 HostGetParameter " + QuoteText(argument0) + " " + QuoteText(name) + " " +
           Number(size) + " -> " + QuoteText(value);
  });
}

// Tries the name as given, then with .ANS if its last part has no dot: "MENU" may find MENU.ANS,
// while "MENU.V2" is tried only as it stands. An empty result means that there is no such screen.
std::string HostServer::FindScreen(const std::string& name) const {
  std::string dos_path = name;
  // No separator is added, so the screens setting has to end with one.
  if (name.find_first_of("/\\") == std::string::npos) dos_path = settings_.screens + name;
  std::string path = rt::ResolveDosPath(dos_path);
  if (IsReadableFile(path)) return path;
  std::size_t base = dos_path.find_last_of("/\\");
  // The search starts after the last separator, so a dot in a directory name does not count as an
  // extension.
  if (dos_path.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) {
    path = rt::ResolveDosPath(dos_path + ".ANS");
    if (IsReadableFile(path)) return path;
  }
  return {};
}

void HostServer::ShowFile(const char* name, const char* second) {
  std::string outcome = "not found";
  std::string path = name[0] != '\0' ? FindScreen(name) : std::string();
  if (!path.empty()) {
    // Binary mode passes CR LF on unchanged, as a terminal needs it; the Ctrl-Z that text mode
    // would handle is therefore checked in the loop.
    std::unique_ptr<HostFile> file = HostFile::Open(path, "rb");
    if (file) {
      std::string contents;
      // The size is tested first, so no further byte is read once the limit is reached.
      for (int c; contents.size() < kMaxScreenFile && (c = file->ReadChar()) >= 0;) {
        if (c == kCtrlZ) break;  // what follows is the file's description, not screen
        contents += char(c);
      }
      Send(contents);
      outcome = QuoteText(path);
    }
  }
  // A file that was found but could not be opened is listed here too. An empty name is not, as it
  // asked for no screen.
  if (name[0] != '\0' && outcome == "not found") missing_screens_.push_back(name);
  Record([&] {
    return "160 HostShowFile " + QuoteText(name) + " " + QuoteText(second) + " -> " + outcome;
  });
}

void HostServer::DisplayBegin() {
  Record([&] { return "148 HostDisplayBegin"; });
}

void HostServer::DisplayEnd() {
  Record([&] { return "147 HostDisplayEnd"; });
  caller_.Flush();
}

void HostServer::InstallKeyHook(int kind, PexKeyHandler hook) {
  // One hook is held at a time whatever its kind, and a null pointer removes it.
  hook_ = hook;
  Record([&] { return "146 HostInstallKeyHook " + Number(kind); });
}

}  // namespace pex
