#include "pex/support/support.h"

#include <algorithm>
#include <string>

#include "pex/host/host.h"
#include "rumour/colour.h"

namespace pex {

KeyMailboxSlot KeyMailbox;

namespace {

// Screen output that is not the caller's text still goes through "%s".
void Send(std::string_view sequence) {
  HostPrint("%s", std::string(sequence).c_str());
}

// The second of the minute, 0 to 59, from the host's clock.
int SecondOfMinute() {
  const PexLocalTime* time = HostLocalTime(HostTime());
  return time != nullptr ? time->second : 0;
}

// Takes the second, sends a black background, then draws as many times as
// the second shows (at least once) and keeps the last remainder by n.
int DrawBySecond(int n) {
  int draws = std::max(SecondOfMinute(), 1);
  PexSetBackground(0);
  int remainder = 0;
  for (int i = 0; i < draws; ++i) remainder = HostRandom() % n;
  return remainder;
}

constexpr int kWipeRows = 24;
constexpr uint32_t kWipeStepMilliseconds = 70;

}  // namespace

void PexSetForeground(int colour) {
  std::string_view sequence = rumour::ColourSequence(colour);
  if (!sequence.empty()) Send(sequence);
}

void PexSetBackground(int colour) {
  if (colour >= 0 && colour < int(rumour::BackgroundSequenceTable.size())) {
    Send(rumour::BackgroundSequenceTable[std::size_t(colour)]);
  }
}

void PexGotoXY(int column, int row) {
  if (column > 79 || row > 24) return;
  char sequence[80];
  HostFormat(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  HostPrint("%s", sequence);
}

void PexClearScreen() {
  Send("\x1b[40m\x1b[2J");
}

void PexShowScreen(const char* name) {
  HostDisplayBegin();
  HostShowFile(name, "");
  HostDisplayEnd();
}

char* PexReadLine(char* buffer, int max, int file) {
  buffer[0] = '\0';
  // The characters stored so far: appending a NUL character stores none.
  int stored = 0;
  for (;;) {
    int c = HostReadChar(file);
    if (c == kPexEndOfFile || c == '\n') break;
    if (stored >= max) break;
    const char text[2] = {char(c), '\0'};
    HostAppendText(buffer, text, 1);
    if (text[0] != '\0') ++stored;
  }
  return buffer;
}

int PexRandom(int n) {
  if (n < 1) {
    // No range to draw from: the caller still gets its black background.
    SecondOfMinute();
    PexSetBackground(0);
    return 0;
  }
  int remainder = DrawBySecond(n);
  while (remainder < 0) remainder = HostRandom() % n;
  return remainder;
}

void PexExitWipe() {
  switch (DrawBySecond(3)) {
    case 0:
      for (int row = 1; row <= kWipeRows; ++row) {
        PexGotoXY(1, row);
        HostClearToEol();
        HostPause(kWipeStepMilliseconds);
      }
      break;
    case 1:
      for (int row = kWipeRows; row >= 1; --row) {
        PexGotoXY(1, row);
        HostClearToEol();
        HostPause(kWipeStepMilliseconds);
      }
      break;
    case 2:
      PexGotoXY(1, kWipeRows);
      for (int step = 0; step < kWipeRows; ++step) {
        HostPrint("\n");
        HostPause(kWipeStepMilliseconds);
      }
      break;
    default:  // a negative draw wipes nothing
      break;
  }
}

void PexSetActivity(const char* text) {
  char path[104];
  // A system path too long for the buffer names no file we could write.
  if (HostFormat(path, sizeof path, "%s\\USERDOES.%i", HostSystemPath(), int(HostNodeNumber())) >=
      int(sizeof path)) {
    return;
  }
  int file = HostOpenFile(path, "w");
  if (file == kPexNoFile) return;
  HostFilePrint(file, "%s", text);
  HostCloseFile(file);
}

bool PexStartInteractive() {
  HostInstallKeyHook(6, &PexKeyHook);
  const uint8_t* attributes = HostCurrentUser() + kPexUserAttributeOffset;
  uint32_t word = uint32_t(attributes[0]) | uint32_t(attributes[1]) << 8 |
                  uint32_t(attributes[2]) << 16 | uint32_t(attributes[3]) << 24;
  return (word & 2) != 0;
}

}  // namespace pex

extern "C" int PexKeyHook(uint16_t key) {
  for (uint16_t captured : pex::CapturedKeys) {
    if (key == captured) {
      pex::KeyMailbox.key = key;
      pex::KeyMailbox.full = 1;
      return 1;
    }
  }
  return 0;
}
