/*
 * Checks the message reader and the payload parsers by encoding values and reading them back, and
 * by feeding hand-made bytes that must be refused. The reader's tests work on framed streams, the
 * payload tests on bare payloads without a header. Strings that hold zero bytes are built with an
 * explicit length, since a plain literal would end at the first zero.
 */
#include "door/platform/console_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace pc {
namespace {

std::vector<ConsoleMessage> ReadAll(ConsoleMessageReader& reader) {
  std::vector<ConsoleMessage> out;
  while (auto message = reader.Next()) out.push_back(*message);
  return out;
}

// Passes the view's own size, so zero bytes inside a message reach the reader.
bool FeedText(ConsoleMessageReader& reader, std::string_view bytes) {
  return reader.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ConsoleMessageReader, WholeMessagesFromAnySplit) {
  const std::string stream =
      EncodeMessage(ConsoleMessageType::kHello, EncodeHello(ConsoleIntent::kAttach)) +
      EncodeMessage(ConsoleMessageType::kKeys, std::string("a\0\x3b", 3)) +
      EncodeMessage(ConsoleMessageType::kBreak);
  // The stream is 4 + 6 + 3 = 13 bytes, so 14 cuts are tried, inside headers and payloads alike.
  // The first and last cut leave one of the two feeds empty, which must do no harm.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    ConsoleMessageReader reader;
    ASSERT_TRUE(FeedText(reader, stream.substr(0, cut)));
    ASSERT_TRUE(FeedText(reader, stream.substr(cut)));
    EXPECT_FALSE(reader.Partial());
    EXPECT_EQ(ReadAll(reader),
              (std::vector<ConsoleMessage>{{ConsoleMessageType::kHello, "\x01"},
                                           {ConsoleMessageType::kKeys, std::string("a\0\x3b", 3)},
                                           {ConsoleMessageType::kBreak, ""}}))
        << cut;
  }
}

TEST(ConsoleMessageReader, BrokenForGoodByGarbage) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case is wrong within its first three bytes, so a single feed must break the reader. In
  // the text case the letter G (0x47) is read as the type, and no message has that one.
  const Case cases[] = {
      {"unknown type", std::string("\x63\x00\x00", 3)},
      {"type zero", std::string("\x00\x00\x00", 3)},
      {"payload too long", std::string("\x02\x01\x20", 3)},  // 8193
      {"text", "GET / HTTP/1.0\r\n"},
  };
  for (const Case& c : cases) {
    ConsoleMessageReader reader;
    EXPECT_FALSE(FeedText(reader, c.bytes)) << c.what;
    EXPECT_TRUE(reader.Broken());
    // A well-formed message after the garbage must be refused as well, since the reader cannot
    // tell where a message starts any more.
    EXPECT_FALSE(FeedText(reader, EncodeMessage(ConsoleMessageType::kBreak))) << c.what;
    EXPECT_FALSE(reader.Next().has_value()) << c.what;
  }
  ConsoleMessageReader longest;  // the longest payload is still whole
  EXPECT_TRUE(
      FeedText(longest, EncodeMessage(ConsoleMessageType::kKeys, std::string(kMostPayload, 'x'))));
  EXPECT_EQ(longest.Next()->payload.size(), kMostPayload);
}

TEST(ConsolePayloads, Hello) {
  EXPECT_EQ(ParseHello(EncodeHello(ConsoleIntent::kQuery)), ConsoleIntent::kQuery);
  EXPECT_EQ(ParseHello(EncodeHello(ConsoleIntent::kTakeOver)), ConsoleIntent::kTakeOver);
  EXPECT_FALSE(ParseHello(""));
  // 3 is one past kTakeOver, the highest intent.
  EXPECT_FALSE(ParseHello("\x03"));
  EXPECT_FALSE(ParseHello("\x01\x01"));
}

