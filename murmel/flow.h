#pragma once
// The add-rumour door's own job, after the framework's start-up.

#include <cstdint>
#include <string>

namespace murmel {

// Where and how the caller types the rumour: VIVAZU.CTL, one number a line.
struct RumourControl {
  int16_t x = 0;
  int16_t y = 0;
  int16_t colour = 0;
  int16_t max_length = 0;
};

// Reads VIVAZU.CTL at `dos_path`; false when it cannot be opened, with the
// file's full path and the reason in `failure` when given. Missing values,
// and every value from the first that is not a number, are 0.
bool ReadRumourControl(const std::string& dos_path, RumourControl& control,
                       std::string* failure = nullptr);

// What the caller reads when the rumour could not be stored.
inline constexpr char kNotStoredText[] = "Sorry, your rumour could not be stored.";

// The main flow: log and activity, the screen, the line editor, the append,
// the wipe and the write-back. Ends the program.
[[noreturn]] void RunMurmel();

}  // namespace murmel
