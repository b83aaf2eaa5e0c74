#include "readerkit/mag_stripe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "common/stripe.h"
#include "readerkit/bank.h"
#include "readerkit/serial_link.h"

namespace orva::readerkit {
namespace {

constexpr std::size_t kReadCommandSize = 32;
// Longest text accepted from the caller before the fit check refuses it.
constexpr std::size_t kMaxTextScan = kStripeWriteCommandSize + 1;

template <std::size_t N>
using Command = stripe::FixedBuffer<N>;

struct Answer : stripe::FixedBuffer<kStripeAnswerSize> {
  // Collection stopped because the buffer was full, not at 'p'/'q' or a gap.
  bool overflow = false;

  bool ends_with_failure() const { return size > 0 && last() == stripe::kFailure; }
};

void send_cancel(LibraryState& state, std::span<const std::uint8_t> prefix) {
  Command<kReadCommandSize> cancel;
  cancel.append(prefix);
  cancel.append(stripe::kReset);
  serial_write(state, cancel.view());
}

// The first byte within the caller's time-out, then byte by byte with the
// gap limit until 'p' or 'q'. 0, -3 (cancel sent) or -4.
int collect_answer(LibraryState& state, std::span<const std::uint8_t> prefix, int timeout_ms,
                   Answer& answer) {
  std::uint8_t byte = 0;
  if (serial_read(state, {&byte, 1}, timeout_ms) != 1) {
    send_cancel(state, prefix);
    return -3;
  }
  if (byte != stripe::kEsc) return -4;
  answer.push(byte);
  while (!answer.full()) {
    if (serial_read(state, {&byte, 1}, kStripeGapMs) != 1) return 0;
    answer.push(byte);
    if (byte == stripe::kSuccess || byte == stripe::kFailure) return 0;
  }
  answer.overflow = true;
  return 0;
}

// Outcome of a combined (selector 23) answer: 0 both tracks, 2 only track 2,
// 3 only track 3, -1 neither. The byte two places before a final 'q' names
// the failed track.
int combined_outcome(const Answer& answer) {
  if (answer.overflow) return -1;
  if (!answer.ends_with_failure()) return 0;
  // An answer too short to carry the marker says nothing good about either.
  if (answer.size < 3) return -1;
  switch (answer.bytes[answer.size - 3]) {
    case stripe::kSeveralFailed: return -1;
    case stripe::kTrack3Failed: return 2;
    default: return 3;
  }
}

void copy_track(const std::string& track, char* out) {
  if (!track.empty()) std::memcpy(out, track.data(), track.size());
}

// The caller's text up to its NUL, looking no further than a text that could
// still fit the command buffer.
std::string_view bounded_text(const char* text) {
  std::size_t n = 0;
  while (n < kMaxTextScan && text[n] != '\0') ++n;
  return {text, n};
}

bool valid_selector(int tracks) { return tracks == kTrack2 || tracks == kTrack3 || tracks == kTracks23; }

}  // namespace

ExtractedTracks extract_tracks(std::span<const std::uint8_t> answer, int tracks) {
  ExtractedTracks out;
  const std::uint8_t track2_end = tracks == kTracks23 ? stripe::kTrack3Start : stripe::kTrackEnd;
  std::size_t i = 0;
  while (i < answer.size()) {
    std::string* track = nullptr;
    std::uint8_t end = 0;
    if (answer[i] == stripe::kTrack2Start && tracks != kTrack3) {
      track = &out.track2;
      end = track2_end;
    } else if (answer[i] == stripe::kTrack3Start && tracks != kTrack2) {
      track = &out.track3;
      end = stripe::kTrackEnd;
    }
    ++i;
    if (track == nullptr) continue;
    while (i < answer.size() && answer[i] != end) track->push_back(static_cast<char>(answer[i++]));
    // The 'A' that ends track 2 is where track 3 begins: leave it to be seen.
    if (i < answer.size() && end != stripe::kTrack3Start) ++i;
  }
  return out;
}

int read_mag_card(LibraryState& state, int tracks, int timeout_s, char* track2_out, char* track3_out) {
  if (!valid_selector(tracks)) return -1;
  if ((tracks != kTrack3 && track2_out == nullptr) || (tracks != kTrack2 && track3_out == nullptr)) {
    return -1;
  }
  const auto prefix = stripe_prefix(state.bank_mode);
  const int timeout_ms = stripe::timeout_ms(timeout_s);

  Command<kReadCommandSize> command;
  command.append(prefix);
  switch (tracks) {
    case kTrack2: command.append(stripe::kReadTrack2); break;
    case kTrack3: command.append(stripe::kReadTrack3); break;
    default: command.append(stripe::kReadTracks23); break;
  }
  command.append(prefix);
  command.append(stripe::kVerdictRequest);
  if (serial_write(state, command.view()) != 0) return -2;

  Answer answer;
  if (const int r = collect_answer(state, prefix, timeout_ms, answer); r != 0) return r;

  const ExtractedTracks found = extract_tracks(answer.view(), tracks);
  if (tracks != kTracks23) {
    if (answer.overflow || answer.ends_with_failure()) return -1;
    copy_track(tracks == kTrack2 ? found.track2 : found.track3, tracks == kTrack2 ? track2_out : track3_out);
    return 0;
  }
  const int outcome = combined_outcome(answer);
  if (outcome == 0 || outcome == 2) copy_track(found.track2, track2_out);
  if (outcome == 0 || outcome == 3) copy_track(found.track3, track3_out);
  return outcome;
}

int write_mag_card(LibraryState& state, int tracks, int timeout_s, const char* track2,
                   const char* track3) {
  if (!valid_selector(tracks)) return -1;
  if ((tracks != kTrack3 && track2 == nullptr) || (tracks != kTrack2 && track3 == nullptr)) return -1;
  const auto prefix = stripe_prefix(state.bank_mode);
  const int timeout_ms = stripe::timeout_ms(timeout_s);

  Command<kStripeWriteCommandSize> command;
  command.append(prefix);
  command.append(stripe::kWriteStart);
  if (tracks != kTrack3) command.append(bounded_text(track2));
  if (tracks != kTrack2) {
    command.push(stripe::kTrack3Start);
    command.append(bounded_text(track3));
  }
  command.append(stripe::kWriteEnd);
  command.append(prefix);
  command.append(stripe::kVerdictRequest);
  if (command.refused) return -1;
  if (serial_write(state, command.view()) != 0) return -2;

  if (tracks == kTracks23) {
    Answer answer;
    if (const int r = collect_answer(state, prefix, timeout_ms, answer); r != 0) return r;
    return combined_outcome(answer);
  }
  // A single track is acknowledged with a fixed number of bytes.
  std::array<std::uint8_t, 4> ack{};
  const std::size_t ack_size = tracks == kTrack2 ? 3 : 4;
  if (serial_read(state, {ack.data(), ack_size}, timeout_ms) != static_cast<int>(ack_size)) {
    send_cancel(state, prefix);
    return -3;
  }
  return ack[ack_size - 1] == stripe::kFailure ? -1 : 0;
}

}  // namespace orva::readerkit
