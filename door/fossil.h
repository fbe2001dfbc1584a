#pragma once
// The caller's line through the FOSSIL driver (interrupt 14h), and the two
// platform services the serial and keyboard code rely on: a pause in
// hundredths of a second that gives time back to a multitasker, and the
// discarding of local type-ahead. Every driver operation reads the port and
// the local flag from the door state when it runs; in local mode none of
// them calls the driver.

#include <cstdint>
#include <string_view>

namespace door {

// Initialises the driver on the port; true when it answers the signature.
bool FossilDetect();
// Initialises the driver again after a DOS shell (not in local mode).
void FossilReinit();
// Lets the port go at the door's end.
void FossilDeinit();
// Hands one byte to the driver, waiting while its buffer is full.
void FossilTransmit(uint8_t byte);
// Hands `bytes` to the driver in order: in one block write (19h) when the
// driver has it, else a transmit call for each byte.
void FossilTransmitText(std::string_view bytes);
// Takes the waiting byte.
uint8_t FossilReceive();
// 0xFFFF when no byte is waiting; otherwise the byte stays in the buffer.
uint16_t FossilPeek();
// Data carrier detect. In local mode false, without a driver call.
bool CarrierPresent();
void FossilSetDtr(bool on);
// Returns when every buffered byte is out on the line.
void FossilFlushOutput();
// The same, waiting at most `hundredths` of a second; what is not out by
// then is dropped and the carrier counts as lost (the door is ending).
void FossilFlushOutputWithin(uint16_t hundredths);

// Idles for `hundredths` of a second, then releases the time slice.
void Pause(uint16_t hundredths);
void ReleaseTimeSlice();
// Discards the keys typed locally so far.
void FlushLocalKeys();

// Makes the modem drop the line; true when the carrier is gone at the end.
// Its modem commands go through the hang-up output hook (DoorHooks).
bool HangUp();

}  // namespace door
