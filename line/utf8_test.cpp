/*
 * Checks the translation between CP437 and UTF-8 on its own, then through an open telnet line.
 * Output is compared with the glyph table by way of a separate decoder, and input with a table of
 * well-formed and malformed sequences. The last test plays the caller on one end of a socket pair,
 * so that telnet filtering and translation are seen working together in both directions.
 */
#include "line/utf8.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "line/line.h"
#include "runtime/cp437.h"

namespace line {
namespace {

using namespace std::literals;

// An independent reading of well-formed UTF-8, for checking the output.
std::u32string DecodeUtf8(const std::string& bytes) {
  // The input must be complete, well-formed UTF-8: the length is taken from the lead byte alone,
  // and the bytes after it are read on that basis.
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    uint8_t b = uint8_t(bytes[i]);
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The shifted mask keeps the payload bits of the lead byte. For E2 98 BA the length is 3 and
    // the mask 0Fh, which leaves 2; the two continuation bytes then make it 98h and 263Ah.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (uint8_t(bytes[i + std::size_t(k)]) & 0x3F);
    out.push_back(c);
    i += std::size_t(length);
  }
  return out;
}

// The decoder belongs to the caller, so a sequence left unfinished carries over into the next call
// with the same object.
std::string FeedAll(Utf8Input& input, std::string_view bytes) {
  std::string got;
  for (char byte : bytes) {
    if (auto out = input.Feed(uint8_t(byte))) got.push_back(char(*out));
  }
  return got;
}

TEST(Cp437AsUtf8, AllBytesOut) {
  for (int b = 0; b < 256; ++b) {
    const std::string out = Cp437AsUtf8(uint8_t(b));
    // The acting bytes are written out again here instead of being taken from ActsOnTerminal, so a
    // change to its table shows up as a failure.
    const bool acts =
        b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 11 || b == 12 || b == 13 || b == 27;
    EXPECT_EQ(ActsOnTerminal(uint8_t(b)), acts) << b;
    if (acts || (b >= 0x20 && b < 0x7F)) {
      EXPECT_EQ(out, std::string(1, char(b))) << b;
    } else {
      EXPECT_GE(out.size(), 2u) << b;  // never a byte a terminal acts on
      EXPECT_EQ(DecodeUtf8(out), std::u32string(1, rt::kCp437[std::size_t(b)])) << b;
    }
    EXPECT_EQ(out.find('\xff'), std::string::npos) << b;  // nothing a telnet line must double
  }
  struct Case {
    uint8_t byte;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {0x01, "\u263A"}, {0x10, "\u25BA"}, {0x1A, "\u2192"}, {0x7F, "\u2302"}, {0x82, "\u00E9"},
      {0xB3, "\u2502"}, {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437AsUtf8(c.byte), c.utf8) << int(c.byte);
}

TEST(Utf8Input, EveryGlyphComesBackAsItsByte) {
  // Starts at 20h because the control range does not come back in full: a control glyph such as
  // U+263A gives nothing when typed.
  for (int b = 0x20; b < 256; ++b) {
    Utf8Input input;
    const std::string back = FeedAll(input, Cp437AsUtf8(uint8_t(b)));
    if (b == 0x7F) {
      EXPECT_EQ(back, "");  // typed as a glyph it is no Delete key
    } else {
      EXPECT_EQ(back, std::string(1, char(b))) << b;
    }
  }
}

TEST(Utf8Input, TableOfInput) {
  struct Case {
    std::string name;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"ASCII and the control keys", "ab\r\x08\x7f\x1b[A"s, "ab\r\x08\x7f\x1b[A"s},
      {"two-byte letters", "caf\u00E9 \u00FC\u00DF", "caf\x82 \x81\xE1"},
      {"three-byte box drawing", "\u2554\u2550\u2557", "\xC9\xCD\xBB"},
      {"no CP437 character: dropped", "a\u20ACb\U0001F600c", "abc"},
      {"control glyph typed: dropped", "\u263Ax", "x"},
      {"stray continuation bytes", "\x80\xBFz", "z"},
      {"cut short by ASCII", "\xC3z", "z"},
      {"cut short by another lead", "\xE2\x94\xC3\xA9", "\x82"},
      {"overlong two-byte", "\xC0\xAF\xC1\xBFz", "z"},
      {"overlong three-byte", "\xE0\x80\xAFz", "z"},
      {"overlong four-byte", "\xF0\x80\x80\xAFz", "z"},
      {"surrogate", "\xED\xA0\x80z", "z"},
      {"past U+10FFFF", "\xF4\x90\x80\x80z", "z"},
      {"bytes no UTF-8 has", "\xF8\x88\x80\x80\x80\xFE\xFFz", "z"},
      {"CP437 bytes from a terminal that is not UTF-8", "\x82\xDBz", "z"},
  };
  for (const Case& c : cases) {
    Utf8Input input;
    EXPECT_EQ(FeedAll(input, c.in), c.out) << c.name;
  }
}

TEST(Utf8Line, TranslatesBothWaysOverTelnet) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto line = OpenLine("fd:" + std::to_string(fds[0]) + ",telnet,negotiated,utf8", nullptr);
  ASSERT_TRUE(line);
  // FFh is the telnet command byte, but as U+00A0 it leaves as C2 A0, so nothing in this output
  // needs doubling.
  for (uint8_t byte : {uint8_t(0xC9), uint8_t('A'), uint8_t(0xFF), uint8_t('\r')}) {
    line->Write(byte);
  }
  line->Flush();
  char got[64];
  ssize_t n = read(fds[1], got, sizeof got);
  EXPECT_EQ(std::string(got, std::size_t(n > 0 ? n : 0)), "\u2554A\u00A0\r");

  // An é typed in two reads, behind a telnet command; the peek waits for
  // the whole character.
  ASSERT_EQ(write(fds[1], "\xff\xfb\x1f\xc3", 4), 4);
  // FF FB 1F is a whole IAC WILL command and vanishes in the telnet filter; C3 only opens a
  // two-byte character, so there is no key to show yet.
  EXPECT_FALSE(line->Peek());
  ASSERT_EQ(write(fds[1], "\xa9k", 2), 2);
  // C3 A9 completes E9h, which is 82h in CP437. Peek leaves the key in place, so the Read after it
  // must give the same byte.
  EXPECT_EQ(line->Peek(), uint8_t(0x82));
  EXPECT_EQ(line->Read(), uint8_t(0x82));
  EXPECT_EQ(line->Read(), uint8_t('k'));
  EXPECT_FALSE(line->Read());
  line.reset();
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace line
