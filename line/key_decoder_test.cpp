/*
 * Checks the key decoder by feeding it byte strings and comparing the keys that come out, in
 * order, with written lists, under the four profiles. The first test is a table of bytes and keys
 * in which no clock counts: a flag says whether the sequence still under way is ended by force.
 * The second moves a clock by hand and follows one decoder through several reads, looking at the
 * deadline after each. The last covers the empty queue and Clear(). Each case and each timeline
 * has a decoder of its own, so nothing carries over between rows.
 */
#include "line/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace line {
namespace {

using namespace std::literals;
using Keys = std::vector<Key>;

// The Escape key has no named key above the byte range: it comes out as the byte ESC itself, 1Bh.
constexpr Key kEscape = 27;

// The keys of `bytes` fed at once; `expire`: then the pause passes.
Keys Decode(const KeyProfile& profile, std::string_view bytes, bool expire) {
  // The decoder keeps the address of the profile, not a copy, so the profile must outlive it; the
  // rows point at globals.
  KeyDecoder decoder(profile);
  // The time has no bearing on the result here, since ExpireNow() below looks at no clock.
  decoder.Feed(bytes, 1000);
  // Expire() would not do for every row: the plug-in host's profile has no pauses, so it has no
  // deadline that could come.
  if (expire) decoder.ExpireNow();
  // Taken only after the expiry, so keys from a sequence cut short stand behind those decided
  // earlier.
  Keys keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

struct Case {
  std::string_view name;
  const KeyProfile* profile;
  // Owns its bytes because one row is put together at run time, and a view of that temporary would
  // dangle. Rows that hold NUL need the s suffix: built from a plain literal, the string would
  // stop at the first NUL.
  std::string bytes;
  // The exact list, kKeyUnknown included, so a used-up sequence shows up here even where a reader
  // would ignore it.
  Keys keys;
  // With false, the row shows what is decided by the bytes alone. For the caller, C3h gives no key
  // with false and the key C3h with true.
  bool expire = true;  // the pause passes after the bytes
};

const KeyProfile* const sysop = &kSysopTerminalKeys;
const KeyProfile* const caller = &kCallerKeys;
// Differs from the caller's profile only in not looking for UTF-8: C3h A9h is two keys here and
// the one key 82h there.
const KeyProfile* const mapped = &kMappedCallerKeys;
const KeyProfile* const plugin = &kPluginCallerKeys;

TEST(KeyDecoder, DecodesEverySourcesKeys) {
  // Some literals are split, as "\x1b" "c", because a hex escape takes in every hex digit after
  // it. The overlong row: ESC, "[" and 30 digits fill the 32 bytes kept, which gives one
  // kKeyUnknown; the other 70 digits and the final "z" are skipped without a key, and "q" is a key
  // again. ESC ESC is two keys for the sysop but one for the caller, whose profile drops an ESC
  // that begins no sequence; the second ESC then waits on its own and becomes Escape when the
  // pause ends.
  const std::vector<Case> cases = {
      // the sysop's terminal
      {"letters", sysop, "aZ", {'a', 'Z'}},
      {"enter", sysop, "\r", {13}},
      {"DEL as typed", sysop, "\x7f", {0x7f}},
      {"F1 xterm", sysop, "\x1bOP", {FunctionKey(1)}},
      {"F4 xterm", sysop, "\x1bOS", {FunctionKey(4)}},
      {"F1 vt220", sysop, "\x1b[11~", {FunctionKey(1)}},
      {"F5", sysop, "\x1b[15~", {FunctionKey(5)}},
      {"F6", sysop, "\x1b[17~", {FunctionKey(6)}},
      {"F7", sysop, "\x1b[18~", {FunctionKey(7)}},
      {"F8", sysop, "\x1b[19~", {FunctionKey(8)}},
      {"F9", sysop, "\x1b[20~", {FunctionKey(9)}},
      {"F10", sysop, "\x1b[21~", {kKeyF10}},
      {"F1 linux console", sysop, "\x1b[[A", {FunctionKey(1)}},
      {"F5 linux console", sysop, "\x1b[[E", {FunctionKey(5)}},
      {"Alt-C",
       sysop,
       "\x1b"
       "c",
       {AltKey('c')}},
      {"Alt-J", sysop, "\x1bj", {AltKey('j')}},
      {"Alt-Shift-H", sysop, "\x1bH", {AltKey('h')}},
      {"up", sysop, "\x1b[A", {kKeyUp}},
      {"down", sysop, "\x1b[B", {kKeyDown}},
      {"right", sysop, "\x1b[C", {kKeyRight}},
      {"left", sysop, "\x1b[D", {kKeyLeft}},
      {"up application", sysop, "\x1bOA", {kKeyUp}},
      {"home", sysop, "\x1b[H", {kKeyHome}},
      {"home vt", sysop, "\x1b[1~", {kKeyHome}},
      {"end", sysop, "\x1b[F", {kKeyEnd}},
      {"end vt", sysop, "\x1b[4~", {kKeyEnd}},
      {"page up", sysop, "\x1b[5~", {kKeyPageUp}},
      {"page down", sysop, "\x1b[6~", {kKeyPageDown}},
      {"delete", sysop, "\x1b[3~", {kKeyDelete}},
      {"insert", sysop, "\x1b[2~", {kKeyInsert}},
      {"lone escape", sysop, "\x1b", {kEscape}},
      {"lone escape waits", sysop, "\x1b", {}, false},
      {"escape escape", sysop, "\x1b\x1b", {kEscape, kEscape}},
      {"escape then enter", sysop, "\x1b\r", {kEscape, 13}},
      {"ESC [ timed out", sysop, "\x1b[", {kEscape, '['}},
      {"ESC O timed out", sysop, "\x1bO", {kEscape, 'O'}},
      {"modified cursor key is none",
       sysop,
       "\x1b[1;5A"
       "x",
       {kKeyUnknown, 'x'}},
      {"F12 is none", sysop, "\x1b[24~", {kKeyUnknown}},
      {"unknown SS3",
       sysop,
       "\x1bOx"
       "y",
       {kKeyUnknown, 'y'}},
      {"broken CSI", sysop, "\x1b[1\x1b[A", {kKeyUnknown, kKeyUp}},
      {"UTF-8 e acute", sysop, "\xc3\xa9", {0x82}},
      {"UTF-8 box corner", sysop, "\xe2\x95\x94", {0xC9}},
      {"UTF-8 no-break space",
       sysop,
       "\xc2\xa0"
       "a",
       {0xFF, 'a'}},
      {"UTF-8 not in CP437",
       sysop,
       "\xe2\x82\xac"
       "a",
       {'a'}},
      {"broken UTF-8",
       sysop,
       "\xc3"
       "a",
       {'a'}},
      {"stray continuation",
       sysop,
       "\x80\xbf"
       "b",
       {'b'}},
      {"NUL as typed", sysop, "\0"s, {0}},
      {"burst", sysop, "ab\x1bOPc\x1b[Bd", {'a', 'b', FunctionKey(1), 'c', kKeyDown, 'd'}},
      {"three pasted F7s",
       sysop,
       "\x1b[18~\x1b[18~\x1b[18~",
       {FunctionKey(7), FunctionKey(7), FunctionKey(7)}},
      {"XY, F7, ZW pasted", sysop, "XY\x1b[18~ZW", {'X', 'Y', FunctionKey(7), 'Z', 'W'}},
      {"overlong CSI skipped to its end",
       sysop,
       "\x1b[" + std::string(100, '1') + "zq",
       {kKeyUnknown, 'q'}},

      // the caller's line in the door
      {"ANSI up", caller, "\x1b[A", {kKeyUp}},
      {"ANSI end", caller, "\x1b[K", {kKeyEnd}},
      {"ANSI unknown", caller, "\x1b[Z", {kKeyUnknown}},
      {"NUL H", caller, "\0H"s, {kKeyUp}},
      {"NUL Q", caller, "\0Q"s, {kKeyPageDown}},
      {"NUL S", caller, "\0S"s, {kKeyDelete}},
      {"NUL I", caller, "\0I"s, {kKeyPageUp}},
      {"NUL and no scan code of a key", caller, "\0z"s, {kKeyUnknown}},
      {"lone NUL", caller, "\0"s, {0}},
      {"ESC and a letter: the letter", caller, "\x1bx", {'x'}},
      {"ESC ESC", caller, "\x1b\x1b", {kEscape}},
      {"typed 0xFF",
       caller,
       "\xff"
       "ab",
       {0xFF, 'a', 'b'}},
      {"a", caller, "a", {'a'}},
      {"lone ESC", caller, "\x1b", {kEscape}},
      {"ESC [ timed out", caller, "\x1b[", {'['}},
      {"application up", caller, "\x1bOA", {kKeyUp}},
      {"application down", caller, "\x1bOB", {kKeyDown}},
      {"application right", caller, "\x1bOC", {kKeyRight}},
      {"application left", caller, "\x1bOD", {kKeyLeft}},
      {"application home", caller, "\x1bOH", {kKeyHome}},
      {"application end", caller, "\x1bOF", {kKeyEnd}},
      {"F1 to F4", caller, "\x1bOP", {FunctionKey(1)}},
      {"F4 and a key", caller, "\x1bOSx", {FunctionKey(4), 'x'}},
      {"ESC O and no final byte", caller, "\x1bO1", {'O', '1'}},
      {"ctrl-up", caller, "\x1b[1;5A", {kKeyUp}},
      {"shift-left", caller, "\x1b[1;2D", {kKeyLeft}},
      {"meta-right", caller, "\x1b[1;10C", {kKeyRight}},
      {"ctrl-home", caller, "\x1b[1;5H", {kKeyUnknown}},
      {"shift-F1", caller, "\x1b[1;2P", {kKeyUnknown}},
      {"two parameters", caller, "\x1b[2;5A", {kKeyUnknown}},
      {"delete", caller, "\x1b[3~", {kKeyDelete}},
      {"page up", caller, "\x1b[5~", {kKeyPageUp}},
      {"page down", caller, "\x1b[6~", {kKeyPageDown}},
      {"home 1", caller, "\x1b[1~", {kKeyHome}},
      {"home 7", caller, "\x1b[7~", {kKeyHome}},
      {"end 4", caller, "\x1b[4~", {kKeyEnd}},
      {"end 8", caller, "\x1b[8~", {kKeyEnd}},
      {"insert", caller, "\x1b[2~", {kKeyInsert}},
      {"F5 and a key", caller, "\x1b[15~z", {FunctionKey(5), 'z'}},
      {"F12", caller, "\x1b[24~", {kKeyUnknown}},
      {"ctrl-delete", caller, "\x1b[3;5~", {kKeyUnknown}},
      {"cut short", caller, "\x1b[1;", {kKeyUnknown}},
      {"a new ESC ends a sequence", caller, "\x1b[1\x1b[A", {kKeyUnknown, kKeyUp}},
      {"long parameters", caller, "\x1b[123456789~", {kKeyUnknown}},
      {"in a line",
       caller,
       "f\x1bOPg\x1b[15~h\x1b[1;5Ai\r",
       {'f', FunctionKey(1), 'g', FunctionKey(5), 'h', kKeyUp, 'i', 13}},
      {"code page 437 as it is", caller, "\x80\x82\xe1\xfe", {0x80, 0x82, 0xe1, 0xfe}},

      // UTF-8 keys on a line set to code page 437
      {"UTF-8 e acute is e acute", caller, "\xc3\xa9", {0x82}, false},
      {"UTF-8 words",
       caller,
       "Gr\xc3\xbc\xc3\x9f"
       "e caf\xc3\xa9",
       {'G', 'r', 0x81, 0xE1, 'e', ' ', 'c', 'a', 'f', 0x82},
       false},
      {"UTF-8 box corner", caller, "\xe2\x95\x94", {0xC9}, false},
      {"UTF-8 no-break space", caller, "\xc2\xa0", {0xFF}, false},
      {"a lone 0x82 is e acute at once", caller, "\x82", {0x82}, false},
      {"a first byte waits for the rest", caller, "\xc3", {}, false},
      {"a first byte alone once the pause passed", caller, "\xc3", {0xC3}},
      {"a first byte and Enter", caller, "\xc3\r", {0xC3, 13}, false},
      {"a character CP437 lacks stays as typed", caller, "\xe2\x82\xac", {0xE2, 0x82, 0xAC}, false},
      {"an overlong form stays as typed", caller, "\xe0\x83\xa9", {0xE0, 0x83, 0xA9}, false},
      {"a four-byte form stays as typed",
       caller,
       "\xf0\x9f\x98\x80",
       {0xF0, 0x9F, 0x98, 0x80},
       false},
      {"a form cut short, then one whole", caller, "\xe2\x95\xc3\xa9", {0xE2, 0x95, 0x82}, false},
      {"ESC before a UTF-8 character", caller, "\x1b\xc3\xa9", {0x82}, false},
      {"a UTF-8 character ends a sequence", caller, "\x1b[1\xc3\xa9", {kKeyUnknown, 0x82}, false},
      {"a sequence after a UTF-8 character", caller, "\xc3\xa9\x1b[A", {0x82, kKeyUp}, false},
      {"mapped line: every byte as it is",
       mapped,
       "\xc3\xa9\xe2\x95\x94",
       {0xC3, 0xA9, 0xE2, 0x95, 0x94},
       false},
      {"mapped line: the caller's keys", mapped, "\x1b[A\0H"s, {kKeyUp, kKeyUp}},
      {"plug-in host: every byte as it is", plugin, "\xc3\xa9", {0xC3, 0xA9}, false},

      // the caller's line in the plug-in host
      {"cursor and paging keys",
       plugin,
       "\x1b[Aa\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K\x1b[F\x1bOA\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
       {kKeyUp, 'a', kKeyDown, kKeyRight, kKeyLeft, kKeyHome, kKeyEnd, kKeyEnd, kKeyUp, kKeyPageUp,
        kKeyPageDown, kKeyHome, kKeyEnd}},
      {"other sequences vanish",
       plugin,
       "\x1b[2J\x1b[31;1mb\x1bxc",
       {kKeyUnknown, kKeyUnknown, 'b', 'x', 'c'}},
      {"NUL is a byte", plugin, "a\0b"s, {'a', 0, 'b'}},
      {"ESC waits as long as it takes", plugin, "\x1b", {}, false},
      {"a CR ends a sequence and stays",
       plugin,
       "\x1b[1\rnext",
       {kKeyUnknown, '\r', 'n', 'e', 'x', 't'}},
  };
  for (const Case& c : cases) {
    // A failed row does not stop the loop, and the name tells which one it was.
    EXPECT_EQ(Decode(*c.profile, c.bytes, c.expire), c.keys) << c.name;
  }
}

// Each byte starts the pause again. F10 in three reads: ESC "[" at 0 gives deadline 25, "2" at 10
// moves it to 35, and "1~" at 30 completes the key and leaves no deadline. The caller's lone ESC
// waits 200 ms, but a longer sequence or a begun UTF-8 form only 100. When the clock falls from
// 500 to 10, the sequence ends at once although 10 is before the deadline of 600.
TEST(KeyDecoder, ASequenceWaitsForItsEndUntilThePauseHasPassed) {
  struct Step {
    // Feeding an empty view changes nothing in the decoder, not even the time of the last byte, so
    // the old deadline stands.
    std::string_view bytes;  // fed at `at_ms`, or nothing: only the clock moves
    int64_t at_ms;
    Keys keys;                        // taken after the step
    // Nothing has two meanings: no sequence is under way, or, as with the plug-in host's ESC, one
    // is and may wait for ever.
    std::optional<int64_t> deadline;  // then
  };
  struct Timeline {
    std::string_view name;
    const KeyProfile* profile;
    std::vector<Step> steps;
  } timelines[] = {
      {"F10 in three reads",
       sysop,
       {{"\x1b[", 0, {}, 25}, {"2", 10, {}, 35}, {"1~", 30, {kKeyF10}, std::nullopt}}},
      {"sysop's lone ESC after 25 ms",
       sysop,
       {{"\x1b", 0, {}, 25}, {"", 24, {}, 25}, {"", 25, {kEscape}, std::nullopt}}},
      {"caller's lone ESC after 0.2 s",
       caller,
       {{"\x1b", 0, {}, 200}, {"", 199, {}, 200}, {"", 200, {kEscape}, std::nullopt}}},
      {"caller's sequence 0.1 s after its last byte",
       caller,
       {{"\x1b[1", 0, {}, 100}, {";", 50, {}, 150}, {"", 150, {kKeyUnknown}, std::nullopt}}},
      {"a UTF-8 first byte alone after 0.1 s",
       caller,
       {{"\xc3", 0, {}, 100}, {"", 99, {}, 100}, {"", 100, {0xC3}, std::nullopt}}},
      {"a UTF-8 form in two reads",
       caller,
       {{"\xe2\x95", 0, {}, 100}, {"\x94", 60, {0xC9}, std::nullopt}}},
      {"a clock gone back ends the pause",
       caller,
       {{"\x1b[", 500, {}, 600}, {"", 10, {'['}, std::nullopt}}},
      {"the plug-in host's ESC has no deadline",
       plugin,
       {{"\x1b", 0, {}, std::nullopt}, {"", 100000, {}, std::nullopt}}},
  };
  for (const Timeline& timeline : timelines) {
    // Lives through all steps of the timeline, since a sequence begun in one step is finished or
    // given up in a later one.
    KeyDecoder decoder(*timeline.profile);
    for (const Step& step : timeline.steps) {
      decoder.Feed(step.bytes, step.at_ms);
      // Ends a sequence only in steps without bytes: after a byte the pause has just begun at this
      // same time, so the deadline is still ahead.
      decoder.Expire(step.at_ms);
      Keys keys;
      while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
      EXPECT_EQ(keys, step.keys) << timeline.name << " at " << step.at_ms;
      // Taking the keys above does not move the deadline, which depends only on the bytes under
      // way and the time of the last one.
      EXPECT_EQ(decoder.PendingDeadline(), step.deadline) << timeline.name << " at " << step.at_ms;
    }
  }
}

TEST(KeyDecoder, NoKeyLiesOutsideTheByteRangeAndClearDropsEverything) {
  KeyDecoder decoder(kCallerKeys);
  // kNoKey is 100h, one above the highest byte, so the FFh taken below cannot be mistaken for an
  // empty queue.
  EXPECT_EQ(decoder.TakeKey(), kNoKey);
  // No UTF-8 form in the table begins with FFh, so it is a key at once, while ESC "[" stays under
  // way.
  decoder.Feed("\xff\x1b[", 0);
  EXPECT_EQ(decoder.TakeKey(), 0xFF);
  EXPECT_TRUE(decoder.Pending());
  // The "a" is a final byte and ends ESC "[" as kKeyUnknown, "b" is a key, and C3h waits as the
  // start of a UTF-8 form. Clear() thus meets two keys not taken and a begun character.
  decoder.Feed("ab\xc3", 0);
  decoder.Clear();
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.TakeKey(), kNoKey);
}

}  // namespace
}  // namespace line
