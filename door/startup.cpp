#include "door/startup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "door/ansi_screen.h"
#include "door/board_call.h"
#include "door/command_line.h"
#include "door/door.h"
#include "door/drop_files.h"
#include "door/exit.h"
#include "door/fossil.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/platform/idle.h"
#include "door/platform/interrupts.h"
#include "door/platform/services.h"
#include "door/platform/terminal.h"
#include "door/platform/text_console.h"
#include "door/status_bar.h"
#include "door/sysop_keys.h"
#include "door/watch.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/program.h"

namespace door {

namespace {

// This unit's own state: how the platform takes a board's handed-over
// descriptor as a port's line; the program's main sets it.
LineHandOver line_hand_over = nullptr;
FreeNodeFinder free_node_finder = nullptr;
TerminalStart terminal_start = nullptr;
DescriptorCheck descriptor_check = nullptr;

void StartSysopTerminal() {
  if (terminal_start != nullptr) terminal_start();
}

// A fatal end once the drop files have named the call's port: the caller's
// line is known though not open yet, so it is opened to tell him why (a
// line that will not open says so itself).
[[noreturn]] void FatalExitOnKnownLine(std::string_view message, int code,
                                       std::string_view detail) {
  if (!State().Local) FossilDetect();
  FatalExit(message, code, detail);
}

// The line of a board that runs the door with the caller on its standard
// input and output.
constexpr line::InheritedHandle kStandardIo{-1, false, true};

// Synchronet runs the door: its node's variables are in the environment.
const char* SynchronetNodeDirectory() {
  const char* node = std::getenv("SBBSNODE");
  const char* control = std::getenv("SBBSCTRL");
  if (node == nullptr || *node == '\0' || control == nullptr || *control == '\0') return nullptr;
  return node;
}
bool UnderSynchronet() {
  return SynchronetNodeDirectory() != nullptr;
}

std::string WithSeparator(std::string path) {
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path;
}

// The lowest free node, as the finder gives it; node 1 without one.
int16_t FreeNode() {
  if (free_node_finder == nullptr) return 1;
  std::string error;
  const int node = free_node_finder(kMostNode, &error);
  if (node >= 1 && node <= kMostNode) return int16_t(node);
  rt::LogError("no free node, running as node 1: " + error);
  return 1;
}

pc::Registers Call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  pc::Interrupt(number, regs);
  return regs;
}

constexpr std::string_view kSysopKeyLine =
    "1:Bar  2:Chat  3:Shell                   7:Time \x18  8:Time \x19  9:Exit  10:Hangup";
static_assert(kSysopKeyLine.size() == 78);

void DetectBoard() {
  DoorState& state = State();
  state.BbsKind = BoardKind::kNone;
  struct Variable {
    const char* name;
    BoardKind kind;
  };
  constexpr Variable kVariables[] = {{"RA", BoardKind::kRemoteAccess},
                                     {"PB", BoardKind::kProBoard},
                                     {"PROBOARD", BoardKind::kProBoard},
                                     {"IMPACT", BoardKind::kImpact}};
  for (const Variable& variable : kVariables) {
    const char* value = std::getenv(variable.name);
    if (value != nullptr && *value != '\0') {
      state.BbsKind = variable.kind;
      state.BbsPath = value;
    }
  }
  if (state.BbsKind == BoardKind::kNone) {
    if (const char* node_directory = SynchronetNodeDirectory()) {
      state.BbsKind = BoardKind::kSynchronet;
      state.BbsPath = WithSeparator(node_directory);
    }
  }
  if (state.BbsKind == BoardKind::kNone) {
    // The boards that write DOOR32.SYS or DOOR.SYS set none of these, and
    // the activity file and log belong to the three that do.
    if (state.DropFile != DropFileKind::kExitInfo) return;
    FatalExit("No BBS system detected", 2,
              "the call came with " + rt::FullPath(state.DropPath + "EXITINFO.BBS") +
                  ", and none of RA, PB, PROBOARD, IMPACT names the board's directory "
                  "(nor are Synchronet's SBBSNODE and SBBSCTRL set)");
  }
  const char last = state.BbsPath.back();
  if (last != '\\' && last != '/') state.BbsPath += '\\';
}

void SetUpScreen(bool use_25_lines) {
  DoorState& state = State();
  state.ScreenRows = uint8_t(Call(pc::kVideoInterrupt, 0x1130).dl() + 1);
  if (use_25_lines) state.ScreenRows = 25;
  state.ScreenColumns = Call(pc::kVideoInterrupt, 0x0f00).ah();
  if (state.ScreenColumns != 80 || state.ScreenRows > 50) Call(pc::kVideoInterrupt, 0x0003);
  pc::Console().SetBackground(0);
  pc::Console().SetWindow(1, state.ScreenRows - 1);
}

// The help screen's logo, ten lines of ANSI drawn on the local screen.
constexpr std::array<std::string_view, 10> kLogo = {
    "\x1b[0;34m  \xda\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xbf",
    "\x1b[0;34m  \xb3 \x1b[1;33m\xdb\xdf\xdc\xdf\xdb \xdb   \xdb \xdb\xdf\xdf\xdc "
    "\xdb\xdf\xdc\xdf\xdb"
    " \xdb\xdf\xdf\xdf \xdb     \x1b[0;34m              \xb3",
    "\x1b[0;34m  \xb3 \x1b[1;33m\xdb \xdf \xdb \xdb   \xdb \xdb\xdc\xdc\xdf \xdb \xdf \xdb"
    " \xdb\xdf\xdf  \xdb     \x1b[0;34m              \xb3",
    "\x1b[0;34m  \xb3 \x1b[0;33m\xdf   \xdf \xdf\xdf\xdf\xdf\xdf \xdf  \xdf \xdf   \xdf"
    " \xdf\xdf\xdf\xdf \xdf\xdf\xdf\xdf\xdf \x1b[0;34m              \xb3",
    "\x1b[0;34m  \xb3                                                 \xb3",
    "\x1b[0;34m  \xb3 \x1b[0;36mthe rumour door\x1b[0;34m                                 \xb3",
    "\x1b[0;34m  \xb3 \x1b[1;30m\xb0\xb1\xb2 \x1b[0;35mwhisper it, spread it, read it"
    " \x1b[1;30m\xb2\xb1\xb0\x1b[0;34m          \xb3",
    "\x1b[0;34m  \xb3                                                 \xb3",
    "\x1b[0;34m  \xc0\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd9",
    "\x1b[0m",
};

// The width a line takes on the screen: its characters less its colour
// sequences.
constexpr std::size_t ShownWidth(std::string_view line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      while (i < line.size() && line[i] != 'm') ++i;
    } else {
      ++width;
    }
  }
  return width;
}
// The box is square: every line of it 53 columns wide.
constexpr bool LogoIsSquare() {
  for (std::size_t i = 0; i + 1 < kLogo.size(); ++i) {
    if (ShownWidth(kLogo[i]) != 53) return false;
  }
  return ShownWidth(kLogo.back()) == 0;
}
static_assert(LogoIsSquare());

