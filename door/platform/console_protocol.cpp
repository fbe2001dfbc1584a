/*
 * Turns console messages and their payloads into bytes and back; the one state kept between calls
 * is the reader's own. Bytes off the socket go into Feed, which cuts them into messages by type
 * and length and looks no further into a payload. Next hands the messages out in order, and the
 * caller picks the Parse function that fits the type. The parsers answer a payload of the wrong
 * shape with nothing, so a caller must test the result before use.
 */
#include "door/platform/console_protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

// Feed takes a type byte by this list, not by the enum: a new message type must be added here too,
// or it breaks the stream of whoever receives it.
constexpr ConsoleMessageType kKnownTypes[] = {
    ConsoleMessageType::kHello,      ConsoleMessageType::kKeys,  ConsoleMessageType::kBreak,
    ConsoleMessageType::kShellReady, ConsoleMessageType::kInfo,  ConsoleMessageType::kRefused,
    ConsoleMessageType::kScreen,     ConsoleMessageType::kBell,  ConsoleMessageType::kShellStart,
    ConsoleMessageType::kShellEnd,   ConsoleMessageType::kEnded, ConsoleMessageType::kTakenOver,
};

bool KnownType(uint8_t type) {
  return std::any_of(std::begin(kKnownTypes), std::end(kKnownTypes),
                     [type](ConsoleMessageType known) { return uint8_t(known) == type; });
}

// Rows, window bottom, cursor column and cursor row, one byte each, ahead of the cells.
constexpr std::size_t kScreenHeader = 4;
constexpr std::size_t kInfoFields = 7;
static_assert(kScreenHeader + kVideoBytes <= kMostPayload, "a whole screen fits one message");
static_assert(kMostPayload <= 0xFFFF, "the length is 16 bits");

