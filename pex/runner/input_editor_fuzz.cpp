// Caller bytes into the line editor: it never grows past its maximum, holds
// and echoes only bytes 32 to 254 (DEL aside) besides its own CR LF and
// rub-outs, and always ends or keeps waiting without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pex/runner/input_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  int max = data[0] % 100;
  pex::InputEditor editor(max, (data[0] & 0x80) != 0);
  for (std::size_t i = 1; i < size && !editor.done(); ++i) {
    pex::InputEditor::Step step = editor.Feed(data[i]);
    if (editor.text().size() > std::size_t(max)) std::abort();
    for (char c : editor.text()) {
      if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7f || uint8_t(c) == 0xff) std::abort();
    }
    // One byte can complete several keys (a sequence that turned out not to
    // be one), so an echo is text and rub-outs, with CR LF only at its end.
    std::string echo = step.echo;
    if (echo.size() >= 2 && echo.compare(echo.size() - 2, 2, "\r\n") == 0) {
      if (!editor.done()) std::abort();
      echo.resize(echo.size() - 2);
    }
    for (std::size_t at; (at = echo.find("\b \b")) != std::string::npos;) echo.erase(at, 3);
    for (char c : echo) {
      if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7f || uint8_t(c) == 0xff) std::abort();
    }
  }
  return 0;
}
