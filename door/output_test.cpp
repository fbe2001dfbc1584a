#include "door/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "door/ansi_screen.h"
#include "door/door.h"
#include "door/fossil.h"
#include "door/platform/interrupts.h"
#include "door/platform/services.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "door/screen_file.h"
#include "door/startup.h"

// Counts allocations so a test can show that output allocates nothing per
// character.
namespace {
std::size_t allocations = 0;
}  // namespace

// Not inlined, so the compiler never sees malloc's block freed by a delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace door {
namespace {

using namespace std::string_literals;

// A FOSSIL driver on interrupt 14h: answers the status request with the
// carrier bit while `carrier_calls` lasts (negative: for ever), and keeps
// every transmitted byte with the interpreter's state at that moment.
class FakeFossil : public pc::Service {
 public:
  struct Seen {
    int column;
    int row;
    std::size_t pending;
    bool operator==(const Seen&) const = default;
  };

  void Call(pc::Registers& regs) override {
    functions.push_back(regs.ah());
    ports.push_back(regs.dx);
    if (regs.ah() == 0x03) {
      const bool carrier = carrier_calls != 0;
      if (carrier_calls > 0) --carrier_calls;
      regs.ax = carrier ? 0x6080 : 0x6000;
    } else if (regs.ah() == 0x01) {
      sent += char(regs.al());
      seen.push_back({pc::Console().CursorColumn(), pc::Console().CursorRow(),
                      Interpreter().PendingSequence.Length()});
    } else if (regs.ah() == 0x04) {
      regs.ax = 0x1954;
      regs.bx = highest_function;
    } else if (regs.ah() == 0x19 && (highest_function & 0xff) >= 0x19) {
      const std::size_t taken = std::min<std::size_t>(regs.cx, block_takes);
      sent.append(reinterpret_cast<const char*>(regs.block), taken);
      seen.push_back({pc::Console().CursorColumn(), pc::Console().CursorRow(),
                      Interpreter().PendingSequence.Length()});
      regs.ax = uint16_t(taken);
    }
  }

  int carrier_calls = -1;
  // What initialisation answers in BX: revision 5, the highest function
  // known; 0x19 and above take blocks, at most `block_takes` bytes a call.
  uint16_t highest_function = 0x0518;
  std::size_t block_takes = 0xFFFF;
  std::vector<uint8_t> functions;
  std::vector<uint16_t> ports;
  std::string sent;
  std::vector<Seen> seen;
};

// The BIOS video service: answers the cursor request, keeps cursor moves.
class FakeVideo : public pc::Service {
 public:
  void Call(pc::Registers& regs) override {
    calls.push_back(regs);
    if (regs.ah() == 0x03) regs.dx = answer;
  }
  uint16_t answer = 0;
  std::vector<pc::Registers> calls;
};

class QuietService : public pc::Service {
 public:
  void Call(pc::Registers&) override {}
};

int watch_runs = 0;
void CountWatch() {
  ++watch_runs;
}

struct StatusBarCall {
  int column;
  int row;
};
std::vector<StatusBarCall> status_bar_calls;
bool status_bar_repairs = true;
void RecordStatusBar() {
  status_bar_calls.push_back({pc::Console().CursorColumn(), pc::Console().CursorRow()});
  if (status_bar_repairs) pc::Video().Char(1, State().ScreenRows) = 0xdb;
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    State().Local = false;
    State().Port = 1;
    State().ScreenRows = 25;
    ClearVideo();
    watch_runs = 0;
    status_bar_calls.clear();
    status_bar_repairs = true;
    State().Hooks.watch = CountWatch;
    State().Hooks.redraw_status_bar = RecordStatusBar;
  }
  void TearDown() override { ResetState(); }

  static void ClearVideo() {
    for (auto& b : pc::Video().bytes) b = 0;
    pc::Video().Char(1, 25) = 0xdb;
    pc::Console().SetWindow(1, 24);
    pc::Console().SetTextColour(7);
    pc::Console().SetBackground(0);
    AnsiInit();
  }