// A whole number of 0 to 99999 digits; nothing for anything else.
std::optional<int> ParseCount(std::string_view text) {
  // The size is tested before the loop, so the value stays at 99999 or below and cannot overflow.
  // Leading zeros pass ("007" gives 7); a sign or a space does not.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A text field: tabs and line ends would split the line, so they go.
std::string Field(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

}  // namespace

// The length goes low byte first: a payload of 300 bytes (0x012C) is sent as 2C 01.
std::string EncodeMessage(ConsoleMessageType type, std::string_view payload) {
  if (payload.size() > kMostPayload) std::abort();  // our own bug: no message is that long
  std::string out;
  out.reserve(kHeaderBytes + payload.size());
  out += char(type);
  out += char(payload.size() & 0xFF);
  out += char(payload.size() >> 8);
  out += payload;
  return out;
}

// What is left of an unfinished message stays in buffer_ for the next call. Messages completed
// before the stream broke remain queued, and Next still gives them.
bool ConsoleMessageReader::Feed(const uint8_t* data, std::size_t size) {
  if (broken_) return false;
  buffer_.append(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (buffer_.size() - start >= kHeaderBytes) {
    const uint8_t type = uint8_t(buffer_[start]);
    // Each byte passes through uint8_t first: where char is signed, 0x80 and above would spread
    // its sign over the higher bits.
    const std::size_t length =
        std::size_t(uint8_t(buffer_[start + 1])) | std::size_t(uint8_t(buffer_[start + 2])) << 8;
    // Tested as soon as the three header bytes are there, so a bad length does not make the reader
    // wait for a payload or store it.
    if (!KnownType(type) || length > kMostPayload) {
      broken_ = true;
      buffer_.clear();
      return false;
    }
    if (buffer_.size() - start - kHeaderBytes < length) break;
    messages_.push_back({ConsoleMessageType(type), buffer_.substr(start + kHeaderBytes, length)});
    start += kHeaderBytes + length;
  }
  // One erase for all messages taken, instead of moving the rest of the buffer after each.
  buffer_.erase(0, start);
  return true;
}

std::optional<ConsoleMessage> ConsoleMessageReader::Next() {
  if (messages_.empty()) return std::nullopt;
  ConsoleMessage message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

std::string EncodeHello(ConsoleIntent intent) {
  return std::string(1, char(intent));
}

std::optional<ConsoleIntent> ParseHello(std::string_view payload) {
  if (payload.size() != 1) return std::nullopt;
  const uint8_t intent = uint8_t(payload[0]);
  // The intents run from 0 without a gap and kTakeOver is the highest; a new one above it must
  // move this bound.
  if (intent > uint8_t(ConsoleIntent::kTakeOver)) return std::nullopt;
  return ConsoleIntent(intent);
}

std::optional<std::string> ParseKeys(std::string_view payload) {
  if (payload.empty() || payload.size() > kMostKeyBytes) return std::nullopt;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // A zero takes the next byte with it, whatever that is, so 0 0 counts as one key.
    if (payload[i] != '\0') continue;
    if (i + 1 == payload.size()) return std::nullopt;  // an extended key cut in two
    ++i;
  }
  return std::string(payload);
}

// The minutes are clamped to what ParseCount takes, five digits without a sign: -2 is sent as 0.
std::string EncodeNodeInfo(const NodeInfo& info) {
  return std::to_string(info.node) + '\t' + Field(info.name) + '\t' + Field(info.location) + '\t' +
         std::to_string(std::clamp(info.minutes_left, 0, 99999)) + '\t' +
         std::to_string(std::clamp(info.idle_minutes, 0, 99999)) + '\t' + Field(info.line) + '\t' +
         (info.attached ? "1" : "0");
}

std::optional<NodeInfo> ParseNodeInfo(std::string_view payload) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = payload.find('\t', start);
    // N tabs give N + 1 fields, so an empty name still counts as a field, and a tab at the very
    // end adds an eighth, which the count below refuses.
    fields.push_back(payload.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != kInfoFields) return std::nullopt;
  // The door never sends a line end inside a field.
  if (payload.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  NodeInfo info;
  std::optional<int> node = ParseCount(fields[0]);
  std::optional<int> left = ParseCount(fields[3]);
  std::optional<int> idle = ParseCount(fields[4]);
  if (!node || !left || !idle || (fields[6] != "0" && fields[6] != "1")) return std::nullopt;
  info.node = *node;
  info.name = fields[1];
  info.location = fields[2];
  info.minutes_left = *left;
  info.idle_minutes = *idle;
  info.line = fields[5];
  info.attached = fields[6] == "1";
  return info;
}

std::string EncodeScreen(const ScreenImage& image) {
  std::string out;
  out += char(image.rows);
  out += char(image.window_bottom);
  out += char(image.cursor_column);
  out += char(image.cursor_row);
  out.append(reinterpret_cast<const char*>(image.video.bytes),
             std::size_t(image.rows) * kBytesPerRow);
  return out;
}

std::optional<ScreenImage> ParseScreen(std::string_view payload) {
  if (payload.size() < kScreenHeader) return std::nullopt;
  ScreenImage image;
  image.rows = uint8_t(payload[0]);
  image.window_bottom = uint8_t(payload[1]);
  image.cursor_column = uint8_t(payload[2]);
  image.cursor_row = uint8_t(payload[3]);
  if (image.rows < 1 || image.rows > kMaxScreenRows) return std::nullopt;
  if (image.window_bottom < 1 || image.window_bottom > image.rows) return std::nullopt;
  // The exact size is settled before the copy, and rows is already within its limit, so the copy
  // stays inside the image: 25 rows need 4 + 25 * 160 = 4004 bytes.
  if (payload.size() != kScreenHeader + std::size_t(image.rows) * kBytesPerRow) {
    return std::nullopt;
  }
  std::memcpy(image.video.bytes, payload.data() + kScreenHeader, payload.size() - kScreenHeader);
  return image;
}

}  // namespace pc
