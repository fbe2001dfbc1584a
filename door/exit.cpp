/*
 * Ends the door and explains why: on the local screen, on standard error, in the log and, for a
 * fatal end, to the caller. The deliberate ends clear the screens and then call rt::Halt, while
 * ExitReport runs during the end itself and works on the exit state the run time shares with it.
 * Run-time error codes pass through one category lookup and one text table, which the live report
 * and the prepared crash report both use, so the two read alike. Whatever is sent to the caller
 * must go out before the port is released.
 */
#include "door/exit.h"

#include <cstring>

#include "door/door.h"
#include "door/drop_files.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/platform/terminal.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "door/random.h"
#include "runtime/error_log.h"
#include "runtime/program.h"

namespace door {

namespace {

struct ErrorEntry {
  int code;
  std::string_view text;
};

// A code may be absent here and still have a category: 7 gives "DOS Error" with an empty text.
constexpr ErrorEntry kErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Insufficient memory"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating-point overflow"},
    {206, "Floating-point underflow"},
    {207, "Invalid floating-point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream register error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
};

// Checked at compile time, so a longer text stops the build. After the longest category that has
// texts, "Critical Error", 60 characters make a line of 3 + 14 + 2 + 60 + 1 = 80 columns, the
// width of the screen.
constexpr bool TextsFit() {
  for (const ErrorEntry& entry : kErrorTexts) {
    if (entry.text.size() > 60) return false;
  }
  return true;
}
static_assert(TextsFit());

// How long the line at a fatal end has to reach the caller.
constexpr uint16_t kTellCallerHundredths = 200;

// Blanks every cell of the 80 x 50 text screen, the status row included.
void BlankWholeScreen() {
  pc::VideoMemory& video = pc::Video();
  // A cell is two bytes, the character and then its attribute, hence the step of 2.
  for (std::size_t i = 0; i < pc::kVideoBytes; i += 2) {
    video.bytes[i] = ' ';
    video.bytes[i + 1] = 0x07;
  }
}

// The exit screens' lines go to the local console only, and to standard
// error for a sysop without a screen to read them on.
void Say(int colour, std::string_view text) {
  pc::Console().SetTextColour(colour);
  pc::Console().Write(text);
  pc::MirrorToStderr(text);
}

constexpr std::string_view kReportHeading = "Error! Runtime error occurred!\r\n";

// The report's description of `code`: "   Fatal Error (Division by zero)".
std::string ReportDescription(int code) {
  return "   " + std::string(ErrorCategory(code)) + " (" + std::string(ErrorText(code)) + ")\r\n";
}

// Ends right before the address, so that ExitReport can append segment and offset while
// CrashReport leaves the place open.
std::string ReportCodeLead(int code) {
  return "   Code = #" + std::to_string(code) + "  Address = ";
}

// A caller whose line is open is told why the door ends, in one plain line
// of code page 437 (the board's terminal may know no colour), which gets
// up to two seconds to go out; a line already gone is told nothing.
void TellCaller(std::string_view message) {
  // The local test comes first, so the carrier is asked for only when there is a line.
  if (State().Local || !CarrierPresent()) return;
  FossilTransmitText("\r\n \xfe " + std::string(message) + "\r\n");
  FossilFlushOutputWithin(kTellCallerHundredths);
}

}  // namespace

// Codes below 2 and above 255 have no category, and ExitReport takes the empty answer to mean that
// there is nothing to report.
std::string_view ErrorCategory(int code) {
  if (code >= 2 && code <= 99) return "DOS Error";
  if (code >= 100 && code <= 149) return "I/O Error";
  if (code >= 150 && code <= 199) return "Critical Error";
  if (code >= 200 && code <= 254) return "Fatal Error";
  if (code == 255) return "Program Halted By User";
  return {};
}

