#include "pex/runner/input_editor.h"

namespace pex {

namespace {

constexpr uint8_t kEscape = 0x1b;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7f;
// Code page 437 text; every other byte but the editing ones is ignored, so
// no control byte reaches the store and every caller's screen.
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0xfe;
static_assert(kFirstPrintable < kDelete && kDelete < kLastPrintable);
// An escape sequence longer than this is no key; it is dropped so far and
// the editor goes back to text.
constexpr std::size_t kMaxSequence = 16;

}  // namespace

InputEditor::InputEditor(int max, bool after_cr)
    : max_(max > 0 ? std::size_t(max) : 0), after_cr_(after_cr) {}

InputEditor::Step InputEditor::Feed(uint8_t byte) {
  Step step;
  if (done_) return step;
  bool after_cr = after_cr_;
  after_cr_ = false;
  switch (state_) {
    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        state_ = State::kSequence;
        parameters_.clear();
        return step;
      }
      state_ = State::kText;
      break;  // a lone ESC is dropped; the byte is taken as text
    case State::kSequence:
      if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::kText;
        step.key = FinishSequence(byte);
      } else if (parameters_.size() >= kMaxSequence || byte < 0x20) {
        state_ = State::kText;
      } else {
        parameters_ += char(byte);
      }
      return step;
    case State::kText:
      break;
  }

  if (byte == kEscape) {
    state_ = State::kEscape;
  } else if (byte == '\r') {
    done_ = true;
    ended_by_cr_ = true;
    step.echo = "\r\n";
  } else if (byte == '\n') {
    if (!after_cr) {
      done_ = true;
      step.echo = "\r\n";
    }
  } else if (byte == kBackspace || byte == kDelete) {
    if (!text_.empty()) {
      text_.pop_back();
      step.echo = "\b \b";
    }
  } else if (byte >= kFirstPrintable && byte <= kLastPrintable && text_.size() < max_) {
    text_ += char(byte);
    step.echo = std::string(1, char(byte));
  }
  return step;
}

std::optional<uint16_t> InputEditor::FinishSequence(uint8_t final_byte) {
  if (final_byte == '~') {
    if (parameters_ == "1" || parameters_ == "7") return kKeyHome;
    if (parameters_ == "4" || parameters_ == "8") return kKeyEnd;
    if (parameters_ == "5") return kKeyPageUp;
    if (parameters_ == "6") return kKeyPageDown;
    return std::nullopt;
  }
  if (!parameters_.empty() && parameters_ != "1") return std::nullopt;
  switch (final_byte) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case 'C':
      return kKeyRight;
    case 'D':
      return kKeyLeft;
    case 'H':
      return kKeyHome;
    case 'F':
    case 'K':
      return kKeyEnd;
    default:
      return std::nullopt;
  }
}

}  // namespace pex
