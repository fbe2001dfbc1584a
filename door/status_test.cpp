/*
 * Checks the status bar and the separator lines against a simulated PC. Each test builds a fresh
 * TestPc, sets the door state, calls the drawing or sending function, and then reads the result
 * from video memory for the bar or from pc.sent for the caller's side. The bar tests work on row
 * 25 and count columns from 1, so the expected texts depend on exact column arithmetic. The
 * separator tests take the text apart into line characters and colour sequences, which are checked
 * separately.
 */
#include "door/separator.h"
#include "door/status_bar.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/output.h"
#include "door/test_pc.h"

namespace door {
namespace {

using testing::TestPc;

// The line characters of a separator text with its colour sequences taken
// out, and the sequences in order.
struct SplitSeparator {
  std::string characters;
  std::vector<std::string> sequences;
};
// Takes everything from an escape up to and including the next 'm' as one sequence, so it only
// suits texts whose sequences are all colour sequences.
SplitSeparator Split(std::string_view text) {
  SplitSeparator out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      const std::size_t end = text.find('m', i);
      out.sequences.emplace_back(text.substr(i, end - i + 1));
      i = end + 1;
    } else {
      out.characters += text[i++];
    }
  }
  return out;
}

TEST(StatusBar, CallerLineWithLongestNameAndLocation) {
  TestPc pc;
  DoorState& state = State();
  const std::string name = "Abcdefghij Klmnopqrst Uvwxyzabcdefg";  // 35
  const std::string location = "Somewhere Far Away Citysx";        // 25
  ASSERT_EQ(name.size(), 35u);
  ASSERT_EQ(location.size(), 25u);
  state.ExitInfo.SetUserName(name);
  state.ExitInfo.SetUserLocation(location);
  state.ExitInfo.SetBaud(2400);
  state.ExitInfo.SetSecurityLevel(100);
  state.ExitInfo.SetMinutesLeft(45);
  state.Node = 3;
  // Parks the cursor away from the bar, to show below that drawing puts it back.
  SetLocalCursor(12, 7);

  DrawStatusBar();

  EXPECT_EQ(pc::Video().Char(1, 25), kStatusMarker);
  EXPECT_EQ(TestPc::Attr(1, 25), kStatusMarkerAttr);
  for (int column = 2; column <= 80; ++column) EXPECT_EQ(TestPc::Attr(column, 25), 0x3f);
  // Name, " of " and location make 64 characters, but only columns 2 to 37 survive: the 35 of the
  // name and one blank.
  EXPECT_EQ(TestPc::Row(25, 2, 37), (name + " of " + location).substr(0, 36));
  EXPECT_EQ(TestPc::Row(25, 38, 44), std::string(7, ' '));
  EXPECT_EQ(TestPc::Row(25, 45, 79), "sec:100  baud:2400  node:3  time:45");
  EXPECT_EQ(TestPc::Row(25, 80, 80), " ");
  int column = 0, row = 0;
  GetLocalCursor(column, row);
  EXPECT_EQ(column, 12);
  EXPECT_EQ(row, 7);
  EXPECT_TRUE(pc.sent.empty()) << "the status bar is never sent to the caller";
}

TEST(StatusBar, LengthBytesBeyondTheFieldsReadAsTheFieldsWhole) {
  TestPc pc;
  uint8_t* record = State().ExitInfo.data();
  // The filler marks the bytes around both fields, so text read past a field's end would show up
  // on the bar.
  for (std::size_t i = 241; i < 400; ++i) record[i] = 'x';
  // A length of 255 must count as the field's 35 bytes. If it were believed, column 37 would show
  // the location's length byte and not the blank of " of ".
  record[241] = 255;  // the name's length byte
  for (std::size_t i = 242; i < 277; ++i) record[i] = 'n';
  record[277] = 200;  // the location's
  for (std::size_t i = 278; i < 303; ++i) record[i] = 'l';
  DrawStatusBar();
  EXPECT_EQ(TestPc::Row(25, 2, 37), std::string(35, 'n') + " ");
  EXPECT_EQ(TestPc::Row(25, 38, 45), std::string(8, ' '));
  EXPECT_EQ(TestPc::Row(25, 46, 79), "sec:0  baud:local  node:0  time:20");
}

