// Feeds arbitrary bytes to the UTF-8 decoder, and the same bytes as CP437
// text through the encoder and back. Rules: never more out than in; input
// without bytes of 80h and up comes out unchanged; every byte of 80h and up
// that comes out was typed as its own UTF-8 form; and CP437 text sent to a
// caller comes back as the same text, less the control glyphs and 7Fh.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "line/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  line::Utf8Input decoder;
  std::string out;
  bool ascii_only = true;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] >= 0x80) ascii_only = false;
    if (auto byte = decoder.Feed(data[i])) {
      if (*byte >= 0x80) {
        const std::string form = line::Cp437AsUtf8(*byte);
        if (i + 1 < form.size() || in.substr(i + 1 - form.size(), form.size()) != form) {
          __builtin_trap();
        }
      }
      out.push_back(char(*byte));
    }
  }
  if (out.size() > size) __builtin_trap();
  if (ascii_only && out != in) __builtin_trap();

  line::Utf8Input round_trip;
  std::string sent;
  std::string expected;
  for (uint8_t byte : in) {
    sent += line::Cp437AsUtf8(byte);
    if (line::ActsOnTerminal(byte) || (byte >= 0x20 && byte != 0x7F))
      expected.push_back(char(byte));
  }
  std::string back;
  for (char byte : sent) {
    if (auto got = round_trip.Feed(uint8_t(byte))) back.push_back(char(*got));
  }
  if (back != expected) __builtin_trap();
  return 0;
}
