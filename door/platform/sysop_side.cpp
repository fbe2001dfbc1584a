/*
 * Joins the terminal and the console into one keyboard and one screen: key reads pick a side and
 * remember it, while redraws and bells go to both. That remembered side also decides where a shell
 * runs, so ShellTerminal has to be called before Release and TakeBack, which act on its choice.
 */
#include "door/platform/sysop_side.h"

#include <poll.h>

#include <cerrno>

namespace pc {

constexpr int kKeyWaitMilliseconds = 50;

void SysopSide::ServiceConsole(bool now) {
  console_.Service(now);
  if (console_.TakeBreak()) DosBreak();
}

void SysopSide::TakeConsoleInput() {
  console_.TakeInput();
  if (console_.TakeBreak()) DosBreak();
}

bool SysopSide::KeyWaiting() {
  // A poll: the keys of an attached console, no new console (see
  // ConsoleServer::TakeMessages).
  console_.TakeMessages();
  if (console_.TakeBreak()) DosBreak();
  // Between the two bytes of an extended key only the side that sent the first counts, so a key
  // from the other cannot slip in as the scan code.
  if (in_extended_key_) {
    return last_key_ == Side::kTerminal ? terminal_.KeyWaiting() : console_.KeyWaiting();
  }
  return terminal_.KeyWaiting() || console_.KeyWaiting();
}

// Keys still queued from a console that has since detached count too.
bool SysopSide::SomeKeyCanCome() const {
  return !terminal_.Headless() || console_.Attached() || console_.KeyWaiting();
}

uint8_t SysopSide::ReadKey() {
  for (;;) {
    if (!SomeKeyCanCome()) return 0;
    if (KeyWaiting()) {
      if (!in_extended_key_) {
        last_key_ = terminal_.KeyWaiting() ? Side::kTerminal : Side::kConsole;
      }
      const uint8_t key = last_key_ == Side::kTerminal ? terminal_.ReadKey() : console_.TakeKey();
      // For bytes 0, 0x3B the first call sets the flag and the second clears it; a second byte of
      // 0 does not start another extended key.
      in_extended_key_ = !in_extended_key_ && key == 0;
      return key;
    }
    Refresh(true);
    std::vector<pollfd> waits;
    std::vector<int> descriptors;
    AddDescriptors(&descriptors);
    for (int fd : descriptors) waits.push_back({fd, POLLIN, 0});
    // The result is not needed: the loop asks both sides again after input, a timeout or a signal.
    poll(waits.data(), waits.size(), kKeyWaitMilliseconds);
  }
}

void SysopSide::Flush() {
  // As at the door's own keyboard, keys already read from the console stay.
  terminal_.Flush();
  TakeConsoleInput();
  // The next byte read starts a new key, from either side.
  in_extended_key_ = false;
}

void SysopSide::AddDescriptors(std::vector<int>* descriptors) const {
  if (terminal_.InputDescriptor() >= 0) descriptors->push_back(terminal_.InputDescriptor());
  console_.AddDescriptors(descriptors);
}

void SysopSide::PrepareWait(WaitList& list) const {
  list.Watch(terminal_.InputDescriptor());
  console_.PrepareWait(list);
}

void SysopSide::Refresh(bool now) {
  terminal_.Refresh(now);
  ServiceConsole(now);
}

void SysopSide::Bell() {
  terminal_.Bell();
  console_.Bell();
}

int SysopSide::ShellTerminal() {
  shell_on_console_ = false;
  if (last_key_ == Side::kConsole && console_.Attached()) {
    const int fd = console_.TerminalForShell();
    if (fd >= 0) {
      shell_on_console_ = true;
      return fd;
    }
    // No fallback to the door's own terminal when the console has none to give.
    return -1;
  }
  return terminal_.Descriptor();
}

void SysopSide::Release() {
  if (!shell_on_console_) terminal_.Release();
}

void SysopSide::TakeBack() {
  if (shell_on_console_) {
    console_.ShellEnded();
    shell_on_console_ = false;
  } else {
    terminal_.TakeBack();
  }
  Refresh(true);
}

}  // namespace pc
