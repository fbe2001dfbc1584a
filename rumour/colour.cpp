/*
 * Builds the cursor sequence, swapping the arguments into row-first order.
 */
#include "rumour/colour.h"

namespace rumour {

std::string PositionSequence(int16_t column, int16_t row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace rumour