// The words of the command line as one text, for the log.
std::string CommandLineText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace

void SetParameters(std::vector<std::string> words) {
  State().Parameters = std::move(words);
}
const std::vector<std::string>& Parameters() {
  return State().Parameters;
}

bool HasOption(std::string_view word) {
  return HasOptionWord(Parameters(), word);
}

void DetectMultitasker() {
  DoorState& state = State();
  state.Multitasker = MultitaskerKind::kNone;
  if (Call(pc::kDosInterrupt, 0x3001).al() == 20) {
    state.Multitasker = MultitaskerKind::kOs2;
  } else if (Call(pc::kMultiplexInterrupt, 0x160a).ax == 0) {
    state.Multitasker = MultitaskerKind::kWindows;
  } else if (Call(pc::kSystemInterrupt, 0x1022, 0).bx != 0) {
    state.Multitasker = MultitaskerKind::kTopView;
  } else if (Call(pc::kDosInterrupt, 0x2b01, 0, 0x4445, 0x5351).al() != 0xff) {
    state.Multitasker = MultitaskerKind::kDesqView;
  }
}

bool DetectEgaVga() {
  pc::Registers regs = Call(pc::kVideoInterrupt, 0x1200, 0x0010);
  return regs.bh() <= 1 && regs.bl() <= 3;
}

