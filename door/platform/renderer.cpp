// Paints the PC text screen through ncurses and keeps a copy of what it last drew. Draw compares
// its source with that copy, returns early when nothing changed or the last draw is too recent,
// and otherwise sends the visible cells through DrawCell and renews the copy. Open, Resize and
// Resume set the dirty flag, which overrides the comparison. Between Suspend and Resume the
// terminal belongs to another program, so Draw and Bell do nothing. The define has to come before
// curses.h for the wide-character calls to be declared.
#define NCURSES_WIDECHAR 1
#include "door/platform/renderer.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/cp437.h"

namespace pc {

// terminal_caps.cpp
void LeaveAlternateScreen(int tty);
void MoveCursorAfterExit(int tty, int row);
std::string ResetBytesAfterCrash(int row);

namespace {

constexpr long kRedrawMilliseconds = 20;

// PC colour number -> curses colour.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

// A terminal narrower than the PC screen, or shorter than the 24 lines that
// hold the status bar and the caller's input field, shows only part of it.
constexpr int kFullColumns = kScreenColumns;
constexpr int kFullLines = 24;

// Monotonic, so setting the system's clock does not disturb the interval between redraws.
long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return long(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Numbers start at 1 because curses keeps pair 0 for the default colours. Foreground 15 on
// background 7 gives 1 + 120 + 7 = 128, the highest used.
short PairFor(int foreground, int background) {
  return short(1 + foreground * 8 + background);
}

}  // namespace

bool Renderer::Open(int fd, std::string* why) {
  if (screen_ != nullptr) return true;
  std::setlocale(LC_CTYPE, "");
  // ncurses encodes wide characters by this locale, so the glyphs need a UTF-8 one.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  // Curses gets a duplicate, so the fclose after a failed newterm leaves the caller's descriptor
  // open.
  int curses_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* file = curses_fd >= 0 ? fdopen(curses_fd, "r+") : nullptr;
  if (file == nullptr) {
    if (why != nullptr) *why = std::string("cannot open the terminal: ") + std::strerror(errno);
    if (curses_fd >= 0) close(curses_fd);
    return false;
  }
  SCREEN* made = newterm(nullptr, file, file);
  if (made == nullptr) {
    if (why != nullptr) {
      const char* term = std::getenv("TERM");
      *why = term == nullptr || *term == '\0'
                 ? std::string("TERM is not set")
                 : "TERM=" + std::string(term) + " is a terminal type terminfo does not know";
    }
    fclose(file);
    return false;
  }
  screen_ = made;
  file_ = file;
  fd_ = fd;
  set_term(made);
  raw();
  noecho();
  nonl();
  // Keeps curses from breaking off a refresh when input is waiting.
  typeahead(-1);
  curs_set(1);
  SetUpColours();
  // Sends curses's own start-up output first, so that the alternate screen is left after it was
  // entered, not before.
  wrefresh(stdscr);
  LeaveAlternateScreen(fd);
  dirty_ = true;
  return true;
}

void Renderer::SetUpColours() {
  colours_ = has_colors();
  if (!colours_) return;
  start_color();
  sixteen_colours_ = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
  int foregrounds = sixteen_colours_ ? 16 : 8;
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      // PC and curses number the colours differently, and the bright ones lie 8 higher: PC colour
      // 9 has 9 % 8 = 1, COLOR_BLUE, which is 4, and becomes 12.
      short curses_fg = short(kCursesColour[std::size_t(fg % 8)] + (fg >= 8 ? 8 : 0));
      init_pair(PairFor(fg, bg), curses_fg, kCursesColour[std::size_t(bg)]);
    }
  }
}

// Bits 0-3 of the attribute are the foreground, 4-6 the background, 7 blinking. 0x9E blinks with
// foreground 14 on background 1: pair 1 + 112 + 1 = 114 with sixteen colours, or bold with
// foreground 6 and pair 1 + 48 + 1 = 50 with eight.
void Renderer::DrawCell(int column, int row, unsigned char glyph, unsigned char attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  attr_t attributes = A_NORMAL;
  if (attribute & 0x80) attributes |= A_BLINK;
  short pair = 0;
  if (colours_) {
    if (!sixteen_colours_ && foreground >= 8) {
      attributes |= A_BOLD;
      foreground -= 8;
    }
    pair = PairFor(foreground, background);
  } else {
    if (foreground >= 8) attributes |= A_BOLD;
    if (background != 0) attributes |= A_REVERSE;
  }
  wchar_t text[2] = {wchar_t(rt::kCp437[glyph]), 0};
  cchar_t cell;
  setcchar(&cell, text, attributes, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &cell);
}

void Renderer::Resize() {
  if (screen_ == nullptr) return;
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
    resizeterm(size.ws_row, size.ws_col);
    // Makes the next refresh repaint everything, whatever curses believes the terminal shows.
    clearok(curscr, TRUE);
    dirty_ = true;
  }
}