std::string_view ErrorText(int code) {
  for (const ErrorEntry& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return {};
}

std::string HexByte(uint8_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  // The high four bits pick the first digit and the low four the second: 0xAF gives index 10, "A",
  // and index 15, "F". Neither index can pass 15.
  return {kDigits[value >> 4], kDigits[value & 0x0f]};
}

std::string HexWord(uint16_t value) {
  return HexByte(uint8_t(value >> 8)) + HexByte(uint8_t(value));
}

// The detail goes to the log alone; the screen and the caller get only the message. Logging comes
// first, before any screen or line work, and the caller comes last because that step may wait.
// Unlike EndDoor, this does not call ClearBarReleasePortWriteBackRecord.
void FatalExit(std::string_view message, int code, std::string_view detail) {
  std::string line(message);
  if (!detail.empty()) line += std::string(": ") += detail;
  rt::LogError(line + " (exit code " + std::to_string(code) + ")");
  pc::Console().ClearWindow();
  // Writes the cells directly, beyond whatever window the console has set, and leaves the cursor
  // where ClearWindow put it.
  BlankWholeScreen();
  Say(3, " \xfe ");
  Say(15, message);
  Say(15, "\r\n");
  TellCaller(message);
  rt::Halt(code);
}

void EndDoor() {
  // Skipped when a remote caller has hung up. It has to precede the write-back step, which
  // releases the port that carries the output.
  if (State().Local || CarrierPresent()) ClearScreen();
  pc::Console().ClearWindow();
  ClearBarReleasePortWriteBackRecord();
  rt::Halt(0);
}

void CloseDownWipe() {
  Randomize();
  const int variant = Random(4);
  SendForeground(7);
  const int rows = State().ScreenRows;
  // The row patterns are laid out for 25 lines and work on the 24 above the status row; another
  // height goes straight to the full clear.
  if (rows == 25) {
    auto clear_row = [](int row) {
      SendGotoXY(1, int16_t(row));
      ClearToEol();
    };
    const int half = (rows - 1) / 2;
    switch (variant) {
      case 0:
        for (int row = rows - 1; row >= 1; --row) {
          clear_row(row);
          Pause(5);
        }
        break;
      case 1:
        for (int row = 1; row <= rows - 1; ++row) {
          clear_row(row);
          Pause(5);
        }
        break;
      case 2:
        // Opens from the middle, row 12, outwards: i = 1 clears rows 13 and 11.
        for (int i = 0; i <= half; ++i) {
          clear_row(half + i);
          clear_row(half - i);
          Pause(5);
        }
        break;
      default:
        // Closes in from both edges: d = 1 clears rows 1 and 24, d = 12 clears rows 12 and 13, so
        // each of the 24 rows is cleared once.
        for (int d = 1; d <= half; ++d) {
          clear_row(d);
          clear_row(rows - d);
          Pause(5);
        }
        break;
    }
  }
  ClearScreen();
}

void ExitReport() {
  // A reference, not a copy: the changes below decide the code the process ends with.
  rt::ExitState& end = rt::CurrentExit();
  if (end.has_failure) {
    const int code = end.exit_code;
    const std::string_view category = ErrorCategory(code);
    // Without a category nothing is shown and the exit code stays as it was, but the failure mark
    // is still removed below.
    if (!category.empty()) {
      pc::Console().ClearWindow();
      BlankWholeScreen();
      Say(3, " \xfe ");
      Say(15, kReportHeading);
      Say(7, ReportDescription(code));
      Say(7, ReportCodeLead(code) + HexWord(end.failure_segment) + ":" +
                 HexWord(end.failure_offset) + "\r\n");
      end.exit_code = 1;
    }
    // The report is the only message of a failure; the run time adds none.
    end.has_failure = false;
  }
}

// Must keep to the wording and order ExitReport uses. For code 200 it ends in "Code = #200
// Address = ", and the address is added when the crash comes.
std::string CrashReport(int code) {
  return " \xfe " + std::string(kReportHeading) + ReportDescription(code) + ReportCodeLead(code);
}

}  // namespace door