  FakeFossil fossil;
  pc::ScopedService fossil_service{pc::kFossilInterrupt, &fossil};
  FakeVideo video;
  pc::ScopedService video_service{pc::kVideoInterrupt, &video};
  QuietService quiet;
  pc::ScopedService no_tone_wait{pc::kSystemInterrupt, &quiet};
};

TEST_F(OutputTest, SentBytesAndWatchRuns) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string bytes;
    int watch_runs;
  };
  const std::vector<Case> cases = {
      {"empty text still runs the watch", [] { SendString(""); }, "", 1},
      {"raw text skips the watch", [] { SendWithoutWatch("xy"); }, "xy", 0},
      {"line: LF before CR, one watch", [] { SendLine("ab"); }, "ab\n\r", 1},
      {"goto 33,1", [] { SendGotoXY(33, 1); }, "\x1b[1;33H", 1},
      {"goto 1,2", [] { SendGotoXY(1, 2); }, "\x1b[2;1H", 1},
      {"goto negative", [] { SendGotoXY(-4, 0); }, "\x1b[0;-4H", 1},
      {"foreground 7", [] { SendForeground(7); }, "\x1b[0;37m", 1},
      {"foreground 14", [] { SendForeground(14); }, "\x1b[1;33m", 1},
      {"foreground 16 sends nothing", [] { SendForeground(16); }, "", 0},
      {"foreground -1 sends nothing", [] { SendForeground(-1); }, "", 0},
      {"background 3", [] { SendBackground(3); }, "\x1b[46m", 1},
      {"background 9 blinks, as two strings", [] { SendBackground(9); }, "\x1b[5m\x1b[44m", 2},
      {"background 20 only blinks", [] { SendBackground(20); }, "\x1b[5m", 1},
      {"background -1 sends nothing", [] { SendBackground(-1); }, "", 0},
      {"attr 14 on 1", [] { SendAttr(14, 1); }, "\x1b[1;33;44m", 1},
      {"attr 7 on 0", [] { SendAttr(7, 0); }, "\x1b[0;37;40m", 1},
      {"attr above 15 blinks", [] { SendAttr(20, 1); }, "\x1b[0;5;31;44m", 1},
      {"clear to end of line", [] { ClearToEol(); }, "\x1b[K", 1},
      {"reset and clear", [] { ResetAndClear(); }, "\x1b[0m\x1b[2J", 1},
      {"clear screen", [] { ClearScreen(); }, "\x1b[0;37m\x1b[40m\x1b[2J", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fossil.sent.clear();
    watch_runs = 0;
    c.call();
    EXPECT_EQ(fossil.sent, c.bytes);
    EXPECT_EQ(watch_runs, c.watch_runs);
  }
  // Every driver call went to the door's port (COM2).
  for (uint16_t port : fossil.ports) EXPECT_EQ(port, 1);
}

TEST_F(OutputTest, AttrStringMatchesTheTableAndCopesWithAnyPair) {
  EXPECT_EQ(AttrString(14, 1), "\x1b[1;33;44m");
  EXPECT_EQ(AttrString(7, 0), "\x1b[0;37;40m");
  EXPECT_EQ(AttrString(14, 1), AnsiAttrTable[1][14]);
  // Outside the table: foreground mod 16, blinking from 16 on, background
  // mod 8, as the local screen takes colours.
  EXPECT_EQ(AttrString(16, 0), "\x1b[0;5;30;40m");
  EXPECT_EQ(AttrString(31, 9), "\x1b[1;5;37;44m");
  EXPECT_EQ(AttrString(255, 255), "\x1b[1;5;37;47m");
  EXPECT_EQ(AttrString(-1, -8), "\x1b[1;37;40m");
  for (int fore : {16, 31, 255, -1, 100000}) {
    for (int back : {8, -1, 255}) {
      fossil.sent.clear();
      SendAttr(fore, back);
      EXPECT_EQ(fossil.sent, AttrString(fore, back)) << fore << "/" << back;
    }
  }
}