TEST(ConsolePayloads, KeysNeverEndInsideAnExtendedKey) {
  struct Case {
    std::string payload;
    bool valid;
  };
  // In the case of 0, 0x3B, 0 the first zero takes 0x3B as its scan code, and the last zero is
  // left without one.
  const Case cases[] = {
      {"hello\r", true},
      {std::string("\0\x44", 2), true},         // F10
      {std::string("x\0\x3b\0\x23", 5), true},  // x, F1, Alt-H
      {std::string("\0\0", 2), true},           // 0 with scan code 0
      {std::string("x\0", 2), false},
      {std::string("\0\x3b\0", 3), false},
      {"", false},
      {std::string(kMostKeyBytes, 'k'), true},
      {std::string(kMostKeyBytes + 1, 'k'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseKeys(c.payload).has_value(), c.valid) << c.payload.size();
    if (c.valid) {
      EXPECT_EQ(*ParseKeys(c.payload), c.payload);
    }
  }
}

TEST(ConsolePayloads, NodeInfoRoundTripsWithTabsTakenOut) {
  NodeInfo info{3, "Jo\tBloggs", "Ber\nlin", 17, 2, "fd:5,telnet", true};
  std::optional<NodeInfo> back = ParseNodeInfo(EncodeNodeInfo(info));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Jo Bloggs");
  EXPECT_EQ(back->location, "Ber lin");
  EXPECT_EQ(back->minutes_left, 17);
  EXPECT_EQ(back->idle_minutes, 2);
  EXPECT_EQ(back->line, "fd:5,telnet");
  EXPECT_TRUE(back->attached);
  // The empty texts of a default NodeInfo must still come out as fields, or the count of seven
  // would fail.
  EXPECT_EQ(ParseNodeInfo(EncodeNodeInfo(NodeInfo{})), NodeInfo{});
  // In turn: nothing at all, six fields, an attached flag of 2, a node that is no number, negative
  // minutes, a tab at the end that makes an eighth field, and a line end inside the name.
  for (const char* bad :
       {"", "1\ta\tb\t2\t3\tlocal", "1\ta\tb\t2\t3\tlocal\t2", "x\ta\tb\t2\t3\tl\t0",
        "1\ta\tb\t-2\t3\tl\t0", "1\ta\tb\t2\t3\tl\t0\t", "1\ta\nb\tc\t2\t3\tl\t0"}) {
    EXPECT_FALSE(ParseNodeInfo(bad)) << bad;
  }
}

TEST(ConsolePayloads, ScreenCarriesTheRowsInUse) {
  ScreenImage image;
  image.rows = 25;
  image.window_bottom = 24;
  image.cursor_column = 9;
  image.cursor_row = 11;
  image.video.Char(1, 1) = 0xC9;
  // Column 80 of row 25 is the last cell sent, so a payload cut short or a wrong row size would
  // show here.
  image.video.Attr(80, 25) = 0x1F;
  image.video.Char(1, 26) = 'x';  // below the rows: not sent
  const std::string payload = EncodeScreen(image);
  EXPECT_EQ(payload.size(), 4u + 25 * 160);
  std::optional<ScreenImage> back = ParseScreen(payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rows, 25);
  EXPECT_EQ(back->window_bottom, 24);
  EXPECT_EQ(back->cursor_column, 9);
  EXPECT_EQ(back->cursor_row, 11);
  EXPECT_EQ(back->video.Char(1, 1), 0xC9);
  EXPECT_EQ(back->video.Attr(80, 25), 0x1F);
  // The x at row 26 stayed behind: the parsed image starts with empty cells and is filled for 25
  // rows.
  EXPECT_EQ(back->video.Char(1, 26), 0);
  struct Case {
    std::string header;
    std::size_t cells;
  };
  // In turn: no rows, 51 rows (0x33), a window ending at row 26 of 25, a window bottom of 0, one
  // cell byte too few, and half a header. The cells match the rows in the first four, so the
  // header alone must be what fails.
  const Case bad[] = {
      {std::string("\x00\x00\x00\x00", 4), 0},
      {std::string("\x33\x18\x00\x00", 4), 51 * 160},
      {std::string("\x19\x1a\x00\x00", 4), 25 * 160},  // window below the screen
      {std::string("\x19\x00\x00\x00", 4), 25 * 160},
      {std::string("\x19\x18\x00\x00", 4), 25 * 160 - 1},
      {std::string("\x19\x18", 2), 0},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(ParseScreen(c.header + std::string(c.cells, 'a'))) << c.cells;
  }
}

}  // namespace
}  // namespace pc
