#pragma once
// The host side of the plug-in table: every host function that pexhost
// serves, over the caller's line, DOS files and the host's settings.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "line/line.h"
#include "pex/host/host.h"
#include "pex/runner/host_file.h"
#include "pex/runner/recorder.h"

namespace pex {

// Time and pauses, so tests need not wait.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t Now() = 0;  // seconds since the epoch
  virtual int64_t MonotonicMilliseconds() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t Now() override;
  int64_t MonotonicMilliseconds() override;
  void Sleep(uint32_t milliseconds) override;
};

struct HostSettings {
  std::string system_path;  // ends in a separator
  uint16_t node = 1;
  uint32_t attributes = 2;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string screens;  // ends in a separator
  uint32_t seed = 0;
  int idle_seconds = 300;
};

inline constexpr int kMaxOpenFiles = 20;

class HostServer {
 public:
  // One server at a time serves the table.
  HostServer(HostSettings settings, line::Line& caller, Clock& clock, Recorder& recorder);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  const PexHostTable* table() const { return &table_; }
  // Closes the files the plug-in left open and sends out the caller's output.
  void Finish();
  // True once the caller hung up or stayed silent past the idle limit while
  // the plug-in waited for a line.
  bool caller_gone() const { return caller_gone_; }
  // The screen names the plug-in asked for that matched no file.
  const std::vector<std::string>& missing_screens() const { return missing_screens_; }

  // The host functions, by the names of the plug-in's calls.
  int OpenFile(const char* path, const char* mode);
  void CloseFile(int file);
  int ReadChar(int file);
  int AtEof(int file);
  int FilePrint(int file, const char* format, va_list values);
  int Print(const char* format, va_list values);
  int Format(char* buffer, int size, const char* format, va_list values);
  void CopyText(char* destination, int size, const char* source);
  void AppendText(char* destination, const char* source, int n);
  int TextLength(const char* text);
  int16_t TextToInt(const char* text);
  int Random();
  int32_t Time();
  const PexLocalTime* LocalTime(int32_t time);
  void Pause(uint32_t milliseconds);
  void ClearToEol();
  void InputLine(char* buffer, int max, int mode);
  void GetParameter(const char* argument0, const char* name, char* buffer, int size);
  void ShowFile(const char* name, const char* second);
  void DisplayBegin();
  void DisplayEnd();
  void InstallKeyHook(int kind, PexKeyHandler hook);

 private:
  // Writes the record line that `build` makes, and builds nothing when no
  // record is kept: the file calls come once for every character. `build`
  // goes by value, so a small one that captures its values (not references
  // to them) stays in registers and costs a call that is not recorded nothing.
  template <typename Build>
  void Record(Build build) {
    if (recorder_.enabled()) [[unlikely]]
      WriteRecord(build);
  }
  // Out of line, so the calls that are not recorded stay short.
  template <typename Build>
  [[gnu::noinline]] void WriteRecord(Build build) {
    recorder_.Line(build());
  }
  void Send(std::string_view text);
  // Waits a little for a byte from the caller; false when the caller is gone.
  bool WaitForInput();
  std::string FindScreen(const std::string& name) const;

  HostSettings settings_;
  line::Line& caller_;
  Clock& clock_;
  Recorder& recorder_;
  PexHostTable table_{};
  std::vector<uint8_t> user_;
  // The open file by handle, the last one found kept at hand: a plug-in reads
  // a character a call.
  HostFile* FindFile(int file) {
    return file == last_handle_ && last_file_ != nullptr ? last_file_ : LookUpFile(file);
  }
  HostFile* LookUpFile(int file);
  std::map<int, std::unique_ptr<HostFile>> files_;
  // ReadChar when the file or the character needs more than the common case.
  [[gnu::noinline]] int ReadCharOfAnyFile(int file);
  // AppendText of the single character `c` at the end of `text` where the
  // last append left it; false, with nothing done, when that is not sure.
  [[gnu::always_inline]] inline bool AppendAtGuess(char* text, char c);
  // AppendText after finding the end of `destination`.
  [[gnu::noinline]] void AppendAtEnd(char* destination, const char* source, int n);
  // The text the last AppendText wrote to, and its length after it.
  const char* appended_ = nullptr;
  std::size_t appended_length_ = 0;
  int last_handle_ = 0;
  HostFile* last_file_ = nullptr;
  int next_file_ = 1;
  std::mt19937 random_;
  PexLocalTime local_time_{};
  PexKeyHandler hook_ = nullptr;
  bool after_cr_ = false;
  bool caller_gone_ = false;
  std::vector<std::string> missing_screens_;
};

// 16-bit value of a decimal text: blanks, a sign, digits up to the first
// other character; the low 16 bits are kept, nothing at all is 0.
int16_t DecimalTextToInt(const char* text);

}  // namespace pex