TEST_F(OutputTest, AttrAboveFifteenBlinksOnTheLocalScreenToo) {
  SendAttr(20, 1);  // blinking red on blue
  SendString("x");
  EXPECT_EQ(pc::Video().Attr(1, 1), 0x94);
}

TEST_F(OutputTest, BuiltTexts) {
  EXPECT_EQ(CursorString(5, 200), "\x1b[200;5H");
  EXPECT_EQ(CursorString(0, 0), "\x1b[0;0H");
  EXPECT_EQ(NumberToText(0), "0");
  EXPECT_EQ(NumberToText(-5), "-5");
  EXPECT_EQ(NumberToText(1234567), "1234567");
  EXPECT_EQ(NumberToText(INT32_MIN), "-2147483648");
  EXPECT_TRUE(fossil.sent.empty());
}

TEST_F(OutputTest, LocalCursorGoesThroughBiosVideo) {
  video.answer = 0x0409;  // row 4, column 9, 0-based
  EXPECT_EQ(LocalCursorColumn(), 10);
  EXPECT_EQ(LocalCursorRow(), 5);
  int column = 0;
  int row = 0;
  GetLocalCursor(column, row);
  EXPECT_EQ(column, 10);
  EXPECT_EQ(row, 5);
  SetLocalCursor(3, 7);
  ASSERT_EQ(video.calls.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(video.calls[i].ah(), 0x03);
    EXPECT_EQ(video.calls[i].bh(), 0);
  }
  EXPECT_EQ(video.calls[4].ah(), 0x02);
  EXPECT_EQ(video.calls[4].bh(), 0);
  EXPECT_EQ(video.calls[4].dh(), 6);
  EXPECT_EQ(video.calls[4].dl(), 2);
  EXPECT_TRUE(fossil.sent.empty());
}

TEST_F(OutputTest, ClearScreenRedrawsTheBarThenHomesTheCursor) {
  SendString("\x1b[5;5H");
  ClearScreen();
  ASSERT_FALSE(video.calls.empty());
  const pc::Registers& last = video.calls.back();
  EXPECT_EQ(last.ah(), 0x02);
  EXPECT_EQ(last.dx, 0);
  EXPECT_EQ(status_bar_calls.size(), 1u);
}

TEST_F(OutputTest, CarrierGoneDrawsLocallyAndSendsNothing) {
  fossil.carrier_calls = 0;
  SendString("hi");
  EXPECT_EQ(pc::Video().Char(1, 1), 'h');
  EXPECT_EQ(pc::Video().Char(2, 1), 'i');
  EXPECT_TRUE(fossil.sent.empty());
  // The carrier is asked once per text, nothing else is called.
  EXPECT_EQ(fossil.functions, (std::vector<uint8_t>{0x03}));
}

TEST_F(OutputTest, CarrierLostBetweenTextsStopsTheCallerSideOnly) {
  fossil.carrier_calls = 1;
  SendString("abc");
  SendString("def");
  SendString("");  // an empty text asks nothing
  EXPECT_EQ(fossil.sent, "abc");
  EXPECT_EQ(std::count(fossil.functions.begin(), fossil.functions.end(), 0x03), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pc::Video().Char(1, 1)), 12),
            "a\x07"
            "b\x07"
            "c\x07"
            "d\x07"
            "e\x07"
            "f\x07");
}

