#include "murmel/flow.h"

#include "door/activity.h"
#include "door/drop_files.h"
#include "door/exit.h"
#include "door/keys.h"
#include "door/output.h"
#include "runtime/program.h"
#include "runtime/store.h"
#include "runtime/text_file.h"

namespace murmel {

bool ReadRumourControl(const std::string& dos_path, RumourControl& control) {
  rt::TextReader file;
  if (file.Open(dos_path) != 0) return false;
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
  if (!ReadRumourControl(directory + "VIVAZU.CTL", control)) {
    door::FatalExit("VIVAZU.CTL not found", 1);
  }

  door::ClearScreen();
  door::ShowAnsiFile(directory + "MURMEL.ANS");
  const std::string rumour =
      door::LineInput("", uint8_t(control.x), uint8_t(control.y), uint8_t(control.max_length),
                      uint8_t(control.colour), 0)
          .text;
  // A store that cannot be written loses the rumour without a word; the
  // caller is still handed back in order.
  if (!rumour.empty()) (void)rt::AppendStoreLine(directory + "VIVAZU.DAT", rumour);

  door::CloseDownWipe();
  door::WriteBackDropFile();
  rt::Halt(0);
}

}  // namespace murmel
