#pragma once
// The sysop chat: a split screen, the sysop typing into the upper window and
// the caller into the lower one, both shown to both sides.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

inline constexpr int kChatLines = 10;
inline constexpr int kChatWrapColumn = 79;
inline constexpr std::size_t kChatLineMax = 80;

struct ChatWindow {
  std::array<std::string, kChatLines> lines;
  uint8_t column = 1;  // 1 to 80
  uint8_t line = 1;    // 1 to 10
  // Screen row of line 1 minus one: 2 for the sysop, 13 for the caller.
  uint8_t row_offset = 2;

  int Row(int window_line) const { return window_line + row_offset; }
};

inline constexpr uint8_t kSysopRowOffset = 2;
inline constexpr uint8_t kCallerRowOffset = 13;

// The first row of the chat screen: the title, then the two key hints.
inline constexpr std::string_view kChatTitle =
    "\x1b[1;30m[\x1b[0;36m\x1e \x1b[37mtambrel internal chatter v1.1 "
    "\x1b[36m\x1e\x1b[1;30m]\x1b[14C[\x1b[0;36mctrl-w\x1b[1;30m] \x1b[0;37mwipe  ";
inline constexpr std::string_view kChatKeyHints =
    "\x1b[1;30m[\x1b[0;36mctrl-r\x1b[1;30m] \x1b[0;37mredraw";

// Runs the chat until the sysop presses ESC.
void SysopChat();
// Clears both screens and draws the title, the separators and the labels.
void DrawChatFrame();
void RedrawChatWindow(const ChatWindow& window);
void WipeChatWindow(ChatWindow& window);
void ScrollChatWindow(ChatWindow& window);
// Splits a full line at its last blank: the line keeps the text before it
// without trailing blanks, `carried` gets the word after it. A line without
// a blank stays as it is and carries nothing. Gives the kept length.
std::size_t WrapChatLine(std::string& line, std::string& carried);
// Applies one key to the window by the chat's key rules; `sysop` and
// `caller` are the pair, for the redraw key.
void ApplyChatKey(ChatWindow& window, uint8_t key, ChatWindow& sysop, ChatWindow& caller);

}  // namespace door