// A driver that says it has the block write gets each text in one call,
// once the local screen has drawn all of it; one that takes less than the
// whole block gets the rest in further calls, and one that takes nothing
// gets the rest byte by byte.
TEST_F(OutputTest, ABlockWriteDriverGetsTheTextAfterTheLocalScreen) {
  struct Case {
    uint16_t highest_function;
    std::size_t block_takes;
    std::vector<uint8_t> functions;
  } cases[] = {
      {0x0518, 0xFFFF, {0x04, 0x03, 0x01, 0x01, 0x01, 0x01}},
      {0x051B, 0xFFFF, {0x04, 0x03, 0x19}},
      {0x051B, 3, {0x04, 0x03, 0x19, 0x19}},
      {0x051B, 0, {0x04, 0x03, 0x19, 0x01, 0x01, 0x01, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.highest_function * 1000 + int(c.block_takes));
    ClearVideo();
    fossil.highest_function = c.highest_function;
    fossil.block_takes = c.block_takes;
    fossil.functions.clear();
    fossil.sent.clear();
    fossil.seen.clear();
    ASSERT_TRUE(FossilDetect());
    SendString("ab\x1b[");
    EXPECT_EQ(fossil.sent, "ab\x1b[");
    EXPECT_EQ(fossil.functions, c.functions);
    if ((c.highest_function & 0xff) >= 0x19 && c.block_takes > 0) {
      EXPECT_EQ(fossil.seen.front(), (FakeFossil::Seen{3, 1, 2}));  // all of it drawn first
    }
  }
  FossilDeinit();
  EXPECT_FALSE(State().FossilWritesBlocks);
}

// What the caller had been sent at each bell of the local screen.
std::vector<std::string> sent_at_bell;
const std::string* fossil_sent = nullptr;
void NoteSentAtBell() {
  sent_at_bell.push_back(*fossil_sent);
}

// The bell's tone pauses the local screen: with a block write driver, the
// text before a bell reaches the caller before that pause, as it does byte
// by byte, and the rest after the text is drawn.
TEST_F(OutputTest, ABlockWriteDriverGetsTheTextBeforeABellBeforeItsTone) {
  struct Case {
    std::string text;
    std::vector<std::string> sent_at_bell;
    std::vector<uint8_t> functions;
  } cases[] = {
      {"ab\x07" "cd", {"ab"}, {0x03, 0x19, 0x19}},
      {"\x07" "ab", {""}, {0x03, 0x19}},
      {"ab\x07\x07" "c", {"ab", "ab\x07"}, {0x03, 0x19, 0x19, 0x19}},
      {"a\x07" "b\x07", {"a", "a\x07" "b"}, {0x03, 0x19, 0x19, 0x19}},
  };
  fossil.highest_function = 0x051B;
  fossil_sent = &fossil.sent;
  pc::SetBellHandler(NoteSentAtBell);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClearVideo();
    ASSERT_TRUE(FossilDetect());
    fossil.functions.clear();
    fossil.sent.clear();
    sent_at_bell.clear();
    SendString(c.text);
    EXPECT_EQ(fossil.sent, c.text);
    EXPECT_EQ(sent_at_bell, c.sent_at_bell);
    EXPECT_EQ(fossil.functions, c.functions);
  }
  pc::SetBellHandler(nullptr);
  FossilDeinit();
}

TEST_F(OutputTest, LocalModeMakesNoFossilCall) {
  State().Local = true;
  SendString("local\r\n");
  SendLine("x");
  SendBackground(9);
  EXPECT_TRUE(fossil.functions.empty());
  EXPECT_EQ(pc::Video().Char(1, 1), 'l');
  EXPECT_EQ(pc::Video().Char(1, 2), 'x');
}

TEST_F(OutputTest, StatusBarRedrawnBeforeTheNextCharacterWhenItsMarkerIsGone) {
  SendString("ab");
  EXPECT_TRUE(status_bar_calls.empty());

  pc::Video().Char(1, 25) = ' ';
  SendString("cd");
  ASSERT_EQ(status_bar_calls.size(), 1u);
  EXPECT_EQ(status_bar_calls[0].column, 3);  // before 'c' was drawn

  // A bar that is not repaired is asked for again at every character.
  status_bar_repairs = false;
  pc::Video().Char(1, 25) = ' ';
  SendString("efg");
  EXPECT_EQ(status_bar_calls.size(), 4u);
}

