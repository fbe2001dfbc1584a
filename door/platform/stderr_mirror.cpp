#include "door/platform/stderr_mirror.h"

#include <cstdint>

#include "door/platform/callers_line.h"
#include "door/platform/console_server.h"
#include "runtime/cp437.h"
#include "runtime/file_io.h"

namespace pc {

namespace {

bool held = false;
bool dropped = false;
// Exit-screen text written while the terminal is in use: the sysop's screen
// is given back when the program ends, so it is printed after that.
std::string pending_mirror;

}  // namespace

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char byte : text) {
    uint8_t b = uint8_t(byte);
    if (b == '\r') continue;
    rt::AppendUtf8(b < 0x80 ? char32_t(b) : rt::kCp437[b], out);
  }
  return out;
}

void WriteStderr(std::string_view text) {
  if (text.empty()) return;
  // Nothing more can be done when standard error fails.
  (void)rt::WriteAll(2, Cp437ToUtf8(text));
}

void MirrorToStderr(std::string_view text) {
  TheConsoleServer().NoteEndText(text);
  if (StderrIsCallersLine() || dropped) return;
  if (held) {
    pending_mirror += text;
  } else {
    WriteStderr(text);
  }
}

void HoldMirror() {
  held = true;
}

void DropMirror() {
  dropped = true;
  held = false;
  pending_mirror.clear();
}

void ReleaseMirror() {
  held = false;
  WriteStderr(pending_mirror);
  pending_mirror.clear();
}

}  // namespace pc
