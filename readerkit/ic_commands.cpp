#include "readerkit/ic_commands.h"

#include <algorithm>
#include <array>
#include <climits>

#include "readerkit/serial_link.h"

namespace orva::readerkit {
namespace {

constexpr int kMinBeepTimeoutMs = 2000;
constexpr int kDeviceInfoTimeoutMs = 1000;

std::uint8_t low_byte(std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t high_byte(std::int32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

// Long waits are kept within the range of a time-out instead of wrapping.
int clamp_ms(std::int64_t ms) {
  return static_cast<int>(std::clamp<std::int64_t>(ms, INT_MIN, INT_MAX));
}

}  // namespace

std::uint8_t slot_byte(std::int32_t slot_type, bool contactless_allowed) {
  switch (slot_type) {
    case 1: return 0x01;
    case 2: return 0x10;
    case 3: return 0x11;
    case 4: return 0x12;
    case 5: return 0x13;
    case kContactlessSlotType: return contactless_allowed ? 0xFF : 0x00;
    default: return 0x00;
  }
}

int beep_timeout_ms(std::int32_t a, std::int32_t b) {
  const std::int64_t ms = (static_cast<std::int64_t>(a) + 2) * b;
  return ms < kMinBeepTimeoutMs ? kMinBeepTimeoutMs : clamp_ms(ms);
}

int power_on_timeout_ms(std::int32_t wait) {
  std::int64_t seconds = wait;
  if (wait == 0) seconds = 1000;
  if (wait == 0xFFFF) seconds = 10000;
  return clamp_ms(seconds * 1000);
}

int change_ic_baudrate(IcChannel& channel, std::int32_t code) {
  const std::uint8_t payload[] = {0x30, 0x01, 0x00, low_byte(code)};
  return status_command(channel, payload, kModuleTimeoutMs);
}

int control_beep(IcChannel& channel, std::int32_t a, std::int32_t b) {
  const std::uint8_t payload[] = {0x31, 0x13, low_byte(a), 0x02, low_byte(b)};
  return status_command(channel, payload, beep_timeout_ms(a, b));
}

int control_led(IcChannel& channel, std::int32_t state) {
  const std::uint8_t payload[] = {0x31, 0x14, static_cast<std::uint8_t>(state == 1 ? 0x40 : 0x00)};
  return status_command(channel, payload, kCardTimeoutMs);
}

int contact_check_state(IcChannel& channel, std::int32_t slot_type) {
  const std::uint8_t payload[] = {0x32, 0x21, slot_byte(slot_type)};
  return status_command(channel, payload, kCardTimeoutMs);
}

int contact_power_off(IcChannel& channel, std::int32_t slot_type) {
  const std::uint8_t payload[] = {0x32, 0x23, slot_byte(slot_type)};
  return status_command(channel, payload, kCardTimeoutMs);
}

int contactless_halt(IcChannel& channel, std::int32_t p) {
  const std::uint8_t payload[] = {0x32, 0x25, high_byte(p), low_byte(p)};
  return status_command(channel, payload, kCardTimeoutMs);
}

int get_ic_module_info(IcChannel& channel, std::span<std::uint8_t> out) {
  const std::uint8_t payload[] = {0x31, 0x11, 0x00};
  return data_command(channel, payload, kModuleTimeoutMs, out);
}

int contact_power_on(IcChannel& channel, std::int32_t slot_type, std::int32_t wait,
                     std::span<std::uint8_t> out) {
  // The reader gets the caller's wait itself; only the time-out substitutes.
  const std::uint8_t payload[] = {0x32, 0x22, high_byte(wait), low_byte(wait), slot_byte(slot_type)};
  return data_command(channel, payload, power_on_timeout_ms(wait), out);
}

int contactless_activate(IcChannel& channel, std::int32_t p, std::span<std::uint8_t> out) {
  const std::uint8_t payload[] = {0x32, 0x24, high_byte(p), low_byte(p)};
  return data_command(channel, payload, kCardTimeoutMs, out);
}

int icc_exchange(IcChannel& channel, std::int32_t slot_type, std::span<const std::uint8_t> apdu,
                 std::span<std::uint8_t> out) {
  constexpr std::size_t kHeader = 3;
  if (apdu.size() + kHeader > channel.max_payload()) return -1;
  std::array<std::uint8_t, frame::kMaxPayload> payload{};
  payload[0] = 0x32;
  payload[1] = 0x26;
  payload[2] = slot_byte(slot_type, /*contactless_allowed=*/true);
  std::copy(apdu.begin(), apdu.end(), payload.begin() + kHeader);
  return data_command(channel, std::span(payload).first(kHeader + apdu.size()), kCardTimeoutMs, out);
}

int query_device_info(LibraryState& state, std::span<std::uint8_t, kDeviceInfoSize> out) {
  static constexpr std::uint8_t kQuery[] = {'T', 'T', 'O', 'R', 'V', 'A', 'T', 'T'};
  if (serial_write(state, kQuery) != 0) return -1;
  std::array<std::uint8_t, kDeviceInfoSize> answer{};
  if (serial_read(state, answer, kDeviceInfoTimeoutMs) != static_cast<int>(kDeviceInfoSize)) return -2;
  std::copy(answer.begin(), answer.end(), out.begin());
  return 0;
}

}  // namespace orva::readerkit
