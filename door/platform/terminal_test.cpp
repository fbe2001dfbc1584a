#include "door/platform/terminal.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

TEST(Terminal, NotStartedIsHeadless) {
  Terminal terminal;  // never started: no terminal taken over
  EXPECT_TRUE(terminal.Headless());
  EXPECT_FALSE(terminal.KeyWaiting());
  EXPECT_EQ(terminal.ReadKey(), 0);  // no key can ever come: no wait
  EXPECT_EQ(terminal.InputDescriptor(), -1);
  terminal.Flush();
  terminal.Refresh(true);
  terminal.Restore();
}

TEST(Cp437ToUtf8, GlyphsAsUnicodeWithoutCr) {
  EXPECT_EQ(Cp437ToUtf8("  \xfe Usage\r\n"), "  \u25a0 Usage\n");
  EXPECT_EQ(Cp437ToUtf8("\xc9\xcd\xbb \x82t\x82"), "\u2554\u2550\u2557 \u00e9t\u00e9");
  EXPECT_EQ(Cp437ToUtf8("\x1b[0m\t"), "\x1b[0m\t");  // control codes pass as they are
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

}  // namespace
}  // namespace pc