void Renderer::Draw(const ScreenSource& source, bool now) {
  if (screen_ == nullptr || suspended_ || source.video == nullptr) return;
  const VideoMemory& video = *source.video;
  const int column = source.cursor_column;
  const int row = source.cursor_row;
  const int rows = std::clamp(source.rows, 1, kMaxScreenRows);
  if (!dirty_ && column == drawn_column_ && row == drawn_row_ && rows == drawn_rows_ &&
      std::memcmp(video.bytes, drawn_.bytes, sizeof video.bytes) == 0) {
    return;
  }
  long time = MonotonicMilliseconds();
  // A draw put off here leaves the stored copy as it was, so a later call still sees the change;
  // nothing in this class makes that call by itself.
  if (!now && time - last_draw_ < kRedrawMilliseconds && time >= last_draw_) return;

  if (COLS < kFullColumns || LINES < kFullLines) {
    // Each measure keeps its own minimum: 60 x 30 followed by 100 x 20 is noted as 60 x 20.
    cut_columns_ = cut_ ? std::min(cut_columns_, COLS) : COLS;
    cut_lines_ = cut_ ? std::min(cut_lines_, LINES) : LINES;
    cut_ = true;
  }
  if (rows != drawn_rows_) erase();  // a screen of fewer rows leaves none of the old below
  view_.Follow(LINES, rows, std::clamp(source.window_bottom, 1, rows), row);
  const int columns = std::min(kScreenColumns, COLS);
  for (int line = 0; line < view_.Lines(); ++line) {
    const int r = view_.RowOnLine(line);
    for (int c = 0; c < columns; ++c) {
      // Offset counts columns and rows from 1, the loops from 0. A cell is its glyph byte followed
      // by its attribute byte.
      std::size_t offset = VideoMemory::Offset(c + 1, r + 1);
      DrawCell(c, line, video.bytes[offset], video.bytes[offset + 1]);
    }
  }
  const int cursor_line = row >= 0 && row < rows ? view_.LineOfRow(row) : -1;
  if (cursor_line >= 0 && column >= 0 && column < columns) {
    wmove(stdscr, cursor_line, column);
    curs_set(1);
  } else {
    curs_set(0);
  }
  wrefresh(stdscr);
  std::memcpy(drawn_.bytes, video.bytes, sizeof video.bytes);
  drawn_column_ = column;
  drawn_row_ = row;
  drawn_rows_ = rows;
  dirty_ = false;
  last_draw_ = time;
}

void Renderer::Bell() {
  if (screen_ != nullptr && !suspended_) beep();
}

void Renderer::Suspend() {
  if (screen_ == nullptr || suspended_) return;
  // Saves the curses modes for reset_prog_mode in Resume, so it must come before endwin puts the
  // old ones back.
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void Renderer::Resume(const ScreenSource& source) {
  if (screen_ == nullptr || !suspended_) return;
  suspended_ = false;
  reset_prog_mode();
  clearok(curscr, TRUE);
  dirty_ = true;
  // The first refresh after endwin enters the alternate screen again, which is why it is left once
  // more after this draw.
  Draw(source, true);
  LeaveAlternateScreen(fd_);
  dirty_ = true;
  Draw(source, true);
}

void Renderer::Close(int rows) {
  if (screen_ == nullptr) return;
  if (!suspended_) {
    // The shell's prompt goes below the PC screen, which stays in view.
    int below = std::min(rows, LINES - 1);
    endwin();
    MoveCursorAfterExit(fd_, below);
    // On 24 lines a 25-row screen gives min(25, 23) = 23, the last line, and the newline scrolls a
    // free one into view. On 30 lines the cursor goes to 25, just below the screen.
    if (below == LINES - 1) {
      ssize_t ignored = write(fd_, "\r\n", 2);
      (void)ignored;
    }
  }
  suspended_ = false;
  screen_ = nullptr;
  fd_ = -1;
}

// The row comes from the terminal's height at the time of the call, so bytes fetched before a
// resize still hold the old one.
std::string Renderer::CrashResetBytes(int rows) const {
  if (screen_ == nullptr) return {};
  const int below = std::min(rows, LINES - 1);
  std::string bytes = ResetBytesAfterCrash(below);
  if (below == LINES - 1) bytes += "\r\n";
  return bytes;
}

std::string Renderer::CutNotice(int rows) const {
  if (!cut_) return {};
  return "The sysop's screen was cut: the terminal had " + std::to_string(cut_columns_) + " x " +
         std::to_string(cut_lines_) + " of the PC screen's " + std::to_string(kScreenColumns) +
         " x " + std::to_string(rows) + ".\n";
}

}  // namespace pc
