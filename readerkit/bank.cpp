#include "readerkit/bank.h"

#include <array>
#include <string_view>

#include "readerkit/serial_link.h"

namespace orva::readerkit {
namespace {

using namespace std::string_view_literals;

constexpr std::uint8_t kIcPrefix[] = {0x7E, 0x25, 0x41, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kStripePrefix[] = {0x7E, 0x25, 0x40, 0xFF, 0xFF, 0xFF};

constexpr int kModules = 5;
constexpr int kBank2AckTimeoutMs = 2000;

// Selection sequences by bank mode (0, 2, 3) and module; empty: no entry.
constexpr std::array<std::string_view, kModules> kBank0 = {"\x1B%B"sv, "\x1B%B"sv, "\x1B%I4"sv,
                                                           "\x1B%S1"sv, ""sv};
constexpr std::array<std::string_view, kModules> kBank2 = {"\x1B$B"sv, "\x1B$B"sv, "\x1B$I0"sv,
                                                           "\x1B$S4"sv, ""sv};
constexpr std::array<std::string_view, kModules> kBank3 = {"\x1B%\""sv, "\x1B%\""sv, "\x1B%I4"sv,
                                                           "\x1B%S1"sv, "\x1B%S4"sv};

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::span<const std::uint8_t> ic_prefix(std::int32_t bank_mode) {
  if (bank_mode == 1) return kIcPrefix;
  return {};
}

std::span<const std::uint8_t> stripe_prefix(std::int32_t bank_mode) {
  if (bank_mode == 1) return kStripePrefix;
  return {};
}

int select_module(LibraryState& state, int module) {
  const std::array<std::string_view, kModules>* table = nullptr;
  switch (state.bank_mode) {
    case 0: table = &kBank0; break;
    case 1: return module < 0 ? -1 : 0;  // these readers are addressed per command
    case 2: table = &kBank2; break;
    case 3: table = &kBank3; break;
    default: return -1;
  }
  if (module < 0) return -1;
  const std::string_view sequence = module < kModules ? (*table)[static_cast<std::size_t>(module)] : ""sv;
  if (!sequence.empty() && serial_write(state, as_bytes(sequence)) != 0) return -1;
  if (state.bank_mode != 2) return 0;

  // The acknowledgement's content carries no meaning; only its arrival counts.
  std::uint8_t ack[2];
  return serial_read(state, ack, kBank2AckTimeoutMs) == 2 ? 0 : -2;
}

}  // namespace orva::readerkit
