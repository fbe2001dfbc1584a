/*
 * Runs a split-screen chat between the sysop at the local keyboard and the caller on the remote
 * line. SysopChat polls both sides and hands each key to ApplyChatKey with the window of the side
 * that typed it. A ChatWindow keeps its text and its own cursor, counted from 1, and edits change
 * text and screen together, so RedrawChatWindow can rebuild the picture from the text. Both
 * windows share one terminal cursor, which is why typing starts by putting it in place.
 */
#include "door/chat.h"

#include "door/door.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/separator.h"

namespace door {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kCtrlR = 18;
constexpr uint8_t kCtrlW = 23;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEsc = 27;
constexpr char kTriangle = '\x1e';

void Position(const ChatWindow& window) {
  SendGotoXY(window.column, int16_t(window.Row(window.line)));
}

// window.line must be 1 to kChatLines here; NextLine may pass that end for a moment but scrolls
// before it returns.
std::string& CurrentLine(ChatWindow& window) {
  return window.lines[std::size_t(window.line - 1)];
}

void Append(std::string& line, char c) {
  if (line.size() < kChatLineMax) line += c;
}

void TrimTrailingBlanks(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

// The blank after a finished line: a later Backspace at column 1 of the next
// line removes it first.
void AppendLineEndBlank(std::string& line) {
  if (line.size() < kChatWrapColumn) line += ' ';
}

void NextLine(ChatWindow& window) {
  ++window.line;
  if (window.line > kChatLines) ScrollChatWindow(window);
}

void Label(std::string_view text) {
  SendForeground(8);
  SendString("[");
  SendForeground(3);
  SendString(std::string_view(&kTriangle, 1));
  SendForeground(7);
  SendString(text);
  SendForeground(3);
  SendString(std::string_view(&kTriangle, 1));
  SendForeground(8);
  SendString("]");
}

// Blanks typed at the end shrink to one: "hi   " is kept as "hi ".
void CarriageReturn(ChatWindow& window) {
  std::string& line = CurrentLine(window);
  TrimTrailingBlanks(line);
  AppendLineEndBlank(line);
  window.column = 1;
  NextLine(window);
  Position(window);
}

// At column 1 this goes back to the line above: "hi " loses its end blank and the cursor lands on
// column 3. At column 1 of the first line nothing happens.
void Backspace(ChatWindow& window) {
  if (window.column > 1) {
    std::string& line = CurrentLine(window);
    if (!line.empty()) line.pop_back();
    --window.column;
  } else if (window.line > 1) {
    --window.line;
    std::string& line = CurrentLine(window);
    if (!line.empty()) line.pop_back();
    window.column = uint8_t(line.size() + 1);
  } else {
    return;
  }
  Position(window);
  // The blank erases the character on the screen but moves the cursor on, so it is placed again.
  SendString(" ");
  Position(window);
}

void Wrap(ChatWindow& window) {
  window.column = 1;
  std::string& line = CurrentLine(window);
  std::string carried;
  const std::size_t kept = WrapChatLine(line, carried);
  // Wipes the carried word from the old line: for "one two", kept is 3 and clearing starts at
  // column 4.
  SendGotoXY(int16_t(kept + 1), int16_t(window.Row(window.line)));
  ClearToEol();
  AppendLineEndBlank(line);
  NextLine(window);
  // Fetched anew and filled only after NextLine, since a scroll shifts the texts and clears the
  // last line.
  CurrentLine(window) = carried;
  Position(window);
  SendString(carried);
  window.column = uint8_t(carried.size() + 1);
  Position(window);
}

void Type(ChatWindow& window, uint8_t key) {
  Position(window);
  const char c = char(key);
  SendString(std::string_view(&c, 1));
  Append(CurrentLine(window), c);
  ++window.column;
  if (window.column > kChatWrapColumn) Wrap(window);
}

}  // namespace

// Moves the last word to carried and returns the length left. A line ending in a blank carries
// nothing; one without a blank stays whole.
std::size_t WrapChatLine(std::string& line, std::string& carried) {
  const std::size_t blank = line.rfind(' ');
  if (blank == std::string::npos) {
    carried.clear();
    return line.size();
  }
  carried = line.substr(blank + 1);
  line.resize(line.size() - carried.size());
  TrimTrailingBlanks(line);
  return line.size();
}

void RedrawChatWindow(const ChatWindow& window) {
  SendForeground(7);
  for (int line = 1; line <= kChatLines; ++line) {
    SendGotoXY(1, int16_t(window.Row(line)));
    SendString(window.lines[std::size_t(line - 1)]);
    ClearToEol();
  }
  Position(window);
}

void WipeChatWindow(ChatWindow& window) {
  for (std::string& line : window.lines) line.clear();
  window.column = 1;
  window.line = 1;
  RedrawChatWindow(window);
}

void ScrollChatWindow(ChatWindow& window) {
  for (std::size_t i = 0; i + 1 < window.lines.size(); ++i) window.lines[i] = window.lines[i + 1];
  window.lines.back().clear();
  window.column = 1;
  window.line = kChatLines;
  RedrawChatWindow(window);
}

void DrawChatFrame() {
  SendForeground(7);
  ClearScreen();
  SendBackground(0);
  SendGotoXY(1, 1);
  SendString(kChatTitle);
  SendLine(kChatKeyHints);

  SendForeground(8);
  SendGotoXY(1, 2);
  SendSeparator();
  SendLine("");
  SendGotoXY(1, 13);
  SendSeparator();
  SendLine("");
  SendGotoXY(1, 24);
  SendSeparator();

  // The labels are written over the separators, so those must be drawn first.
  SendGotoXY(3, 13);
  Label(" sysop ");
  SendGotoXY(3, 24);
  Label(" " + State().ExitInfo.UserName() + " ");
  // Type sends no colour, so chat text takes the one left here.
  SendForeground(7);
}

void ApplyChatKey(ChatWindow& window, uint8_t key, ChatWindow& sysop, ChatWindow& caller) {
  switch (key) {
    case kCr:
      CarriageReturn(window);
      return;
    case kCtrlR:
      DrawChatFrame();
      RedrawChatWindow(sysop);
      RedrawChatWindow(caller);
      // The caller's window was drawn last, so after a sysop's key the cursor has to be brought
      // back.
      Position(window);
      return;
    case kCtrlW:
      WipeChatWindow(window);
      return;
    case kBackspace:
      Backspace(window);
      return;
    default:
      // Esc is below 32 and does nothing here; SysopChat ends the chat on it, for the sysop's key
      // only.
      if (key >= 32 && key <= 254) Type(window, key);
      return;
  }
}

void SysopChat() {
  DoorState& state = State();
  state.InChat = true;
  ChatWindow sysop;
  sysop.row_offset = kSysopRowOffset;
  ChatWindow caller;
  caller.row_offset = kCallerRowOffset;
  DrawChatFrame();
  Position(sysop);

  // One key of each side per round. The local keyboard is looked at in
  // every round, whatever the caller sent, so that no stream of keys from
  // the caller can shut the sysop out of the chat and the sysop keys.
  uint8_t sysop_key = 0;
  while (sysop_key != kEsc) {
    if (PollRemoteKeyThenWatch()) ApplyChatKey(caller, RemoteReadKey(), sysop, caller);
    if (PollLocalKeyThenWatch()) {
      sysop_key = LocalReadKey();
      ApplyChatKey(sysop, sysop_key, sysop, caller);
    }
  }
  state.InChat = false;
}

}  // namespace door
