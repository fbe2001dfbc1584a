#include "door/platform/dos_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc {
namespace {

using namespace std::literals;
using Bytes = std::vector<uint8_t>;

Bytes Take(DosKeys& keys) {
  Bytes bytes;
  while (keys.HasKey()) bytes.push_back(keys.TakeKey());
  return bytes;
}

TEST(DosKeys, TheSysopsKeysAsDosGivesThem) {
  struct Case {
    std::string bytes;
    Bytes keys;
  } cases[] = {
      {"aZ\r\t", {'a', 'Z', 13, 9}},
      {"\x7f\b", {8, 8}},
      {"\0"s, {0, 0x03}},  // Ctrl-@
      {"\x1bOP\x1b[21~", {0, 0x3B, 0, 0x44}},
      {"\x1b"
       "c\x1bj\x1bH",
       {0, 0x2E, 0, 0x24, 0, 0x23}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
      {"\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
       {0, 0x47, 0, 0x4F, 0, 0x49, 0, 0x51, 0, 0x52, 0, 0x53}},
      {"\x1b[24~x", {'x'}},  // F12: no key of the PC's
      {"\x1b\x1b\r", {27, 27, 13}},
      {"\xc3\xa9\xc2\xa0", {0x82, 0xFF}},
      {"\x1b[18~\x1b[18~\x1b[18~", {0, 0x41, 0, 0x41, 0, 0x41}},
      {"XY\x1b[18~ZW", {'X', 'Y', 0, 0x41, 'Z', 'W'}},
  };
  for (const Case& c : cases) {
    DosKeys keys;
    keys.Feed(c.bytes, 0);
    keys.Expire(1000);
    EXPECT_EQ(Take(keys), c.keys) << ::testing::PrintToString(c.bytes);
  }
}

TEST(DosKeys, ALoneEscapeIsTheEscapeKeyOnceItsPauseHasPassed) {
  DosKeys keys;
  keys.Feed("a\x1b", 100);
  EXPECT_EQ(keys.PendingDeadline(), 125);
  keys.Expire(124);
  EXPECT_EQ(Take(keys), (Bytes{'a'}));
  keys.Expire(125);
  EXPECT_EQ(Take(keys), (Bytes{27}));
  EXPECT_EQ(keys.PendingDeadline(), std::nullopt);
}

TEST(DosKeys, DroppingThePendingSequenceKeepsTheKeysOfTheReadsMade) {
  DosKeys keys;
  keys.Feed("\x1b[18~zw\x1b[1", 0);
  keys.DropPending();
  EXPECT_FALSE(keys.Pending());
  keys.Feed("8~", 0);
  EXPECT_EQ(Take(keys), (Bytes{0, 0x41, 'z', 'w', '8', '~'}));
  keys.Feed("q", 0);
  keys.Clear();
  EXPECT_FALSE(keys.HasKey());
}

}  // namespace
}  // namespace pc
