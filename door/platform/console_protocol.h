#pragma once
// The messages between a door and a sysop's console (`murmel --attach`,
// `murmel --nodes`) on the node's Unix socket. Pure: bytes in, messages out,
// no OS headers.
//
// Each message is a type byte, a 16-bit little-endian payload length and the
// payload, at most kMostPayload bytes. A reader that meets an unknown type or
// a longer payload is broken for good: the door drops such a console.
//
//   console -> door
//     kHello      intent byte (ConsoleIntent); first, once
//     kKeys       DOS key bytes as the door's keyboard gives them, an
//                 extended key as 0 and its scan code, never split
//     kBreak      the sysop's Ctrl-C
//     kShellReady the console has stepped aside for the shell; its terminal
//                 comes with it (as SCM_RIGHTS, outside this layer)
//   door -> console
//     kInfo       the node's line for --nodes (NodeInfo), tab-separated
//     kRefused    why the door will not take this console (text)
//     kScreen     the sysop's screen (ScreenImage)
//     kBell       the door's bell
//     kShellStart the sysop's shell is to run on the console's terminal
//     kShellEnd   it ended: the console takes its terminal back
//     kEnded      the door has ended; how (text), then the door closes
//     kTakenOver  another console took the node over (--force)

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/platform/video_memory.h"

namespace pc {

enum class ConsoleMessageType : uint8_t {
  kHello = 1,
  kKeys = 2,
  kBreak = 3,
  kShellReady = 4,
  kInfo = 16,
  kRefused = 17,
  kScreen = 18,
  kBell = 19,
  kShellStart = 20,
  kShellEnd = 21,
  kEnded = 22,
  kTakenOver = 23,
};

inline constexpr std::size_t kHeaderBytes = 3;
inline constexpr std::size_t kMostPayload = 8192;

struct ConsoleMessage {
  ConsoleMessageType type = ConsoleMessageType::kHello;
  std::string payload;
  bool operator==(const ConsoleMessage&) const = default;
};

// One message as bytes on the socket. The payload must fit (kMostPayload).
std::string EncodeMessage(ConsoleMessageType type, std::string_view payload = {});

// Splits the bytes of a stream into messages; any amount at a time.
class ConsoleMessageReader {
 public:
  // Takes bytes; false once the stream is broken (then for good).
  bool Feed(const uint8_t* data, std::size_t size);
  // The next whole message, if one has come.
  std::optional<ConsoleMessage> Next();
  bool Broken() const { return broken_; }
  // Bytes of a message not yet whole.
  bool Partial() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
  std::deque<ConsoleMessage> messages_;
  bool broken_ = false;
};

// ---- the payloads ------------------------------------------------------------

enum class ConsoleIntent : uint8_t {
  kQuery = 0,     // the node's line for --nodes, then the door closes
  kAttach = 1,    // refused while another console is attached
  kTakeOver = 2,  // --force: the console attached before is let go
};
std::string EncodeHello(ConsoleIntent intent);
std::optional<ConsoleIntent> ParseHello(std::string_view payload);

// DOS key bytes: nothing when the payload is empty, longer than
// kMostKeyBytes, or ends inside an extended key.
inline constexpr std::size_t kMostKeyBytes = 256;
std::optional<std::string> ParseKeys(std::string_view payload);

// What --nodes shows of a node. Texts are the door's (code page 437).
struct NodeInfo {
  int node = 0;
  std::string name;
  std::string location;
  int minutes_left = 0;
  int idle_minutes = 0;  // since the last key
  std::string line;      // the line's kind: "local", "fd:5,telnet", ...
  bool attached = false;
  bool operator==(const NodeInfo&) const = default;
};
std::string EncodeNodeInfo(const NodeInfo& info);
std::optional<NodeInfo> ParseNodeInfo(std::string_view payload);

// The sysop's screen as the door shows it: the PC screen's rows, the
// console window's last row (the status bar lies below it) and the cursor,
// 0-based, with the cells of those rows.
struct ScreenImage {
  int rows = 25;
  int window_bottom = 24;  // 1-based
  int cursor_column = 0;
  int cursor_row = 0;
  VideoMemory video;
};
std::string EncodeScreen(const ScreenImage& image);
// Nothing for rows outside 1 to 50, a window bottom outside the rows, or a
// payload of another size than the rows need.
std::optional<ScreenImage> ParseScreen(std::string_view payload);

}  // namespace pc
