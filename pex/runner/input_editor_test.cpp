#include "pex/runner/input_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pex {
namespace {

struct Result {
  std::string text;
  std::string echo;
  std::vector<uint16_t> keys;
  bool done = false;
  std::size_t used = 0;  // bytes fed until the line ended
};

Result Edit(const std::string& bytes, int max, bool after_cr = false) {
  InputEditor editor(max, after_cr);
  Result result;
  for (unsigned char byte : bytes) {
    if (editor.done()) break;
    ++result.used;
    InputEditor::Step step = editor.Feed(byte);
    result.echo += step.echo;
    result.keys.insert(result.keys.end(), step.keys.begin(), step.keys.end());
  }
  result.text = editor.text();
  result.done = editor.done();
  return result;
}

TEST(InputEditor, TakesPrintableCharactersUpToTheMaximumWithEcho) {
  struct Case {
    std::string bytes;
    int max;
    std::string text, echo;
  } cases[] = {
      {"hello\r", 79, "hello", "hello\r\n"},
      {"100% %s %n\r", 79, "100% %s %n", "100% %s %n\r\n"},
      {"abcdef\r", 3, "abc", "abc\r\n"},               // the rest is not echoed
      {"ab\r", 0, "", "\r\n"},                         // nothing fits
      {"ab\r", -4, "", "\r\n"},                        // nor below 0
      {"ab\bc\r", 79, "ac", "ab\b \bc\r\n"},           // backspace rubs out
      {"a\x7f\x7f\r", 79, "", "a\b \b\r\n"},           // DEL too; none left to rub
      {"a\x01\x1a\tb\r", 79, "ab", "ab\r\n"},          // control bytes are dropped
      {"\x82\xfe\r", 79, "\x82\xfe", "\x82\xfe\r\n"},  // code page 437 passes
      {"line\n", 79, "line", "line\r\n"},              // LF alone ends the line
  };
  for (const Case& c : cases) {
    Result result = Edit(c.bytes, c.max);
    EXPECT_TRUE(result.done) << c.bytes;
    EXPECT_EQ(result.text, c.text) << c.bytes;
    EXPECT_EQ(result.echo, c.echo) << c.bytes;
  }
}

TEST(InputEditor, TakesOnlyBytes32To254AndIgnoresEveryOtherButTheEditingOnes) {
  // Each byte typed between "a" and "b": what the line then holds and echoes.
  for (int byte = 0; byte < 256; ++byte) {
    std::string typed = "a" + std::string(1, char(byte)) + "b\r";
    Result result = Edit(typed, 79);
    std::string text = "a" + std::string(1, char(byte)) + "b";
    std::string echo = text + "\r\n";
    switch (byte) {
      case '\r':
      case '\n':  // the line ends after "a"
        text = "a";
        echo = "a\r\n";
        break;
      case 0x08:
      case 0x7f:  // rubs out the "a"
        text = "b";
        echo = "a\b \bb\r\n";
        break;
      default:
        if (byte < 0x20 || byte == 0xff) {  // a lone ESC too: "b" is text again
          text = "ab";
          echo = "ab\r\n";
        }
    }
    EXPECT_TRUE(result.done) << byte;
    EXPECT_EQ(result.text, text) << byte;
    EXPECT_EQ(result.echo, echo) << byte;
  }
}

TEST(InputEditor, TheLineEndsAtTheFirstCrAndAnLfAfterItBelongsToIt) {
  Result first = Edit("one\r\ntwo\r", 79);
  EXPECT_EQ(first.text, "one");
  EXPECT_EQ(first.used, 4u);
  InputEditor first_editor(79, false);
  for (char c : std::string("x\r")) first_editor.Feed(uint8_t(c));
  EXPECT_TRUE(first_editor.ended_by_cr());

  Result second = Edit("\ntwo\r", 79, /*after_cr=*/true);
  EXPECT_EQ(second.text, "two");
  Result empty = Edit("\n", 79, /*after_cr=*/false);
  EXPECT_TRUE(empty.done);
  EXPECT_EQ(empty.text, "");
}

TEST(InputEditor, CursorKeysBecomeBiosCodesAndOtherSequencesVanish) {
  Result result = Edit(
      "\x1b[Aa\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K\x1b[F\x1bOA\x1b[5~\x1b[6~\x1b[1~\x1b[4~"
      "\x1b[2J\x1b[31;1mb\x1bxc\r",
      79);
  EXPECT_EQ(result.text, "abxc");  // a lone ESC drops, the next byte is text
  EXPECT_EQ(result.keys,
            (std::vector<uint16_t>{kKeyUp, kKeyDown, kKeyRight, kKeyLeft, kKeyHome, kKeyEnd,
                                   kKeyEnd, kKeyUp, kKeyPageUp, kKeyPageDown, kKeyHome, kKeyEnd}));
}

TEST(InputEditor, AnOverlongOrBrokenSequenceGivesBackTheText) {
  Result overlong = Edit("\x1b[" + std::string(40, '1') + "ok\r", 79);
  EXPECT_TRUE(overlong.done);
  EXPECT_TRUE(overlong.keys.empty());
  // A CR ends the sequence and is taken as itself: it ends the line.
  Result broken = Edit("\x1b[1\rnext\r", 79);
  EXPECT_TRUE(broken.done);
  EXPECT_EQ(broken.text, "");
  EXPECT_EQ(broken.used, 4u);
}

TEST(InputEditor, AnEscWaitsForItsNextByteAndASequenceSplitAcrossReadsIsOneKey) {
  InputEditor editor(79, false);
  EXPECT_TRUE(editor.Feed(0x1b).keys.empty());
  EXPECT_TRUE(editor.Feed('[').keys.empty());
  EXPECT_EQ(editor.Feed('B').keys, (std::vector<uint16_t>{kKeyDown}));
  editor.Feed(0x1b);
  EXPECT_EQ(editor.Feed('q').echo, "q");  // the ESC before a plain key is dropped
  EXPECT_EQ(editor.text(), "q");
}

TEST(InputEditor, NothingIsTakenAfterTheLineEnded) {
  InputEditor editor(79, false);
  editor.Feed('a');
  editor.Feed('\r');
  InputEditor::Step step = editor.Feed('b');
  EXPECT_TRUE(step.echo.empty());
  EXPECT_EQ(editor.text(), "a");
}

}  // namespace
}  // namespace pex
