#include "wqkt/mag_stripe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "common/stripe.h"
#include "readerkit/mag_stripe.h"
#include "readerkit/serial_link.h"

namespace orva::wqkt {
namespace {

using stripe::kFs;
using stripe::kReadTrack2;
using stripe::kReadTrack3;
using stripe::kVerdictRequest;
using stripe::kWriteEnd;
using stripe::kWriteStart;
using Bytes = std::span<const std::uint8_t>;

constexpr auto& kReadBoth = stripe::kReadTracks23;
constexpr auto& kCancel = stripe::kReset;
constexpr int kByteTimeoutMs = 1000;
constexpr std::size_t kAnswerSize = 256;
constexpr std::size_t kCommandSize = 256;

using Answer = stripe::FixedBuffer<kAnswerSize>;
using Command = stripe::FixedBuffer<kCommandSize>;

// --- serial ---

int serial_send(LibraryState& state, Bytes bytes) { return readerkit::serial_write(state.serial, bytes); }

std::optional<std::uint8_t> serial_byte(LibraryState& state, int timeout_ms) {
  std::uint8_t b = 0;
  if (readerkit::serial_read(state.serial, std::span(&b, 1), timeout_ms) != 1) return std::nullopt;
  return b;
}

// Track data after the first byte: one byte at a time, each within a
// second, until FS, a byte that does not come, or the buffer's end.
void collect_track_data(LibraryState& state, Answer& answer) {
  while (!answer.full()) {
    const auto b = serial_byte(state, kByteTimeoutMs);
    if (!b) return;
    answer.push(*b);
    if (*b == kFs) return;
  }
}

// The verdict after "\ej": bytes one at a time until the byte at position
// holds 'p' or 'q' or a byte does not come. False only for a 'q'.
bool serial_verdict(LibraryState& state, std::size_t position) {
  for (std::size_t i = 0; i <= position; ++i) {
    const auto b = serial_byte(state, kByteTimeoutMs);
    if (!b) return true;
    if (i == position) return *b != stripe::kFailure;
  }
  return true;
}

// Polls for a write's verdict: verdict_size bytes within a second, at most
// `polls` times, "\ej" before each when asked. 0 'p', -1 'q' or a failed
// send, -4 when the polls ran out (the cancel string was sent).
int serial_write_polls(LibraryState& state, int timeout_s, std::size_t verdict_size, bool request_each) {
  const int polls = timeout_s < 1 ? kUnboundedWritePolls : timeout_s;
  for (int poll = 0; poll < polls; ++poll) {
    if (request_each && serial_send(state, kVerdictRequest) != 0) return -1;
    std::array<std::uint8_t, 4> verdict{};
    const auto part = std::span(verdict).first(verdict_size);
    if (readerkit::serial_read(state.serial, part, kByteTimeoutMs) != static_cast<int>(verdict_size)) continue;
    if (part.back() == stripe::kSuccess) return 0;
    if (part.back() == stripe::kFailure) return -1;
  }
  serial_send(state, kCancel);
  return -4;
}

// --- HID ---

// Sends the command and gathers the answer; its length is the count of
// bytes before the first zero. -1 not sent; -5 no answer (the cancel string
// was sent over HID).
int hid_command(LibraryState& state, Bytes command, int timeout_s, Answer& answer) {
  if (state.hid.send(command) != 0) return -1;
  std::size_t gathered = 0;
  if (state.hid.receive(answer.bytes, stripe::timeout_ms(timeout_s), &gathered) != 0) {
    state.hid.send(kCancel);
    return -5;
  }
  const auto end = std::find(answer.bytes.begin(), answer.bytes.begin() + static_cast<std::ptrdiff_t>(gathered), 0x00);
  answer.size = static_cast<std::size_t>(end - answer.bytes.begin());
  return 0;
}

std::size_t copy_track(const std::string& track, std::uint8_t* out) {
  const std::size_t n = std::min<std::size_t>(track.size(), kAnswerSize - 1);
  std::memcpy(out, track.data(), n);
  return n;
}

bool valid_track(int track) { return track == readerkit::kTrack2 || track == readerkit::kTrack3; }

// Where the module's verdict character stands: third byte for track-2
// commands, fourth for the others.
std::size_t verdict_position(int track) { return track == readerkit::kTrack2 ? 2 : 3; }

int single_track_of(Bytes answer, int track, std::uint8_t* out) {
  const auto tracks = readerkit::extract_tracks(answer, track);
  return static_cast<int>(copy_track(track == readerkit::kTrack2 ? tracks.track2 : tracks.track3, out));
}

void both_tracks_of(Bytes answer, std::int32_t* length2, std::uint8_t* track2, std::int32_t* length3,
                    std::uint8_t* track3) {
  const auto tracks = readerkit::extract_tracks(answer, readerkit::kTracks23);
  *length2 = static_cast<std::int32_t>(copy_track(tracks.track2, track2));
  *length3 = static_cast<std::int32_t>(copy_track(tracks.track3, track3));
}

}  // namespace

int hid_single_read_answer(std::span<const std::uint8_t> a, int track, std::uint8_t* out) {
  const std::size_t n = a.size();
  if (n == 0 || a[0] != stripe::kEsc) return -1;
  if (track == readerkit::kTrack2) {
    if (n < 5 || a[n - 5] != stripe::kTrackEnd || a[n - 4] != kFs || a[n - 1] != stripe::kSuccess || a[2] == 0x7F) {
      return -1;
    }
  } else if (a[n - 1] == stripe::kFailure) {
    return -1;
  }
  return single_track_of(a, track, out);
}

int hid_double_read_answer(std::span<const std::uint8_t> a, std::int32_t* length2, std::uint8_t* track2,
                           std::int32_t* length3, std::uint8_t* track3) {
  const std::size_t n = a.size();
  if (n == 0 || a[0] != stripe::kEsc) return -2;
  if (n < 7 || a[1] != stripe::kTrack2Start || a[n - 6] != stripe::kTrackEnd || a[n - 5] != kFs ||
      a[n - 1] == stripe::kFailure) {
    return -1;
  }
  both_tracks_of(a, length2, track2, length3, track3);
  return 0;
}

int hid_write_answer(std::span<const std::uint8_t> answer, std::size_t verdict_at) {
  return answer.size() > verdict_at && answer[verdict_at] == stripe::kSuccess ? 0 : -1;
}

int read_single_track(LibraryState& state, int transport, int track, std::uint8_t* out, int timeout_s) {
  if (!valid_track(track) || out == nullptr) return -1;
  const Bytes read = track == readerkit::kTrack2 ? Bytes(kReadTrack2) : Bytes(kReadTrack3);
  Answer answer;

  if (transport == kSerial) {
    if (serial_send(state, read) != 0) return -1;
    const auto first = serial_byte(state, stripe::timeout_ms(timeout_s));
    if (!first) {
      serial_send(state, kCancel);
      return -4;
    }
    if (*first != stripe::kEsc) return -1;
    answer.push(*first);
    collect_track_data(state, answer);
    if (serial_send(state, kVerdictRequest) != 0) return -1;
    if (!serial_verdict(state, verdict_position(track))) return -1;
  } else {
    Command command;
    command.append(read);
    command.append(kVerdictRequest);
    if (const int rc = hid_command(state, command.view(), timeout_s, answer); rc != 0) return rc;
    return hid_single_read_answer(answer.view(), track, out);
  }
  return single_track_of(answer.view(), track, out);
}

int write_single_track(LibraryState& state, int transport, int track, int length, const std::uint8_t* data,
                       int timeout_s) {
  if (!valid_track(track) || length <= 0 || length > kMaxSingleTrackWrite || data == nullptr) return -1;
  Command command;
  command.append(kWriteStart);
  if (track == readerkit::kTrack3) command.push(stripe::kTrack3Start);
  command.append(Bytes(data, static_cast<std::size_t>(length)));
  command.append(kWriteEnd);

  if (transport == kSerial) {
    if (serial_send(state, command.view()) != 0) return -1;
    return serial_write_polls(state, timeout_s, verdict_position(track) + 1, /*request_each=*/true);
  }
  // Over HID a command longer than one send carries (255 bytes) is refused
  // by the transport: track 2 up to 248 bytes, track 3 up to 247.
  if (!command.append(kVerdictRequest)) return -1;
  Answer answer;
  if (const int rc = hid_command(state, command.view(), timeout_s, answer); rc != 0) return rc;
  return hid_write_answer(answer.view(), verdict_position(track));
}

int read_double_track(LibraryState& state, int transport, std::int32_t* length2, std::uint8_t* track2,
                      std::int32_t* length3, std::uint8_t* track3, int timeout_s) {
  if (length2 == nullptr || track2 == nullptr || length3 == nullptr || track3 == nullptr) return -1;
  Answer answer;

  if (transport == kSerial) {
    if (serial_send(state, kReadBoth) != 0) return -1;
    const auto first = serial_byte(state, stripe::timeout_ms(timeout_s));
    if (!first) return -4;
    if (*first != stripe::kEsc) return -2;
    answer.push(*first);
    collect_track_data(state, answer);
    const Bytes a = answer.view();
    const bool has_start = std::find(a.begin(), a.end(), stripe::kTrack2Start) != a.end();
    const std::uint8_t end_mark[] = {stripe::kTrackEnd, kFs};
    const bool has_end = std::search(a.begin(), a.end(), std::begin(end_mark), std::end(end_mark)) != a.end();
    if (!has_start || !has_end || a.size() <= 7) return -2;
    if (serial_send(state, kVerdictRequest) != 0) return -1;
    if (!serial_verdict(state, 3)) return -1;
    std::memset(track2, 0, 4);
    std::memset(track3, 0, 4);
  } else {
    Command command;
    command.append(kReadBoth);
    command.append(kVerdictRequest);
    if (const int rc = hid_command(state, command.view(), timeout_s, answer); rc != 0) return rc;
    return hid_double_read_answer(answer.view(), length2, track2, length3, track3);
  }
  both_tracks_of(answer.view(), length2, track2, length3, track3);
  return 0;
}

int write_double_track(LibraryState& state, int transport, int length2, const std::uint8_t* track2,
                       int length3, const std::uint8_t* track3, int timeout_s) {
  if (length2 < 0 || length3 < 0 || (length2 == 0 && length3 == 0) ||
      length2 + length3 > kMaxDoubleTrackWrite || (track2 == nullptr && length2 > 0) ||
      (track3 == nullptr && length3 > 0)) {
    return -1;
  }
  Command command;
  command.append(kWriteStart);
  command.append(Bytes(track2, static_cast<std::size_t>(length2)));
  command.push(stripe::kTrack3Start);
  command.append(Bytes(track3, static_cast<std::size_t>(length3)));
  command.append(kWriteEnd);
  command.append(kVerdictRequest);

  if (transport == kSerial) {
    if (serial_send(state, command.view()) != 0) return -1;
    return serial_write_polls(state, timeout_s, 4, /*request_each=*/false);
  }
  Answer answer;
  if (const int rc = hid_command(state, command.view(), timeout_s, answer); rc != 0) return rc;
  return hid_write_answer(answer.view(), 3);
}

}  // namespace orva::wqkt
