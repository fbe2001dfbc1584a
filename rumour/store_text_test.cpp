/*
 * Pins down the three text rules of the store through tables of inputs and expected results: which
 * words count as a line number, which UTF-8 text becomes code page 437 or is refused, and how a
 * stored line is shown. A refused text is expected to give its own Problem and no converted bytes.
 */
#include "rumour/store_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rumour {
namespace {

// The top of the range is 1000000000000 and one more is refused, as is a number too big for
// uint64_t, which must not wrap into a small one. Leading zeros are dropped, so 007 is 7.
TEST(ParseLineNumber, TakesPlainDecimalNumbersFromOne) {
  const struct {
    const char* word;
    std::optional<uint64_t> number;
  } cases[] = {
      {"1", 1},
      {"42", 42},
      {"007", 7},
      {"1000000000000", 1'000'000'000'000},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1x", std::nullopt},
      {"$A", std::nullopt},
      {"1000000000001", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLineNumber(c.word), c.number) << c.word;
}

// Length counts after conversion: 254 letters and an accented one are 256 bytes of UTF-8 but 255
// of code page 437, and pass.
TEST(StoreTextFromUtf8, TurnsUtf8IntoTheStoresCodePageByTheStoresRules) {
  using Problem = StoreText::Problem;
  const struct {
    const char* name;
    std::string utf8;
    Problem problem;
    std::string cp437;
  } cases[] = {
      {"ASCII", "The sysop sleeps at noon", Problem::kNone, "The sysop sleeps at noon"},
      {"accents and frames", "Caf\u00e9 \u2554\u2550\u2557 \u00a0", Problem::kNone,
       "Caf\x82 \xc9\xcd\xbb \xff"},
      {"255 characters", std::string(254, 'x') + "\u00e9", Problem::kNone,
       std::string(254, 'x') + "\x82"},
      {"256 characters", std::string(255, 'x') + "\u00e9", Problem::kTooLong, ""},
      {"empty", "", Problem::kEmpty, ""},
      {"a CR", "two\rlines", Problem::kControl, ""},
      {"an LF", "two\nlines", Problem::kControl, ""},
      {"a Ctrl-Z", "hide\x1a", Problem::kControl, ""},
      {"an escape", "\x1b[31mred", Problem::kControl, ""},
      {"a DEL", "x\x7f", Problem::kControl, ""},
      {"a tab", "a\tb", Problem::kControl, ""},
      {"CP437 has no euro", "5 \u20ac", Problem::kNotInCp437, ""},
      {"nor a smiley as text", "\u263a", Problem::kNotInCp437, ""},
      {"a Latin-1 byte", "caf\xe9", Problem::kNotUtf8, ""},
      {"a cut sequence", "\xe2\x95", Problem::kNotUtf8, ""},
      {"an overlong slash", "\xc0\xaf", Problem::kNotUtf8, ""},
      {"a surrogate", "\xed\xa0\x80", Problem::kNotUtf8, ""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", Problem::kNotUtf8, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StoreText text = StoreTextFromUtf8(c.utf8);
    EXPECT_EQ(text.problem, c.problem);
    EXPECT_EQ(text.cp437, c.cp437);
    // A problem text must be there for each refusal and empty for kNone.
    EXPECT_EQ(ProblemText(text.problem).empty(), c.problem == Problem::kNone);
  }
}

TEST(ListingLine, ShowsTheNumberAndEveryByteAsItsGlyph) {
  EXPECT_EQ(ListingLine(1, "one"), "     1\tone\n");
  // The number is padded to six columns; a longer one widens the field and is not cut.
  EXPECT_EQ(ListingLine(1234567, ""), "1234567\t\n");
  // Caf\x82, the frame, and controls that would act on a terminal: ESC, BEL,
  // a lone LF, DEL.
  EXPECT_EQ(ListingLine(12, "Caf\x82 \xc9\xcd\xbb \x1b[31m\x07\n\x7f"),
            "    12\tCaf\u00e9 \u2554\u2550\u2557 \u2190[31m\u2022\u25d9\u2302\n");
}

}  // namespace
}  // namespace rumour
