#pragma once
// The sysop's side of the PC: the screen and the keyboard of the door's own
// terminal and of an attached console (`murmel --attach`) as one. Keys come
// from either, as from one keyboard; the screen goes to both; the sysop's
// shell runs on the terminal of the side whose key asked for it.

#include <vector>

#include "door/platform/console_server.h"
#include "door/platform/os_services.h"
#include "door/platform/terminal.h"

namespace pc {

class SysopSide final : public Keyboard {
 public:
  SysopSide(Terminal& terminal, ConsoleServer& console) : terminal_(terminal), console_(console) {}

  // Keyboard: DOS key bytes from the door's terminal, then the console's;
  // the two bytes of an extended key always from the same one. Ctrl-C from
  // either is the DOS break.
  bool KeyWaiting() override;
  uint8_t ReadKey() override;
  void Flush() override;
  int InputDescriptor() const override { return terminal_.InputDescriptor(); }

  // What the door's wait watches for the sysop: the terminal, the console's
  // socket and connections.
  void AddDescriptors(std::vector<int>* descriptors) const;
  // The door's one wait: the terminal and the console (console_server.h).
  void PrepareWait(WaitList& list) const;
  // Draws the screen on both sides (at once when `now`, else coalesced) and
  // takes what a console sent.
  void Refresh(bool now);
  void Bell();
  // Takes in what a console sent (its keys, a new console) after a wake.
  void TakeConsoleInput();

  // The sysop's shell (ChildRunner's hand-over): the terminal of the side
  // that gave the last key, stepped aside for the child and taken back.
  int ShellTerminal();
  void Release();
  void TakeBack();

 private:
  enum class Side { kTerminal, kConsole };
  bool SomeKeyCanCome() const;
  void ServiceConsole(bool now);

  Terminal& terminal_;
  ConsoleServer& console_;
  Side last_key_ = Side::kTerminal;
  bool in_extended_key_ = false;  // the scan code is still to come from last_key_
  bool shell_on_console_ = false;
};

}  // namespace pc