TEST_F(OutputTest, NoStatusRowBeforeStartUpFixesIt) {
  State().ScreenRows = 0;
  SendString("ab");
  State().ScreenRows = 200;
  SendString("cd");
  EXPECT_TRUE(status_bar_calls.empty());
  EXPECT_EQ(fossil.sent, "abcd");
}

TEST_F(OutputTest, StatusMarkerFollowsTheScreenRows) {
  State().ScreenRows = 50;
  pc::Video().Char(1, 50) = 0xdb;
  pc::Video().Char(1, 25) = 0;
  SendString("a");
  EXPECT_TRUE(status_bar_calls.empty());
  pc::Video().Char(1, 50) = 0;
  SendString("b");
  EXPECT_EQ(status_bar_calls.size(), 1u);
}

// For any text, cut into strings anywhere, the caller receives exactly the
// bytes the local interpreter saw, in order, and each byte only after the
// local screen has taken it.
TEST_F(OutputTest, CallerReceivesExactlyWhatTheLocalScreenSaw) {
  std::mt19937 random(20261231);
  const std::string alphabet = "\x1b\x1b\x1b[[;;0123456789ABCDHJKfmsu?hx \r\n\t\b\x0c\x0b"s;
  for (int round = 0; round < 50; ++round) {
    std::string text;
    const int length = int(random() % 600);
    for (int i = 0; i < length; ++i) {
      text += random() % 4 == 0 ? char(random() % 256) : alphabet[random() % alphabet.size()];
    }
    ClearVideo();
    fossil.sent.clear();
    fossil.seen.clear();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = std::min<std::size_t>(random() % 8, text.size() - at);
      SendString(std::string_view(text).substr(at, piece));
      at += piece;
    }
    ASSERT_EQ(fossil.sent, text) << "round " << round;
    const std::vector<FakeFossil::Seen> seen = fossil.seen;
    std::vector<uint8_t> screen(pc::Video().bytes, pc::Video().bytes + pc::kVideoBytes);

    // The same bytes fed to the interpreter alone draw the same screen and
    // pass through the same states.
    ClearVideo();
    std::vector<FakeFossil::Seen> replay;
    for (char c : text) {
      AnsiPutChar(uint8_t(c));
      replay.push_back({pc::Console().CursorColumn(), pc::Console().CursorRow(),
                        Interpreter().PendingSequence.Length()});
    }
    ASSERT_EQ(std::vector<uint8_t>(pc::Video().bytes, pc::Video().bytes + pc::kVideoBytes), screen)
        << "round " << round;
    ASSERT_EQ(seen, replay) << "round " << round;
  }
}

