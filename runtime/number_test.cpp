/*
 * Runs a table of texts through ParseNumber, accepted and refused ones alike, then checks the
 * fallback of NumberOrZero.
 */
#include "runtime/number.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(Number, ReadsAsTheDosProgramsDo) {
  struct Case {
    const char* text;
    std::optional<int16_t> expected;
  } cases[] = {
      {"10", 10},
      {"  -3", -3},
      {"+7", 7},
      {"$1F", 31},
      {"-$10", -16},
      {"$ff", 255},
      {"65536", 0},
      {"65537", 1},
      {"40000", -25536},
      {"0", 0},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"12a", std::nullopt},
      {"abc", std::nullopt},
      {"1 ", std::nullopt},
      {"\t1", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", -1},  // 10^20 - 1 wraps to 0xFFFF
  };
  for (const Case& c : cases) {
    // Compares optionals, so a text that reads as 0 and one that is refused cannot pass for each
    // other: "65536" must give 0, not nothing.
    EXPECT_EQ(ParseNumber(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(NumberOrZero("junk"), 0);
}

}  // namespace
}  // namespace rt
