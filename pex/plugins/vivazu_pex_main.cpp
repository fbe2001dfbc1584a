// VIVAZU.PEX: picks one line of the rumour store in the system directory and
// writes it, positioned and coloured, into the ANSI file named by argument 4.

#include <cstdint>
#include <string>
#include <string_view>

#include "pex/host/host.h"
#include "pex/support/support.h"
#include "rumour/colour.h"

namespace pex {
namespace {

constexpr char kUsage[] = "\x0cUsage : VIVAZU <X> <Y> <COLOR> <OUTPUTFILE>\n\t";
constexpr char kNotFound[] = "\x0cVIVAZU.DAT not found\n\t";
constexpr int kMaxOutputName = 249;
constexpr int kStorePathSize = 256;
constexpr int kLineLength = 80;

void PickRumour(int argc, char** argv) {
  if (argc < 5) {
    HostPrint("%s", kUsage);
    return;
  }
  int16_t x = HostTextToInt(argv[1]);
  int16_t y = HostTextToInt(argv[2]);
  int16_t colour = HostTextToInt(argv[3]);
  // A name the output buffer cannot hold is refused before anything is read.
  if (HostTextLength(argv[4]) > kMaxOutputName) return;
  char output_name[kMaxOutputName + 1];
  HostCopyText(output_name, sizeof output_name, argv[4]);

  char store_path[kStorePathSize];
  if (HostFormat(store_path, sizeof store_path, "%sVIVAZU.DAT", HostSystemPath()) >=
      kStorePathSize) {
    return;  // a system path too long for the store path names no store
  }
  int store = HostOpenFile(store_path, "r");
  if (store == kPexNoFile) {
    HostPrint("%s", kNotFound);
    return;
  }
  // HostAtEof turns true only after a read met the end, so the count is one
  // more than the lines that end with a line end.
  char line[200];
  int count = 0;
  while (!HostAtEof(store)) {
    ++count;
    PexReadLine(line, kLineLength, store);
  }
  HostCloseFile(store);

  store = HostOpenFile(store_path, "r");
  if (store == kPexNoFile) {
    HostPrint("%s", kNotFound);
    return;
  }
  int pick = PexRandom(count - 1) + 1;
  for (int i = 0; i < pick; ++i) PexReadLine(line, kLineLength, store);
  HostCloseFile(store);

  int output = HostOpenFile(output_name, "w");
  if (output == kPexNoFile) return;
  char position[80];
  HostFormat(position, sizeof position, "\x1b[%d;%dH", int(y), int(x));
  HostFilePrint(output, "%s", position);
  std::string_view sequence = rumour::ColourSequence(colour);
  if (!sequence.empty()) HostFilePrint(output, "%s", std::string(sequence).c_str());
  HostFilePrint(output, "%s", line);
  HostCloseFile(output);
}

}  // namespace
}  // namespace pex

extern "C" PEX_EXPORT int PexMain(int argc, char** argv) {
  pex::PickRumour(argc, argv);
  return 0;
}
