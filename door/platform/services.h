#pragma once
// The machine's own interrupt services, each over the small OS interfaces it
// needs, so tests can build one over fakes.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/platform/idle.h"
#include "door/platform/interrupts.h"
#include "door/platform/os_services.h"
#include "door/platform/text_console.h"
#include "line/line.h"
#include "line/line_setting.h"

namespace pc {

// Interrupt 10h: cursor position (02h, 03h), video mode (0Fh, 00h), font
// information (1130h: the row count), EGA information (12h/10h: always a
// colour EGA/VGA with 256 KiB).
class VideoBios final : public Service {
 public:
  VideoBios(TextConsole& console, VideoMode& mode) : console_(console), mode_(mode) {}
  void Call(Registers& regs) override;

 private:
  TextConsole& console_;
  VideoMode& mode_;
};

// Interrupt 14h: a FOSSIL driver with COM1..COM9, each port a line opened on
// initialisation (04h) from its setting. A port that cannot be opened does
// not answer the signature. Flush output (08h) waits as long as the output
// moves; with CX not 0, at most CX hundredths of a second, and what is not
// out by then is dropped.
class FossilDriver final : public Service {
 public:
  static constexpr int kPorts = 9;
  static constexpr uint16_t kSignature = 0x1954;

  // Opens the line of a 0-based port, or gives nothing with a message.
  using LineOpener = std::function<std::unique_ptr<line::Line>(int port, std::string* error)>;
  // Told of each line opened (the terminal checks whether it is its own) and
  // of each port that failed to open.
  using OpenObserver = std::function<void(int port, line::Line* opened, const std::string& error)>;

  // Without an opener, each port opens the line its setting names
  // (PortLineSetting).
  explicit FossilDriver(Idle& idle, LineOpener opener = nullptr);
  ~FossilDriver() override;
  void Call(Registers& regs) override;

  void SetOpenObserver(OpenObserver observer) { observer_ = std::move(observer); }
  // Sends out what every open port has buffered (before a pause).
  void FlushAll();
  // Before a wait for input: each open port's queued output goes out as far
  // as its line takes it at once; its descriptors and its deadline join the
  // wait.
  void PrepareWait(WaitList& list);
  std::vector<int> InputDescriptors() const;
  // The caller has gone though the line has not shown it yet (its terminal
  // hung up): from now on no port has a carrier.
  void DropCarrier() { carrier_dropped_ = true; }
  line::Line* Port(int port) const;
  // What the caller's terminal answered when its port was opened with
  // utf8=auto; nothing for a port opened otherwise.
  std::optional<line::TerminalVerdict> TerminalVerdict(int port) const;
  // Whether a port's line maps the caller's UTF-8 to code page 437 itself
  // (utf8, or utf8=auto that found a UTF-8 terminal).
  bool MapsUtf8(int port) const;

  // Start-up tells of a line the board handed over (DOOR32.SYS's handle) for
  // a 0-based port; it is used while FOSSIL_COM<n> is not set.
  void SetInheritedHandle(int port, line::InheritedHandle handle);

  // FOSSIL_COM<n>'s text for COM<n>; unset, /dev/ttyS<n-1>.
  static std::string PortSetting(int port);
  // Whether FOSSIL_COM<n> names the 0-based port's line.
  static bool PortSettingGiven(int port);
  // The line a 0-based port opens: FOSSIL_COM<n> when set (always wins),
  // else the inherited handle, else /dev/ttyS<n-1>. Nothing, with a
  // message, for a bad setting.
  std::optional<line::LineSetting> PortLineSetting(int port, std::string* error) const;

 private:
  void CallOther(Registers& regs);
  void Initialise(Registers& regs);
  static void AnswerWithoutLine(Registers& regs);
  bool HasCarrier(line::Line& port) const;
  void Receive(line::Line& port, Registers& regs) const;

  Idle& idle_;
  LineOpener opener_;
  OpenObserver observer_;
  std::array<std::unique_ptr<line::Line>, kPorts> ports_;
  std::array<std::optional<line::InheritedHandle>, kPorts> inherited_;
  std::array<std::optional<line::TerminalVerdict>, kPorts> verdicts_;
  std::array<bool, kPorts> maps_utf8_{};
  bool carrier_dropped_ = false;
  // Each port's modem status as its last status request (03h) found it.
  std::array<uint8_t, kPorts> modem_status_{};
};

// Interrupt 15h: wait (86h, CX:DX microseconds); TopView (1022h) and the
// time-slice release (1000h) find no multitasker. Other functions fail with
// the carry set and AH = 86h, as on a BIOS without them.
class SystemBios final : public Service {
 public:
  // `before_wait` runs before every wait: the line's output goes out first.
  SystemBios(Sleeper& sleeper, std::function<void()> before_wait)
      : sleeper_(sleeper), before_wait_(std::move(before_wait)) {}
  void Call(Registers& regs) override;

 private:
  Sleeper& sleeper_;
  std::function<void()> before_wait_;
};

// Interrupt 21h: keys (08h, 0Bh, 0Ch), date and time (2Ah, 2Ch; setting them,
// 2Bh and 2Dh, is refused), version (30h: 5.0), Ctrl-Break state (33h),
// current directory (47h, 3Bh), memory resize (4Ah, always fits), program
// execution (4Bh) and its return code (4Dh).
class DosFunctions final : public Service {
 public:
  DosFunctions(Keyboard& keyboard, Clock& clock, ProgramRunner& runner, Idle& idle,
               Directories& directories)
      : keyboard_(keyboard),
        clock_(clock),
        runner_(runner),
        idle_(idle),
        directories_(directories) {}
  void Call(Registers& regs) override;

  // The program and arguments that 4Bh runs for a program path and a
  // command tail: an empty path means COMSPEC, else $SHELL, else /bin/sh;
  // "/C cmd" becomes "-c" "cmd", any other tail its blank-separated words.
  static void ProgramFor(const std::string& path, const std::string& tail, std::string* program,
                         std::vector<std::string>* arguments);

 private:
  void ReadKey(Registers& regs);

  Keyboard& keyboard_;
  Clock& clock_;
  ProgramRunner& runner_;
  Idle& idle_;
  Directories& directories_;
  bool break_check_ = true;
  uint16_t return_code_ = 0;
  // What the last 47h gave: the text its registers point at.
  std::string current_directory_;
};

// Interrupt 2Fh: plain DOS, so Windows (160Ah) and the OS/2 time-slice
// release (1680h) do not answer; every function leaves the registers alone.
class Multiplex final : public Service {
 public:
  void Call(Registers&) override {}
};

}  // namespace pc
