#pragma once
// Keys from the caller and the local keyboard as one stream of key codes,
// and the one-line editor.

#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// Key codes besides the characters typed.
enum KeyCode : uint8_t {
  kNoKey = 0,
  kKeyUp = 1,
  kKeyDown = 2,
  kKeyRight = 3,
  kKeyLeft = 4,
  kKeyHome = 5,
  kKeyEnd = 6,
  kKeyPageUp = 11,
  kKeyPageDown = 12,
  kKeyDelete = 127,
};

// The key code of a PC scan code (the byte after a 0), or 0.
uint8_t ScanCodeKey(uint8_t scan_code);

bool LocalKeyWaiting();
bool RemoteKeyWaiting();
uint8_t LocalReadByte();
uint8_t RemoteReadKey();
uint8_t WaitKey();
std::string LineInput(std::string_view initial, uint8_t column, uint8_t row, uint8_t max_length,
                      uint8_t foreground, uint8_t background);

// The sysop-key handler: called when a local key is waiting; reads one key
// (two bytes for an extended key) and gives its key code, or 0 when it was
// a sysop command or no key the door knows.
using LocalKeyHandler = uint8_t (*)();
void SetLocalKeyHandler(LocalKeyHandler handler);
// The handler in place before the sysop keys are installed: the byte for an
// ordinary key, the key code for a cursor key, 0 for any other extended key.
uint8_t PlainLocalKey();

}  // namespace door