void ShowHelpScreen() {
  pc::TextConsole& console = pc::Console();
  console.ClearWindow();
  console.MoveCursor(1, 1);
  for (std::string_view line : kLogo) {
    AnsiWriteLocal(line);
    AnsiWriteLocal("\r\n");
  }
  AnsiWriteLocal("\r\n");
  const std::string name = rt::ProgramName();
  const std::string blanks(name.size() < 14 ? 14 - name.size() : 0, ' ');
  // Without a terminal to show it on, the help goes to standard error; on
  // the terminal it stays in view after the program ends, and shows once.
  const bool to_stderr = pc::TheTerminal().Headless();
  auto say = [&console, to_stderr](int colour, std::string_view text) {
    console.SetTextColour(colour);
    console.Write(text);
    if (to_stderr) pc::MirrorToStderr(text);
  };
  say(8, "  \xfe ");
  say(7, "Usage   : ");
  say(15, name);
  say(7, " [options]\r\n");
  say(7, "              " + name + " !" + blanks + "          - local testmode\r\n");
  say(7, "              " + name + " ?" + blanks + "          - help screen\r\n");
  say(7, "\r\n");
  say(8, "  \xfe ");
  say(7, "Options : /P:<comport>              - specify comport\r\n");
  say(7, "              /N:<node>                 - specify nodenumber\r\n");
  say(7, "              /D:<path to dropfiles>    - path to EXITINFO.BBS\r\n");
  say(7, "              /T                        - don't use internal timer\r\n");
  say(7, "              /I:<minutes>              - idle limit, 0 for none\r\n");
  if (Call(pc::kVideoInterrupt, 0x1130).dl() + 1 > 25) {
    say(7, "              /24                       - use 24 lines window\r\n");
  }
  say(7, "\r\n");
  say(8, "  \xfe ");
  say(7, "For more information, please refer to the documentation.\r\n");
  rt::Halt(0);
}

void SetLineHandOver(LineHandOver hand_over) {
  line_hand_over = hand_over;
}

void SetFreeNodeFinder(FreeNodeFinder finder) {
  free_node_finder = finder;
}

void SetTerminalStart(TerminalStart start) {
  terminal_start = start;
}

void SetDescriptorCheck(DescriptorCheck check) {
  descriptor_check = check;
}

namespace {

pc::DescriptorKind KindOf(int descriptor) {
  if (descriptor < 0) return pc::DescriptorKind::kNotOpen;
  return descriptor_check != nullptr ? descriptor_check(descriptor) : pc::DescriptorKind::kSocket;
}

// Standard input and output as the caller's line the board gives: only
// when both are open both ways (a pseudo-terminal, a socket), so that a
// door a daemon started with its output on a pipe or a file ends as for an
// unusable port.
line::InheritedHandle StandardIoLine() {
  for (int descriptor : {0, 1}) {
    const pc::DescriptorKind kind = KindOf(descriptor);
    if (kind != pc::DescriptorKind::kBothWays && kind != pc::DescriptorKind::kSocket) {
      rt::LogError("the board gives the caller on standard input and output, and " +
                   std::string(descriptor == 0 ? "standard input" : "standard output") +
                   " is not open for reading and writing");
      return {-1, false};
    }
  }
  return kStandardIo;
}

// The line the board gives for the call's port; nothing for the port's own
// device (or what FOSSIL_COM<n> names).
std::optional<line::InheritedHandle> BoardsLine(const FoundBoardCall& found, bool synchronet) {
  const BoardCall& call = found.call;
  if (found.kind != DropFileKind::kDoor32Sys) {
    // Synchronet runs a door that names a COM port on a pseudo-terminal.
    if (synchronet) return StandardIoLine();
    return std::nullopt;
  }
  switch (call.line) {
    case CallLine::kUnknown:
      return line::InheritedHandle{-1, false};
    case CallLine::kLocal:
      // Remote only under Synchronet or by an explicit line.
      if (synchronet) return StandardIoLine();
      return std::nullopt;
    case CallLine::kSerial:
    case CallLine::kTelnet:
      break;
  }
  const pc::DescriptorKind handle = KindOf(call.handle);
  const bool usable =
      synchronet ? handle == pc::DescriptorKind::kSocket : handle != pc::DescriptorKind::kNotOpen;
  if (usable) return line::InheritedHandle{call.handle, call.line == CallLine::kTelnet};
  // A telnet line without its socket: the board (which could not hand one
  // over) gives the caller on standard input and output, telnet done.
  if (synchronet || call.line == CallLine::kTelnet) return StandardIoLine();
  return line::InheritedHandle{-1, false};
}

}  // namespace

