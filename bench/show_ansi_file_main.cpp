// Shows one screen file to the caller on COM1 (FOSSIL_COM1 names the line)
// and on the local screen, as the door does, then lets the port go.
//
//   show_ansi_file FILE
#include <cstdio>

#include "door/ansi_screen.h"
#include "door/door.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/platform/machine.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: show_ansi_file FILE\n");
    return 2;
  }
  pc::InstallLinuxMachine();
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
  door::ShowAnsiFile(argv[1]);
  door::FossilDeinit();
  return 0;
}
