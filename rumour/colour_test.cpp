/*
 * Checks the colour lookup at and beyond its table's ends, and the order and signs in cursor
 * sequences.
 */
#include "rumour/colour.h"

#include <gtest/gtest.h>

namespace rumour {
namespace {

TEST(Colour, SequencesForTheSixteenColoursAndNoneElse) {
  EXPECT_EQ(ColourSequence(0), "\x1b[0;30m");
  EXPECT_EQ(ColourSequence(7), "\x1b[0;37m");
  EXPECT_EQ(ColourSequence(8), "\x1b[1;30m");
  EXPECT_EQ(ColourSequence(15), "\x1b[1;37m");
  for (int colour : {16, -1, 255, -32768}) EXPECT_EQ(ColourSequence(colour), "") << colour;
}

TEST(Colour, PositionIsRowFirstInSignedDecimal) {
  EXPECT_EQ(PositionSequence(0, 0), "\x1b[0;0H");
  EXPECT_EQ(PositionSequence(10, 5), "\x1b[5;10H");
  EXPECT_EQ(PositionSequence(-3, 7), "\x1b[7;-3H");
  // The extremes of int16_t must come out whole, with the minus sign kept.
  EXPECT_EQ(PositionSequence(-32768, 32767), "\x1b[32767;-32768H");
}

}  // namespace
}  // namespace rumour
