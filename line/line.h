#pragma once
// The caller's line: one backend per kind of connection, chosen at start from
// a setting (the forms and options are in line_setting.h). Used by the FOSSIL
// driver of the door and by the plug-in host.
//
// Output is buffered inside the line and goes out when the program waits
// (PrepareWait), on Flush(), and when the buffer fills; its order is kept
// exactly. Polling for input sends nothing. Destroying a line flushes it.
//
// A line never blocks the door for long while the queue has room: a write
// to a connection that takes nothing more waits a few milliseconds at most
// and leaves the rest queued. The queue holds at most kMaxQueuedOutput
// bytes: while it is all but full no input is taken (a caller who types and
// never reads has nothing more echoed), and a write beyond it waits for the
// line to take some, as long as the output moves. Output that has not moved for the setting's stall
// time (60 seconds by default) counts as the carrier lost. A line that drains slowly (a serial line
// at its own speed) keeps moving, so it is paced, never cut.
//
// Where a board hands the line over (DOOR32.SYS), start-up resolves the
// setting with ChooseLineSetting (line_setting.h): the sysop's explicit
// setting wins, `door32` in it names the handed-over descriptor with the
// sysop's options, and a telnet line handed over is filtered but not
// negotiated again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "line/line_setting.h"
#include "line/terminal_probe.h"

namespace line {

// The most output a line keeps queued for a caller who does not read.
inline constexpr std::size_t kMaxQueuedOutput = std::size_t(1) << 20;

class Line {
 public:
  virtual ~Line() = default;

  // What a wait for input watches on a line: the descriptor to poll for
  // input, the one to poll for room while output is queued, and the
  // milliseconds until the line has something to do of its own (the stall
  // time running out; 0 when input was taken in already), each -1 for none.
  struct WaitNeeds {
    int input = -1;
    int output = -1;
    int milliseconds = -1;
  };
  // Before the program waits: sends what the connection takes at once of
  // the queued output, and tells what to wait for.
  virtual WaitNeeds PrepareWait() = 0;

  // Non-blocking: the next input byte without taking it, or nothing.
  virtual std::optional<uint8_t> Peek() = 0;
  // Non-blocking: takes the next input byte, or nothing.
  virtual std::optional<uint8_t> Read() = 0;
  // Queues one byte for output. Bytes written after the connection is gone
  // are dropped. When the queue is full it goes out as far as the line
  // takes it within a short wait.
  virtual void Write(uint8_t byte) = 0;
  // Queues `bytes` in order, as Write of each byte in turn would.
  virtual void WriteBlock(std::string_view bytes) {
    for (char byte : bytes) Write(uint8_t(byte));
  }
  // Returns when every queued byte has gone out on the line, waiting as long
  // as the output moves; output stuck for the stall time ends the carrier
  // (without a stall time the wait gives up after the default one). The
  // input the program took is gone from the connection after it, so a
  // program that ends without closing the line leaves there only what it
  // has not taken.
  virtual void Flush() = 0;
  // As Flush, but waits at most `milliseconds` in all; what the line has
  // not taken by then is dropped and the carrier counts as lost, so nothing
  // after waits for it either (a program that is ending tells the caller
  // why and goes).
  virtual void FlushWithin(int milliseconds) {
    (void)milliseconds;
    Flush();
  }
  // True while the connection holds: DCD on a tty, an open peer otherwise.
  // Cheap enough to ask before every byte: on a descriptor line the answer
  // of the last look stands while bytes are only queued, and the connection
  // is looked at again when the buffer goes out, on every input poll, and
  // when asked twice with no byte queued between; a failed write, or output
  // stuck for the stall time, ends the carrier at once.
  virtual bool Carrier() = 0;
  // Raises or lowers DTR; lowering it closes a descriptor connection for good.
  virtual void SetDtr(bool on) = 0;
  // The descriptor to poll() for input while idle, or -1.
  virtual int InputDescriptor() const = 0;
};

// Tells whether the program is to stop (its end signals came), or nothing:
// then a write waiting for room in a full queue, and a flush of output the
// line takes no more of, give up waiting, so the program can end at once.
void SetStopCheck(bool (*stop)());

// Opens the line that `setting` names. Nothing, with a message in `error`,
// when it cannot be opened (a door32 setting must have been resolved by
// ChooseLineSetting first). A program that opens lines has SIGPIPE ignored
// by its main (runtime/program_end.h), so a peer that goes away shows as a
// lost carrier. With utf8=auto, opening
// asks the caller's terminal what it is (terminal_probe.h), waiting up to a
// second for the answers, and gives the verdict in `verdict`; the answers
// never reach the door as keys, and what the caller typed meanwhile does.
std::unique_ptr<Line> OpenLine(const LineSetting& setting, std::string* error,
                               std::optional<TerminalVerdict>* verdict = nullptr);
// The same for the setting's text (ParseLineSetting's forms).
std::unique_ptr<Line> OpenLine(std::string_view setting, std::string* error,
                               std::optional<TerminalVerdict>* verdict = nullptr);

}  // namespace line
