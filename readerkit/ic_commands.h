#pragma once
// Commands of the reader's IC card module: module information, baud code,
// beeper and LED, contact slots (state, power), the contactless card
// (activation, halt) and raw APDU exchange; plus the device-information
// query, which travels without a frame. Nothing here interprets card data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "readerkit/ic_channel.h"
#include "readerkit/library_state.h"

namespace orva::readerkit {

inline constexpr int kModuleTimeoutMs = 2000;  // module information, baud code
inline constexpr int kCardTimeoutMs = 5000;    // slots, LED, contactless card, APDUs
// Slot type that sends APDUs to the contactless card (slot byte FF).
inline constexpr std::int32_t kContactlessSlotType = 6;
inline constexpr std::size_t kDeviceInfoSize = 37;

// The slot byte for a slot type: 1 -> 01, 2 -> 10, 3 -> 11, 4 -> 12,
// 5 -> 13, 6 -> FF where the contactless card is allowed (APDUs only),
// anything else -> 00 (the main contact slot).
std::uint8_t slot_byte(std::int32_t slot_type, bool contactless_allowed = false);

// Time-outs of the first part of an answer.
int beep_timeout_ms(std::int32_t a, std::int32_t b);
int power_on_timeout_ms(std::int32_t wait);

// Status-only commands: 0, -9 (reader status not 0) or the exchange's
// negative result.
int change_ic_baudrate(IcChannel& channel, std::int32_t code);
int control_beep(IcChannel& channel, std::int32_t a, std::int32_t b);
int control_led(IcChannel& channel, std::int32_t state);
int contact_check_state(IcChannel& channel, std::int32_t slot_type);
int contact_power_off(IcChannel& channel, std::int32_t slot_type);
int contactless_halt(IcChannel& channel, std::int32_t p);

// Data-returning commands: the count of answer bytes copied to out (cut to
// out's size), -9 or the exchange's negative result.
int get_ic_module_info(IcChannel& channel, std::span<std::uint8_t> out);
int contact_power_on(IcChannel& channel, std::int32_t slot_type, std::int32_t wait,
                     std::span<std::uint8_t> out);
int contactless_activate(IcChannel& channel, std::int32_t p, std::span<std::uint8_t> out);

// Sends a command APDU to the card in a slot (slot type 6: the contactless
// card) and copies its response, normally ending with SW1 SW2, to out (cut
// to out's size). Returns the copied count, -9, or the exchange's negative
// result; an APDU too long for one command payload is refused with -1
// before anything is sent.
int icc_exchange(IcChannel& channel, std::int32_t slot_type, std::span<const std::uint8_t> apdu,
                 std::span<std::uint8_t> out);

// Sends "TTORVATT" raw and waits 1000 ms for the 37-byte answer.
// 0 (copied to out), -1 when the port is not open, -2 without the answer.
int query_device_info(LibraryState& state, std::span<std::uint8_t, kDeviceInfoSize> out);

}  // namespace orva::readerkit
