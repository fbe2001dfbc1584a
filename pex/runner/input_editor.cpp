#include "pex/runner/input_editor.h"

#include <optional>

namespace pex {

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7f;
// Code page 437 text; every other byte but the editing ones is ignored, so
// no control byte reaches the store and every caller's screen.
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0xfe;
static_assert(kFirstPrintable < kDelete && kDelete < kLastPrintable);

// The BIOS code of a decoded key the host's key hook is told of.
std::optional<uint16_t> BiosKey(line::Key key) {
  switch (key) {
    case line::kKeyUp:
      return kKeyUp;
    case line::kKeyDown:
      return kKeyDown;
    case line::kKeyRight:
      return kKeyRight;
    case line::kKeyLeft:
      return kKeyLeft;
    case line::kKeyHome:
      return kKeyHome;
    case line::kKeyEnd:
      return kKeyEnd;
    case line::kKeyPageUp:
      return kKeyPageUp;
    case line::kKeyPageDown:
      return kKeyPageDown;
    default:
      return std::nullopt;
  }
}

}  // namespace

InputEditor::InputEditor(int max, bool after_cr)
    : max_(max > 0 ? std::size_t(max) : 0), after_cr_(after_cr) {}

InputEditor::Step InputEditor::Feed(uint8_t byte) {
  Step step;
  if (done_) return step;
  const bool after_cr = after_cr_;
  after_cr_ = false;
  decoder_.Feed(byte, 0);
  while (decoder_.HasKey()) Apply(decoder_.TakeKey(), after_cr, step);
  return step;
}

void InputEditor::Apply(line::Key key, bool after_cr, Step& step) {
  if (done_) return;
  if (!line::IsByteKey(key)) {
    if (std::optional<uint16_t> bios = BiosKey(key)) step.keys.push_back(*bios);
    return;
  }
  const uint8_t byte = uint8_t(key);
  if (byte == '\r') {
    done_ = true;
    ended_by_cr_ = true;
    step.echo += "\r\n";
  } else if (byte == '\n') {
    if (!after_cr) {
      done_ = true;
      step.echo += "\r\n";
    }
  } else if (byte == kBackspace || byte == kDelete) {
    if (!text_.empty()) {
      text_.pop_back();
      step.echo += "\b \b";
    }
  } else if (byte >= kFirstPrintable && byte <= kLastPrintable && text_.size() < max_) {
    text_ += char(byte);
    step.echo += char(byte);
  }
}

}  // namespace pex
