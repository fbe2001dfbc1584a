#pragma once
// A host table for unit tests: serves every host function from memory and
// records each call as one line of text.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pex/host/host.h"

namespace pex {

class FakeHost {
 public:
  // Attaches itself to the plug-in side; only one FakeHost at a time.
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // What the fake serves.
  std::map<std::string, std::string> files;  // path -> contents, as read in text mode
  std::map<std::string, std::string> parameters;
  std::deque<int> randoms;  // HostRandom pops these; 0 when empty
  int16_t second = 0;       // what HostLocalTime gives
  std::deque<std::string> input_lines;
  std::string system_path = "/sys/";
  uint16_t node_number = 1;
  std::vector<uint8_t> user = std::vector<uint8_t>(kPexUserRecordSize, 0);
  void SetAttributes(uint32_t attributes);
  // Hands changed system path, node number or user record to the table.
  void Update();

  // What the plug-in did.
  std::vector<std::string> calls;  // one line per call, e.g. "27 \"%s\" \"x\""
  std::string printed;             // everything HostPrint sent
  PexKeyHandler hook = nullptr;
  // Calls whose line starts with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

  // The table itself, for tests that check what a missing entry does.
  PexHostTable& table() { return table_; }

 private:
  PexHostTable table_{};
};

// A text in double quotes with C escapes, as the calls are recorded.
std::string Quoted(const std::string& text);

}  // namespace pex