void TakeBoardCall(const FoundBoardCall& found, bool node_given) {
  DoorState& state = State();
  const BoardCall& call = found.call;
  const bool synchronet = UnderSynchronet();
  state.DropFile = found.kind;
  state.ExitInfo = call.record;
  // A file that names no node in the door's range (a guest's DOOR.SYS for
  // every caller of a port) gets the lowest free one.
  if (!node_given) {
    state.Node = call.node >= 1 && call.node <= kMostNode ? int16_t(call.node) : FreeNode();
  }

  if (!state.PortGiven) {
    state.Local = call.line == CallLine::kLocal;
    state.Port = 0;
    if (found.kind != DropFileKind::kDoor32Sys && !state.Local) {
      state.Port = int16_t(call.com_port - 1);
    }
    // DOOR32.SYS's "local" from Synchronet is its pseudo-terminal; an
    // explicit line says the call is remote.
    if (found.kind == DropFileKind::kDoor32Sys && state.Local &&
        (synchronet || pc::FossilDriver::PortSettingGiven(0))) {
      state.Local = false;
    }
  }
  if (found.kind == DropFileKind::kDoor32Sys && call.line == CallLine::kUnknown) {
    rt::LogError("DOOR32.SYS gives a comm type other than 0 (local), 1 (serial) or 2 (telnet)");
  }
  // A local call has no line: a "/P" port then opens as its setting says.
  if (state.Local || line_hand_over == nullptr) return;
  if (const std::optional<line::InheritedHandle> line = BoardsLine(found, synchronet)) {
    line_hand_over(state.Port, *line);
  }
}

namespace {

// The nearer of the watch's deadline and the caller's key pause; -1 for none.
int MillisecondsToDoorDeadline() {
  const int watch = MillisecondsToNextWatch();
  const int keys = MillisecondsToCallerKeyPause();
  if (watch < 0 || keys < 0) return std::max(watch, keys);
  return std::min(watch, keys);
}

}  // namespace

void InstallDoorHooks() {
  DoorHooks& hooks = State().Hooks;
  hooks.watch = WatchTimeAndCarrier;
  hooks.redraw_status_bar = DrawStatusBar;
  hooks.read_local_key = ReadLocalKeyOrRunCommand;
  // The modem's hang-up commands go out as any other output.
  hooks.hang_up_output = SendString;
  // A waiting door sleeps until its watch has something to do, or a
  // caller's key sequence under way is taken as typed.
  pc::SetDoorDeadline(MillisecondsToDoorDeadline);
}

void ReadDropFiles() {
  DoorState& state = State();
  // Without an EXITINFO.BBS, a DOOR32.SYS, DOOR.SYS or DORINFO describes the
  // call.
  DropFilesSeen seen;
  const std::optional<FoundBoardCall> found = FindBoardCall(state.DropPath, state.Node, &seen);
  for (const std::string& left_over : seen.left_overs) {
    rt::LogError("ignored a drop file left over from an earlier call: " + left_over);
  }
  if (found) {
    TakeBoardCall(*found, state.NodeGiven);
    return;
  }
  std::string failure;
  if (!state.PortGiven) {
    const std::string name = DorinfoName(state.Node);
    std::optional<DorinfoLine> line;
    if (seen.dorinfo_left_over) {
      failure = rt::FullPath(state.DropPath + name) + ": left over from an earlier call";
    } else {
      line = ReadDorinfo(state.DropPath + name, &failure);
    }
    if (!line) {
      // With no drop file at all, the log says which were looked for where.
      if (!seen.exit_info) {
        const std::string why = rt::ParentDirectoryExists(rt::ResolveDosPath(state.DropPath + name))
                                    ? failure.substr(failure.rfind(": ") + 2)
                                    : "the directory does not exist";
        failure = "no drop file in " + rt::FullPath(state.DropPath) +
                  ": looked for EXITINFO.BBS, DOOR32.SYS, DOOR.SYS and " + name + " (" + why + ")";
      }
      FatalExit("ERROR READING " + name, 7, failure);
    }
    state.Local = line->local;
    state.Port = line->port;
  }
  // Synchronet runs a door that names a COM port on a pseudo-terminal.
  if (!state.Local && line_hand_over != nullptr && UnderSynchronet()) {
    line_hand_over(state.Port, StandardIoLine());
  }
  if (seen.exit_info_left_over) {
    FatalExitOnKnownLine(
        "EXITINFO.BBS NOT FOUND!", 7,
        rt::FullPath(state.DropPath + "EXITINFO.BBS") + ": left over from an earlier call");
  }
  if (!ReadExitInfo(state.DropPath + "EXITINFO.BBS", state.ExitInfo, &failure)) {
    FatalExitOnKnownLine("EXITINFO.BBS NOT FOUND!", 7, failure);
  }
}