TEST(StatusBar, RightBlockEndsOnColumn79) {
  struct Case {
    uint16_t baud;
    int16_t node;
    uint16_t security, left;
    std::string block;
  };
  // The blocks are 35 and 41 characters long, so they start at columns 45 and 39; the negative
  // node and the five-digit level make the second one wide.
  const Case cases[] = {
      {0, 1, 10, 20, "sec:10  baud:local  node:1  time:20"},
      {14400, -5, 65535, 1440, "sec:65535  baud:14400  node:-5  time:1440"},
  };
  for (const Case& c : cases) {
    TestPc pc;
    State().ExitInfo.SetUserName("SysOp");
    State().ExitInfo.SetUserLocation("SomeWhere");
    State().ExitInfo.SetBaud(c.baud);
    State().Node = c.node;
    State().ExitInfo.SetSecurityLevel(c.security);
    State().ExitInfo.SetMinutesLeft(c.left);
    DrawStatusBar();
    const int start = 80 - int(c.block.size());
    EXPECT_EQ(TestPc::Row(25, start, 79), c.block);
    // "SysOp of SomeWhere" takes 18 of the start - 2 columns before the block, which leaves start
    // - 20 blanks.
    EXPECT_EQ(TestPc::Row(25, 2, start - 1), "SysOp of SomeWhere" + std::string(start - 20, ' '));
    EXPECT_EQ(TestPc::Row(25, 80, 80), " ");
  }
}

TEST(StatusBar, ModeTwoShowsTheKeyLineAndOtherModesOnlyTheMarker) {
  TestPc pc;
  State().StatusMode = 2;
  DrawStatusBar();
  // The comparison covers columns 2 to 79, so the text of mode 2 has to fill all 78 of them.
  EXPECT_EQ(TestPc::Row(25, 2, 79), State().StatusModeText[2]);
  EXPECT_EQ(TestPc::Row(25, 1, 1), "\xdb");
  EXPECT_EQ(TestPc::Row(25, 80, 80), " ");

  State().StatusMode = 7;  // no text of that number: a bare bar
  DrawStatusBar();
  EXPECT_EQ(TestPc::Row(25, 2, 80), std::string(79, ' '));
}

TEST(StatusBar, PutTextKeepsAttributesAndStopsAtColumn80) {
  TestPc pc;
  DrawStatusBar();
  PutStatusText(75, "abcdefgh");
  // Only six characters fit from column 75 to 80; "gh" is dropped and does not wrap.
  EXPECT_EQ(TestPc::Row(25, 75, 80), "abcdef");
  EXPECT_EQ(TestPc::Attr(75, 25), 0x3f);
  EXPECT_EQ(TestPc::Row(24, 1, 80), std::string(80, ' ')) << "nothing spills over";

  ClearStatusRow();
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(pc::Video().Char(column, 25), ' ');
    EXPECT_EQ(TestPc::Attr(column, 25), 0x07);
  }
}

TEST(StatusBar, WrittenOverBarIsRedrawnBeforeTheNextCharacter) {
  TestPc pc;
  DrawStatusBar();
  pc::Video().Char(1, 25) = 'x';  // something wrote over the bar
  SendString("a");
  EXPECT_EQ(pc::Video().Char(1, 25), kStatusMarker);
}

TEST(Separator, VariantsAreRunsOf79LineCharacters) {
  for (int variant = 0; variant < kSeparatorVariants; ++variant) {
    const SplitSeparator split = Split(SeparatorText(variant));
    EXPECT_EQ(split.characters, std::string(79, '\xc4')) << variant;
    // Variants 1 and 2 start with the short dark grey, variant 3 with light grey.
    EXPECT_EQ(split.sequences.front(), variant == 2 ? "\x1b[0;37m" : "\x1b[30m") << variant;
    // Neighbouring sequences must differ, since a run in the colour already set would need no
    // sequence.
    for (std::size_t i = 1; i < split.sequences.size(); ++i) {
      EXPECT_TRUE(split.sequences[i] == "\x1b[1;30m" || split.sequences[i] == "\x1b[0;37m");
      EXPECT_NE(split.sequences[i], split.sequences[i - 1]);
    }
  }
  // The 23 bytes are 5 + 1, 7 + 1 and 7 + 2: a run of one, a run of one, then the first two
  // characters of the third.
  EXPECT_EQ(SeparatorText(0).substr(0, 23), "\x1b[30m\xc4\x1b[0;37m\xc4\x1b[1;30m\xc4\xc4");
}

TEST(Separator, SentVariantsFollowTheSameOrderFromTheFixedStart) {
  // Each call builds its own TestPc, so both runs have to start from the same random state to give
  // equal lists.
  auto run = [] {
    TestPc pc;
    std::vector<std::string> shown;
    for (int i = 0; i < 30; ++i) {
      pc.sent.clear();
      SendSeparator();
      shown.push_back(pc.sent);
    }
    return shown;
  };
  const std::vector<std::string> first = run();
  EXPECT_EQ(run(), first);
  std::set<std::string> distinct(first.begin(), first.end());
  // The set holds three texts only if each variant came up within the 30 draws and each was sent
  // exactly as SeparatorText gives it.
  EXPECT_EQ(distinct,
            (std::set<std::string>{SeparatorText(0), SeparatorText(1), SeparatorText(2)}));
}

}  // namespace
}  // namespace door
