#pragma once
// The door's last words for a sysop without a screen: the lines that the
// exit screens write locally (a fatal message, the exit report) also go to
// standard error, never when standard error is the caller's line. While the
// door's own terminal is in use they wait and are written after it is put
// back, below the last screen. An attached console gets them at the door's
// end as well.

#include <string>
#include <string_view>

namespace pc {

// Code page 437 text; CRs are dropped, the rest is written as UTF-8.
void MirrorToStderr(std::string_view text);

// The door's terminal takes the screen: the mirror's lines wait.
void HoldMirror();
// The terminal is put back: what waited is written, and the lines to come
// go out at once.
void ReleaseMirror();
// What waited is dropped (it went to the error log and the console), and
// the lines to come are too: standard error is a terminal another door
// draws on.
void DropMirror();

// Code page 437 text on standard error at once, as UTF-8 without CRs.
void WriteStderr(std::string_view text);

// The UTF-8 form of code page 437 text, without CRs (used for standard error).
std::string Cp437ToUtf8(std::string_view text);

}  // namespace pc
