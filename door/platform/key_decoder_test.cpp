/*
 * Checks the key decoder by feeding it byte strings and comparing the key bytes that come out. A
 * table of named cases runs each string through a fresh decoder that is timed out at the end.
 * Separate tests cover a sequence arriving in pieces, what a timeout makes of an unfinished one,
 * and one longer than the decoder keeps.
 */
#include "door/platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc {
namespace {

using namespace std::literals;

std::vector<uint8_t> Decode(std::string_view bytes, bool timeout = true) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  // Without the timeout a lone ESC stays pending and gives no key.
  if (timeout) decoder.Timeout();
  std::vector<uint8_t> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

struct Golden {
  std::string_view name;
  std::string_view bytes;
  std::vector<uint8_t> keys;
};

TEST(KeyDecoder, GoldenSequences) {
  // Some literals are split after \x1b because a hex escape takes in every hex digit that follows,
  // so a c or C would become part of it. The sv suffix on "\0" keeps the zero byte, which a plain
  // C string would end at.
  const std::vector<Golden> cases = {
      {"letters", "aZ", {'a', 'Z'}},
      {"enter", "\r", {13}},
      {"backspace (DEL)", "\x7f", {8}},
      {"backspace (BS)", "\b", {8}},
      {"tab", "\t", {9}},
      {"F1 xterm", "\x1bOP", {0, 0x3B}},
      {"F4 xterm", "\x1bOS", {0, 0x3E}},
      {"F1 vt220", "\x1b[11~", {0, 0x3B}},
      {"F5", "\x1b[15~", {0, 0x3F}},
      {"F6", "\x1b[17~", {0, 0x40}},
      {"F7", "\x1b[18~", {0, 0x41}},
      {"F8", "\x1b[19~", {0, 0x42}},
      {"F9", "\x1b[20~", {0, 0x43}},
      {"F10", "\x1b[21~", {0, 0x44}},
      {"F1 linux console", "\x1b[[A", {0, 0x3B}},
      {"F5 linux console", "\x1b[[E", {0, 0x3F}},
      {"Alt-C",
       "\x1b"
       "c",
       {0, 0x2E}},
      {"Alt-J", "\x1bj", {0, 0x24}},
      {"Alt-H", "\x1bh", {0, 0x23}},
      {"Alt-Shift-C",
       "\x1b"
       "C",
       {0, 0x2E}},
      {"up", "\x1b[A", {0, 0x48}},
      {"down", "\x1b[B", {0, 0x50}},
      {"right", "\x1b[C", {0, 0x4D}},
      {"left", "\x1b[D", {0, 0x4B}},
      {"up application", "\x1bOA", {0, 0x48}},
      {"home", "\x1b[H", {0, 0x47}},
      {"home vt", "\x1b[1~", {0, 0x47}},
      {"end", "\x1b[F", {0, 0x4F}},
      {"end vt", "\x1b[4~", {0, 0x4F}},
      {"page up", "\x1b[5~", {0, 0x49}},
      {"page down", "\x1b[6~", {0, 0x51}},
      {"delete", "\x1b[3~", {0, 0x53}},
      {"insert", "\x1b[2~", {0, 0x52}},
      {"lone escape", "\x1b", {27}},
      {"escape escape", "\x1b\x1b", {27, 27}},
      {"escape then enter", "\x1b\r", {27, 13}},
      {"unknown CSI dropped",
       "\x1b[1;5A"
       "x",
       {'x'}},
      {"F12 dropped", "\x1b[24~", {}},
      {"unknown SS3 dropped",
       "\x1bOx"
       "y",
       {'y'}},
      {"broken CSI", "\x1b[1\x1b[A", {0, 0x48}},
      {"UTF-8 e acute", "\xc3\xa9", {0x82}},
      {"UTF-8 box corner", "\xe2\x95\x94", {0xC9}},
      {"UTF-8 not in CP437",
       "\xe2\x82\xac"
       "a",
       {'a'}},
      {"broken UTF-8",
       "\xc3"
       "a",
       {'a'}},
      {"stray continuation",
       "\x80\xbf"
       "b",
       {'b'}},
      {"Ctrl-@", "\0"sv, {0, 0x03}},
      {"burst", "ab\x1bOPc\x1b[Bd", {'a', 'b', 0, 0x3B, 'c', 0, 0x50, 'd'}},
  };
  for (const Golden& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForItsEnd) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("2");
  // The bytes now make up F10's sequence, which comes out as 0 and then its scan code.
  decoder.Feed("1~");
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.TakeKey(), 0);
  EXPECT_EQ(decoder.TakeKey(), 0x44);
}

TEST(KeyDecoder, TimeoutGivesWhatWasTyped) {
  // Up to two pending bytes come out as typed; a longer unfinished sequence would be dropped.
  EXPECT_EQ(Decode("\x1b[", true), (std::vector<uint8_t>{27, '['}));
  EXPECT_EQ(Decode("\x1bO", true), (std::vector<uint8_t>{27, 'O'}));
  EXPECT_EQ(Decode("\x1b", false), (std::vector<uint8_t>{}));
}

TEST(KeyDecoder, OverlongSequenceIsDropped) {
  // ESC, [ and thirty of the 1s reach the limit of 32, where the decoder starts skipping. The z is
  // the final byte that ends the skip, so only q is a key.
  std::string garbage = "\x1b[" + std::string(100, '1') + "zq";
  EXPECT_EQ(Decode(garbage), (std::vector<uint8_t>{'q'}));
}

}  // namespace
}  // namespace pc
