#pragma once
// The reader's magnetic-stripe module: the escape sequences it takes and the
// characters its answers are made of, the fixed buffers commands and answers
// are collected in, and the conversion of a caller's time-out in seconds.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orva::stripe {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kFs = 0x1C;  // ends the track data of an answer
inline constexpr std::uint8_t kGs = 0x1D;

// Commands.
inline constexpr std::uint8_t kReadTrack2[] = {kEsc, ']'};
inline constexpr std::uint8_t kReadTrack3[] = {kEsc, 'T', ']'};
inline constexpr std::uint8_t kReadTracks23[] = {kEsc, 'B', ']'};
inline constexpr std::uint8_t kReadTracks123[] = {kEsc, 'F', ']'};
inline constexpr std::uint8_t kVerdictRequest[] = {kEsc, 'j'};
inline constexpr std::uint8_t kReset[] = {kEsc, '0'};  // also cancels a pending read
inline constexpr std::uint8_t kWriteStart[] = {kEsc, 't'};
inline constexpr std::uint8_t kWriteEnd[] = {kGs, kEsc, '\\'};

// Characters of the answers (and of write commands: track 3 and track 1 are
// introduced by their start characters there too).
inline constexpr std::uint8_t kTrack1Start = '%';
inline constexpr std::uint8_t kTrack2Start = 's';
inline constexpr std::uint8_t kTrack3Start = 'A';
inline constexpr std::uint8_t kTrackEnd = '?';
inline constexpr std::uint8_t kSuccess = 'p';
inline constexpr std::uint8_t kFailure = 'q';
// Which track failed, two places before the final 'q' of a multi-track
// verdict (any other character: track 2).
inline constexpr std::uint8_t kSeveralFailed = 'B';
inline constexpr std::uint8_t kTrack3Failed = 'T';
inline constexpr std::uint8_t kTrack1Failed = 'F';

// Two command sequences joined into one, at compile time.
template <std::size_t A, std::size_t B>
constexpr std::array<std::uint8_t, A + B> join(const std::uint8_t (&a)[A], const std::uint8_t (&b)[B]) {
  std::array<std::uint8_t, A + B> out{};
  std::copy(a, a + A, out.begin());
  std::copy(b, b + B, out.begin() + A);
  return out;
}

// Milliseconds of a time-out given in seconds, held within int.
constexpr int timeout_ms(int seconds) {
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(seconds) * 1000, INT_MIN, INT_MAX));
}

// A command or an answer in a fixed buffer: an append that does not fit is
// refused whole and remembered.
template <std::size_t N>
struct FixedBuffer {
  std::array<std::uint8_t, N> bytes{};
  std::size_t size = 0;
  bool refused = false;  // an append did not fit

  bool append(std::span<const std::uint8_t> more) {
    if (more.size() > N - size) {
      refused = true;
      return false;
    }
    std::copy(more.begin(), more.end(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    size += more.size();
    return true;
  }
  bool append(std::string_view text) {
    return append({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  bool push(std::uint8_t b) { return append(std::span<const std::uint8_t>(&b, 1)); }
  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
  bool full() const { return size == N; }
  std::uint8_t last() const { return size > 0 ? bytes[size - 1] : 0; }
};

}  // namespace orva::stripe