TEST_F(OutputTest, OutputAllocatesNothingPerCharacter) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\x1b[1;3" + std::to_string(i % 8) + "mrumour \x1b[K\r\n";
  fossil.sent.reserve(text.size() * 2);
  fossil.seen.reserve(text.size() * 2);
  fossil.functions.reserve(text.size() * 8);
  fossil.ports.reserve(text.size() * 8);
  const std::size_t before = allocations;
  SendString(text);
  SendWithoutWatch(text);
  EXPECT_EQ(allocations, before);
  EXPECT_EQ(fossil.sent.size(), text.size() * 2);
}

// The machine's own BIOS video service: the cursor that SetLocalCursor moves
// is the one the mirror draws at, and the one LocalCursorColumn reads.
TEST_F(OutputTest, LocalCursorIsTheMirrorsCursor) {
  pc::VideoBios bios(pc::Console(), pc::Mode());
  pc::ScopedService machine_video(pc::kVideoInterrupt, &bios);
  SetLocalCursor(5, 3);
  SendString("x");
  EXPECT_EQ(pc::Video().Char(5, 3), 'x');
  EXPECT_EQ(LocalCursorColumn(), 6);
  EXPECT_EQ(LocalCursorRow(), 3);
  SendString("\x1b[10;20H");
  int column = 0;
  int row = 0;
  GetLocalCursor(column, row);
  EXPECT_EQ(column, 20);
  EXPECT_EQ(row, 10);
}

// The modem commands of a hang-up are door output: drawn locally, sent while
// the carrier holds, each string after a watch.
TEST_F(OutputTest, HangUpSendsItsModemCommandsAsDoorOutput) {
  pc::ScopedService no_keys(pc::kDosInterrupt, &quiet);
  pc::ScopedService no_multiplex(pc::kMultiplexInterrupt, &quiet);
  // The hooks as start-up fills them, with this test's watch and bar.
  InstallDoorHooks();
  State().Hooks.watch = CountWatch;
  State().Hooks.redraw_status_bar = RecordStatusBar;
  EXPECT_FALSE(HangUp());  // the carrier never drops
  std::string commands;
  for (int i = 0; i < 7; ++i) commands += "+++ATH0\r\n";
  EXPECT_EQ(fossil.sent, commands);
  EXPECT_EQ(watch_runs, 14);
  std::string drawn;
  for (int column = 1; column <= 7; ++column) drawn += char(pc::Video().Char(column, 1));
  EXPECT_EQ(drawn, "+++ATH0");
}

class ScreenFileTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("ansi_screen_file_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    OutputTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  std::filesystem::path dir;
};

TEST_F(ScreenFileTest, ShowsTheBytesBeforeCtrlZToBothSidesWithoutTheWatch) {
  const std::string shown = "\x1b[2J\x1b[1;31mRUMOURS\r\n\x1b[0m\x00\xfe line\n\r"s;
  const std::string path = Write("murmel.ans", shown + "\x1a\x1b[5;5Hhidden");
  ShowAnsiFile(path);
  EXPECT_EQ(fossil.sent, shown);
  EXPECT_EQ(watch_runs, 0);
  EXPECT_EQ(pc::Video().Char(1, 1), 'R');
  EXPECT_EQ(pc::Video().Attr(1, 1), 0x0c);
  EXPECT_EQ(pc::Video().Char(2, 2), 0xfe);
  EXPECT_EQ(pc::Console().CursorRow(), 3);
  EXPECT_EQ(pc::Console().CursorColumn(), 1);
}

TEST_F(ScreenFileTest, NameMatchesWithoutRegardToCase) {
  Write("murmel.ans", "hello");
  ShowAnsiFile((dir / "MURMEL.ANS").string());
  EXPECT_EQ(fossil.sent, "hello");
}

TEST_F(ScreenFileTest, MissingFileShowsNothing) {
  ShowAnsiFile((dir / "missing.ans").string());
  ShowAnsiFile("");
  EXPECT_TRUE(fossil.functions.empty());
  EXPECT_EQ(pc::Video().Char(1, 1), 0);
  EXPECT_EQ(watch_runs, 0);
}

TEST_F(ScreenFileTest, CarrierLostMidFileDrawsTheRestLocally) {
  // The carrier is looked at once a block: a line lost during the first
  // block gets that block, the rest is drawn locally only.
  const std::string path = Write("big.ans", std::string(50000, 'x') + "END");
  fossil.carrier_calls = 1;
  ShowAnsiFile(path);
  EXPECT_GT(fossil.sent.size(), 0u);
  EXPECT_LE(fossil.sent.size(), 16384u);
  EXPECT_EQ(fossil.sent, std::string(fossil.sent.size(), 'x'));
  EXPECT_GT(std::count(fossil.functions.begin(), fossil.functions.end(), 0x03), 1);
  // 50003 characters on a 24 x 80 window: the last ones are on the last row.
  EXPECT_EQ(pc::Console().CursorRow(), 24);
  const int column = pc::Console().CursorColumn();
  EXPECT_EQ(pc::Video().Char(column - 1, 24), 'D');
}

}  // namespace
}  // namespace door