void DoorStartup() {
  DoorState& state = State();
  const std::vector<std::string>& parameters = state.Parameters;
  InstallDoorHooks();
  Call(pc::kDosInterrupt, 0x3301, 0, 0, 0);  // Ctrl-Break checking off
  pc::Console().SetBackground(0);
  pc::Console().ClearWindow();

  state.StartedUp = true;
  state.ClockMark = ReadClock();
  state.IdleMark = state.ClockMark;
  state.IdleMinutes = kDefaultIdleMinutes;
  if (const char* idle = std::getenv("MURMEL_IDLE")) {
    state.IdleMinutes = ParseIdleMinutes(idle).value_or(state.IdleMinutes);
  }
  state.PortGiven = false;
  state.DropPath.clear();
  state.InChat = false;
  state.WatchSuspended = false;
  state.StatusMode = 1;

  DetectMultitasker();
  state.LastTimeLeft = int16_t(state.ExitInfo.MinutesLeft());

  const CommandLine line = ParseCommandLine(parameters);
  rt::SetLogNode(line.node);
  if (line.help) {
    // The sysop asked for it: there is no call, and the help is for his terminal.
    StartSysopTerminal();
    ShowHelpScreen();
  }
  state.TestMode = line.test_mode;
  if (line.test_mode) {
    state.ExitInfo.SetMinutesUsed(0);
    state.ExitInfo.SetMinutesLeft(20);
  }
  state.NoTimer = line.no_timer;
  if (line.idle_minutes) state.IdleMinutes = *line.idle_minutes;
  if (line.fault == CommandLineFault::kInvalidComPort) {
    FatalExit("INVALID COMPORT", 8, "the command line: " + CommandLineText(parameters));
  }
  if (line.port_given) {
    state.PortGiven = true;
    state.Port = line.port;
    state.Local = line.local;
  }
  state.DropPath = line.drop_path;
  // Synchronet writes the drop files into its node's directory.
  if (state.DropPath.empty()) {
    if (const char* node_directory = SynchronetNodeDirectory()) {
      state.DropPath = WithSeparator(node_directory);
    }
  }
  state.Node = line.node;
  state.NodeGiven = line.node_given;
  if (line.node_auto) {
    state.Node = FreeNode();
    state.NodeGiven = true;
  }
  if (line.fault == CommandLineFault::kInvalidNode) {
    FatalExit("INVALID NODE NUMBER!", 8, "the command line: " + CommandLineText(parameters));
  }
  rt::SetLogNode(state.Node);

  if (state.TestMode) {
    state.Local = true;
    state.Port = 0;
    state.ExitInfo.SetUserName("SysOp");
    state.ExitInfo.SetUserLocation("SomeWhere");
  } else {
    ReadDropFiles();
  }
  rt::SetLogNode(state.Node);
  rt::SetLogCaller(state.ExitInfo.UserName());

  if (!state.Local && !FossilDetect()) {
    // The line's own failure is logged as it is refused.
    FatalExit("FOSSIL driver not detected", 8,
              "no usable caller's line on COM" + std::to_string(state.Port + 1));
  }
  // The caller's line is known now: a terminal that is not it may be the
  // sysop's screen. Until here only plain text reached any terminal.
  StartSysopTerminal();
  if (!DetectEgaVga()) FatalExit("EGA or VGA graphics adapter not detected", 1);

  if (!state.TestMode) DetectBoard();
  state.StatusModeText[2] = kSysopKeyLine;
  state.StatusModeCount = 2;

  SetUpScreen(line.use_25_lines);
}

}  // namespace door
