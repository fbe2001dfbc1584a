// Shows one screen file to the caller on COM1 (FOSSIL_COM1 names the line)
// and on the local screen, as the door does, then lets the port go. With
// --mirror the sysop's terminal (the controlling one) shows the local screen
// as the door's does: taken over at the start, drawn at the end.
//
//   show_ansi_file [--mirror] FILE
#include <cstdio>
#include <cstring>

#include "door/ansi_screen.h"
#include "door/door.h"
#include "door/fossil.h"
#include "door/platform/machine.h"
#include "door/platform/terminal.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "door/screen_file.h"
#include "runtime/program_end.h"

int main(int argc, char** argv) {
  const bool mirror = argc == 3 && std::strcmp(argv[1], "--mirror") == 0;
  if (argc != 2 && !mirror) {
    std::fprintf(stderr, "usage: show_ansi_file [--mirror] FILE\n");
    return 2;
  }
  const char* file = argv[argc - 1];
  rt::InstallEnd({.exit_steps = {},
                  .note_end_signals = true,
                  .guard_crashes = true,
                  .ignore_broken_pipe = true});
  pc::InstallLinuxMachine();
  if (mirror) pc::StartTerminal();
  door::DoorState& state = door::State();
  state.Local = false;
  state.Port = 0;
  state.ScreenRows = 25;
  door::AnsiInit();
  pc::Console().SetWindow(1, state.ScreenRows - 1);
  pc::Video().Char(1, state.ScreenRows) = 0xdb;  // the status bar's marker
  if (!door::FossilDetect()) {
    std::fprintf(stderr, "FOSSIL driver not detected\n");
    return 1;
  }
  door::ShowAnsiFile(file);
  door::FossilDeinit();
  if (mirror) {
    pc::TheTerminal().Refresh(true);
    pc::TheTerminal().End();
  }
  return 0;
}
