/*
 * Feeds keys to the chat's windows, first one at a time and then through the whole chat loop, and
 * checks the stored lines, the cursor, the screen cells and the bytes sent to the caller. The key
 * tests use ChatPair, which calls ApplyChatKey directly, so no loop runs and no frame is drawn
 * first. Line n of a window stands on screen row n plus its offset: rows 3 to 12 for the sysop, 14
 * to 23 for the caller. TestPc::Row takes a row, then the first and last column, both included.
 */
#include "door/chat.h"

#include <gtest/gtest.h>

#include "door/door.h"
#include "door/output.h"
#include "door/test_pc.h"

namespace door {
namespace {

using testing::TestPc;

TEST(WrapChatLine, SplitsAtTheLastBlank) {
  struct Case {
    std::string line, kept, carried;
  };
  const Case cases[] = {
      {"hello world foo", "hello world", "foo"},
      {"hello   world", "hello", "world"},
      {"wordwithoutblanks", "wordwithoutblanks", ""},
      {"ends in a blank ", "ends in a blank", ""},
      {" lead", "", "lead"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    // Starts with stale text, so the case without a blank also proves that `carried` is emptied
    // and not just left alone.
    std::string carried = "old";
    EXPECT_EQ(WrapChatLine(line, carried), c.kept.size()) << c.line;
    EXPECT_EQ(line, c.kept) << c.line;
    EXPECT_EQ(carried, c.carried) << c.line;
  }
}

struct ChatPair {
  ChatWindow sysop{{}, 1, 1, kSysopRowOffset};
  ChatWindow caller{{}, 1, 1, kCallerRowOffset};

  void Sysop(std::string_view keys) {
    for (char k : keys) ApplyChatKey(sysop, uint8_t(k), sysop, caller);
  }
  void Caller(std::string_view keys) {
    for (char k : keys) ApplyChatKey(caller, uint8_t(k), sysop, caller);
  }
};

// The 79th character triggers the wrap. The last blank is at index 75, so "xyz" moves down and the
// stored line keeps its 75 characters plus one blank. On screen "xyz" must also be erased from
// columns 77 to 79, and the cursor ends behind the moved word at column 4.
TEST(ChatKeys, WrapMovesTheLastWordToTheNextLine) {
  TestPc pc;
  ChatPair chat;
  std::string text;
  while (text.size() < 75) text += "abc ";  // 76 characters, ends in a blank
  text += "xyz";                            // the 79th character ends "xyz"
  ASSERT_EQ(text.size(), 79u);
  chat.Sysop(text);
  EXPECT_EQ(chat.sysop.lines[0], text.substr(0, 75) + " ");
  EXPECT_EQ(chat.sysop.lines[1], "xyz");
  EXPECT_EQ(chat.sysop.line, 2);
  EXPECT_EQ(chat.sysop.column, 4);
  EXPECT_EQ(TestPc::Row(3, 1, 80), text.substr(0, 76) + std::string(4, ' '));
  EXPECT_EQ(TestPc::Row(4, 1, 3), "xyz");
  EXPECT_EQ(LocalCursorColumn(), 4);
  EXPECT_EQ(LocalCursorRow(), 4);
}

TEST(ChatKeys, AWordWithoutBlanksFillsItsLine) {
  TestPc pc;
  ChatPair chat;
  const std::string word(79, 'w');
  chat.Sysop(word + "n");
  EXPECT_EQ(chat.sysop.lines[0], word);
  EXPECT_EQ(chat.sysop.lines[1], "n");
  EXPECT_EQ(TestPc::Row(3, 1, 79), word);
  EXPECT_EQ(TestPc::Row(4, 1, 1), "n");
  EXPECT_EQ(chat.sysop.column, 2);
}

TEST(ChatKeys, TenthReturnScrollsTheCallerWindow) {
  TestPc pc;
  ChatPair chat;
  for (int i = 1; i <= 10; ++i) chat.Caller("line" + std::to_string(i) + "  \r");
  EXPECT_EQ(chat.caller.lines[0], "line2 ");
  EXPECT_EQ(chat.caller.lines[8], "line10 ");
  EXPECT_EQ(chat.caller.lines[9], "");
  EXPECT_EQ(TestPc::Row(14, 1, 6), "line2 ");
  EXPECT_EQ(TestPc::Row(22, 1, 7), "line10 ");
  EXPECT_EQ(TestPc::Row(23, 1, 80), std::string(80, ' '));
  EXPECT_EQ(chat.caller.line, 10);
  EXPECT_EQ(chat.caller.column, 1);
  EXPECT_EQ(LocalCursorColumn(), 1);
  EXPECT_EQ(LocalCursorRow(), 23);
  EXPECT_EQ(chat.sysop.lines[0], "") << "the other window is untouched";
}

// The first backspace only moves up, to column 6 behind the five letters, and deletes none of
// them. Deleting starts with the next one.
TEST(ChatKeys, BackspaceAtColumnOneGoesBackToTheEndOfTheLineAbove) {
  TestPc pc;
  ChatPair chat;
  chat.Sysop("hello\r\b");
  EXPECT_EQ(chat.sysop.line, 1);
  EXPECT_EQ(chat.sysop.column, 6);
  EXPECT_EQ(chat.sysop.lines[0], "hello");
  EXPECT_EQ(LocalCursorColumn(), 6);
  EXPECT_EQ(LocalCursorRow(), 3);
  chat.Sysop("\b\b");
  EXPECT_EQ(chat.sysop.lines[0], "hel");
  EXPECT_EQ(TestPc::Row(3, 1, 6), "hel   ");
  chat.Sysop("\b\b\b\b\b");  // on line 1, column 1 nothing more happens
  EXPECT_EQ(chat.sysop.lines[0], "");
  EXPECT_EQ(chat.sysop.column, 1);
  EXPECT_EQ(chat.sysop.line, 1);
}

TEST(ChatKeys, WipeEmptiesOnlyItsOwnWindowAndRedrawShowsBoth) {
  TestPc pc;
  ChatPair chat;
  chat.Sysop("from the sysop");
  chat.Caller("from the caller\rsecond");
  chat.Caller("\x17");  // Ctrl-W
  EXPECT_EQ(chat.caller.lines[0], "");
  EXPECT_EQ(chat.caller.lines[1], "");
  EXPECT_EQ(chat.caller.column, 1);
  EXPECT_EQ(chat.caller.line, 1);
  EXPECT_EQ(TestPc::Row(14, 1, 15), std::string(15, ' '));
  EXPECT_EQ(chat.sysop.lines[0], "from the sysop");

  chat.Caller("again");
  // Overwrites the screen behind the chat's back, so that the text found later can only come from
  // the redraw. Char takes the column first, unlike TestPc::Row.
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) pc::Video().Char(column, row) = '.';
  }
  chat.Sysop("\x12");  // Ctrl-R
  EXPECT_EQ(TestPc::Row(3, 1, 15), "from the sysop ");
  EXPECT_EQ(TestPc::Row(14, 1, 6), "again ");
  EXPECT_NE(TestPc::Row(1, 1, 80).find("tambrel internal chatter v1.1"), std::string::npos);
  // Redraw paints both windows, so the cursor has to return to the one whose side pressed the key:
  // 14 characters put it at column 15.
  EXPECT_EQ(LocalCursorColumn(), 15) << "the cursor back in the sysop window";
  EXPECT_EQ(LocalCursorRow(), 3);
}

TEST(ChatKeys, ControlCharactersAnd255AreIgnored) {
  TestPc pc;
  ChatPair chat;
  // Drops whatever was sent before, so that the check below sees only what these keys cause.
  pc.sent.clear();
  for (int key : {0, 1, 7, 9, 10, 27, 31, 255})
    ApplyChatKey(chat.caller, uint8_t(key), chat.sysop, chat.caller);
  EXPECT_TRUE(pc.sent.empty());
  EXPECT_EQ(chat.caller.lines[0], "");
}

// The title fills columns 1 to 35, a cursor move skips 14 columns, and the key hints start at
// column 50. Attributes are in PC order, so the ANSI cyan 36 appears as 0x03 and bold black as
// 0x08.
TEST(ChatFrame, Layout) {
  TestPc pc;
  State().ExitInfo.SetUserName("John Doe");
  DrawChatFrame();
  EXPECT_EQ(TestPc::Row(1, 1, 35), "[\x1e tambrel internal chatter v1.1 \x1e]");
  EXPECT_EQ(TestPc::Row(1, 36, 49), std::string(14, ' '));
  EXPECT_EQ(TestPc::Row(1, 50, 80), "[ctrl-w] wipe  [ctrl-r] redraw ");
  EXPECT_EQ(pc::Video().Attr(1, 1), 0x08);
  EXPECT_EQ(pc::Video().Attr(2, 1), 0x03);
  EXPECT_EQ(pc::Video().Attr(4, 1), 0x07);
  EXPECT_EQ(pc::Video().Attr(51, 1), 0x03);
  for (int row : {2, 13, 24}) {
    const std::string line = TestPc::Row(row, 1, 80);
    EXPECT_EQ(line.substr(0, 2), "\xc4\xc4") << row;
    // Index 16 is column 17, the first one past the longer label, which ends at column 16. The
    // rule then runs to column 79 and leaves column 80 blank.
    EXPECT_EQ(line.substr(16, 63), std::string(63, '\xc4')) << row;
    EXPECT_EQ(line[79], ' ') << row;
  }
  EXPECT_EQ(TestPc::Row(13, 3, 13), "[\x1e sysop \x1e]");
  EXPECT_EQ(TestPc::Row(24, 3, 16), "[\x1e John Doe \x1e]");
  EXPECT_EQ(pc::Video().Attr(3, 13), 0x08);
  EXPECT_EQ(pc::Video().Attr(4, 13), 0x03);
  EXPECT_EQ(pc::Video().Attr(6, 13), 0x07);
  EXPECT_EQ(TestPc::Row(3, 1, 80), std::string(80, ' '));
}

TEST(SysopChat, BothSidesTypeAndOnlyTheSysopsEscEnds) {
  TestPc pc;
  pc.Send("hi\x1b");
  pc.Type("yo\x1b");
  SysopChat();
  EXPECT_FALSE(State().InChat);
  EXPECT_EQ(TestPc::Row(3, 1, 3), "yo ");
  EXPECT_EQ(TestPc::Row(14, 1, 3), "hi ");
  // Three rounds use up the caller's three bytes, the last of them in the same round as the
  // sysop's ESC.
  EXPECT_TRUE(pc.remote.empty());
  // Both windows reached the caller as well.
  EXPECT_NE(pc.sent.find("\x1b[3;1Hy"), std::string::npos);
  EXPECT_NE(pc.sent.find("\x1b[14;1Hh"), std::string::npos);
}

TEST(SysopChat, CallerEscDoesNotEndTheChat) {
  TestPc pc;
  pc.Send("\x1b");
  pc.Type("ab\x1b");  // the loop reads one key of each side per round
  SysopChat();
  EXPECT_EQ(TestPc::Row(3, 1, 2), "ab");
  EXPECT_EQ(TestPc::Row(14, 1, 3), "   ");
}

TEST(SysopChat, ACallersStreamOfKeysNeverShutsTheSysopOut) {
  TestPc pc;
  pc.Send(std::string(500, '\x7f'));  // a flood of DEL
  pc.Type("x\x1b");
  SysopChat();
  EXPECT_FALSE(State().InChat);
  EXPECT_EQ(TestPc::Row(3, 1, 1), "x");
  // Two rounds, one for "x" and one for ESC, take one caller byte each: 500 less 2 is 498.
  EXPECT_EQ(pc.remote.size(), 498u) << "the sysop's keys were read between the caller's";
}

}  // namespace
}  // namespace door
