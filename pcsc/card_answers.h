#pragma once
// What the reader answers about a card, turned into what PC/SC expects: the
// ATR of a contact card, the ATR of a contactless card built from its
// activation answer, and a card's response handed to a caller's buffer.
// Every length comes from the reader and is checked here before use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orva::pcsc {

// The longest ATR PC/SC carries.
inline constexpr std::size_t kMaxAtrSize = 33;

struct Atr {
  std::array<std::uint8_t, kMaxAtrSize> bytes{};
  std::size_t length = 0;
  std::span<const std::uint8_t> view() const { return std::span(bytes).first(length); }
};

// The reader ends a power-on answer with two bytes of its own after the ATR.
// False when no ATR byte is left or the ATR is longer than kMaxAtrSize.
bool contact_atr(std::span<const std::uint8_t> power_on_answer, Atr& atr);

// The activation answer of a contactless card: ATQA (2 bytes), UID (4), the
// count n of the card's answer bytes, then those n bytes, the ATS (TL, T0,
// the interface bytes T0 announces, the historical bytes), then two bytes of
// the reader. The ATR is the one PC/SC builds for an ISO 14443-4 card:
//   3B 8n 80 01 <historical bytes, at most 15> TCK
// with n the count of historical bytes and TCK the XOR of every byte from
// 8n to the last historical byte. An ATS that announces more bytes than
// the answer holds, or interface bytes beyond its length, gives false.
bool contactless_atr(std::span<const std::uint8_t> activation_answer, Atr& atr);

// Where the historical bytes of an ATS are (the ATS starts with TL), or an
// empty span when the ATS is malformed; ok tells which.
std::span<const std::uint8_t> ats_historical_bytes(std::span<const std::uint8_t> ats, bool& ok);

enum class CopyResult { kOk, kNoStatusWord, kBufferTooSmall };

// A card's response (data, SW1, SW2) into the caller's buffer of capacity
// bytes; *copied is set to what was copied (0 on failure).
CopyResult copy_response(std::span<const std::uint8_t> response, std::uint8_t* out, std::size_t capacity,
                         std::size_t* copied);

}  // namespace orva::pcsc
