/*
 * Carries the add-rumour door from its log entry to the end of the program. The control file sets
 * the position, colour and length of the input field, the caller types one line there, and a line
 * that is not empty is appended to the store. An empty one goes straight to the closing steps.
 */
#include "murmel/flow.h"

#include "door/activity.h"
#include "door/drop_files.h"
#include "door/exit.h"
#include "door/fossil.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/screen_file.h"
#include "runtime/error_log.h"
#include "runtime/program.h"
#include "runtime/store.h"
#include "runtime/text_file.h"

namespace murmel {

bool ReadRumourControl(const std::string& dos_path, RumourControl& control, std::string* failure) {
  rt::TextReader file;
  if (const int error = file.Open(dos_path); error != 0) {
    if (failure != nullptr) *failure = rt::FileFailure(dos_path, error, file.open_os_error());
    return false;
  }
  // The order of the pointers is the order of the lines in the file.
  int16_t* const values[] = {&control.x, &control.y, &control.colour, &control.max_length};
  bool reading = true;
  for (int16_t* value : values) {
    std::optional<int16_t> number;
    if (reading) number = file.ReadNumberLine();
    reading = number.has_value();
    *value = number.value_or(0);
  }
  return true;
}

void RunMurmel() {
  const std::string directory = rt::ProgramDirectory();
  door::WriteLogLine("spreading some rumour");
  door::WriteActivity("Spreading some rumour");

  RumourControl control;
  std::string failure;
  if (!ReadRumourControl(directory + "VIVAZU.CTL", control, &failure)) {
    door::FatalExit("VIVAZU.CTL not found", 1, failure);
  }

  door::ClearScreen();
  door::ShowAnsiFile(directory + "MURMEL.ANS");
  const std::string rumour =
      door::LineInput("", uint8_t(control.x), uint8_t(control.y), uint8_t(control.max_length),
                      uint8_t(control.colour), 0)
          .text;
  // A store that cannot be written keeps the rumour in the error log, and
  // the caller is told, then handed back in order: the call itself went
  // well, so the exit code stays 0.
  if (!rumour.empty() && rt::AppendStoreLine(directory + "VIVAZU.DAT", rumour) != 0) {
    door::SendLine("");
    door::SendForeground(12);
    door::SendLine(kNotStoredText);
    door::Pause(200);
  }

  door::CloseDownWipe();
  door::ClearBarReleasePortWriteBackRecord();
  rt::Halt(0);
}

}  // namespace murmel
