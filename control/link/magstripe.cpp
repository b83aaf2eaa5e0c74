#include "control/link/magstripe.h"

#include <algorithm>
#include <array>
#include <vector>

#include "control/diag/log.h"
#include "control/diag/log_mask.h"
#include "control/link/ic_commands.h"
#include "control/link/link_state.h"
#include "common/stripe.h"

namespace orva::control {
namespace {

using stripe::kEsc;
using stripe::kFs;
using stripe::kReset;

constexpr int kHighestPort = 16;
constexpr int kCancelled = kStripeCancelled;

constexpr auto kReadTrack2 = stripe::join(stripe::kReadTrack2, stripe::kVerdictRequest);
constexpr auto kReadTrack3 = stripe::join(stripe::kReadTrack3, stripe::kVerdictRequest);
constexpr unsigned char kPrepareTwoTracks[] = {0x1B, 0x4C, 0x1B, 0x4E, 0x1B, 0x42, 0x34};  // "\eL\eN\eB4"
constexpr auto kReadTracks123 = stripe::join(stripe::kReadTracks123, stripe::kVerdictRequest);
constexpr unsigned char kLeaveModule[] = {0x1B, 0x25, 0x42, 0x1B, 0x25, 0x41};  // "\e%B\e%A"
constexpr auto kWriteEnd = stripe::join(stripe::kWriteEnd, stripe::kVerdictRequest);

constexpr std::size_t kReadAnswerSize = 300;
constexpr std::size_t kEchoSize = 10;
constexpr std::size_t kWriteAnswerSize = 256;

constexpr int kShortGapMs = 200;
constexpr int kThreeTrackReadGapMs = 2000;
constexpr int kThreeTrackWriteGapMs = 1000;

template <std::size_t N>
void send(const unsigned char (&bytes)[N]) {
  serial.SendCom(bytes, static_cast<int>(N));
}
template <std::size_t N>
void send(const std::array<unsigned char, N>& bytes) {
  serial.SendCom(bytes.data(), static_cast<int>(N));
}

// Bytes collected from the module, bounded by their buffer.
template <std::size_t N>
struct Answer : stripe::FixedBuffer<N> {
  // The bytes as the log shows them: a C string (up to a NUL byte), masked.
  std::string masked() const {
    const auto text = this->view();
    const auto end = std::find(text.begin(), text.end(), 0);
    return mask::stripe_bytes(std::string_view(reinterpret_cast<const char*>(text.data()),
                                               static_cast<std::size_t>(end - text.begin())));
  }
};

enum class Collected { kDone, kCancelled };

// Receives bytes one at a time with the gap limit until one of the end bytes
// arrives, a gap passes without a byte, or the buffer is full. With
// cancel_by_flag (reads) a set cancelFlg ends the collection and is cleared;
// otherwise a cancelled receive does (writes).
template <std::size_t N>
Collected collect(Answer<N>& answer, int gap_ms, unsigned char end1, unsigned char end2,
                  bool cancel_by_flag) {
  while (answer.size < N) {
    const int r = serial.MagRecvCom(&answer.bytes[answer.size], 1, gap_ms);
    if (cancel_by_flag && cancelFlg) {
      cancelFlg = false;
      return Collected::kCancelled;
    }
    if (!cancel_by_flag && r < 0) return Collected::kCancelled;
    if (r <= 0) break;
    const unsigned char b = answer.bytes[answer.size++];
    if (b == end1 || b == end2) break;
  }
  return Collected::kDone;
}

void append_bounded(std::string& track, char c) {
  if (track.size() < kMaxTrackText) track.push_back(c);
}

}  // namespace

StripeTracks parse_stripe_tracks(int mode, const unsigned char* bytes, std::size_t size) {
  StripeTracks tracks;
  enum class In { kNone, kTrack1, kTrack2, kTrack3 } in = In::kNone;
  auto ends_data = [&](std::size_t i) { return i + 1 < size && bytes[i + 1] == kFs; };
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = bytes[i];
    switch (in) {
      case In::kNone:
        if (c == stripe::kTrack2Start && mode != 3) in = In::kTrack2;
        else if (c == stripe::kTrack3Start && mode != 2) in = In::kTrack3;
        else if (c == stripe::kTrack1Start && mode == 123) in = In::kTrack1;
        break;
      case In::kTrack2:
        if (mode == 2) {
          if (c == stripe::kTrackEnd) in = In::kNone;
          else append_bounded(tracks.t2, static_cast<char>(c));
        } else if (c == stripe::kTrack3Start) {
          in = In::kTrack3;
        } else if (c == stripe::kTrackEnd && ends_data(i)) {
          in = In::kNone;
        } else {
          append_bounded(tracks.t2, static_cast<char>(c));
        }
        break;
      case In::kTrack3:
        if (mode == 123) {
          if (c == stripe::kTrack1Start) in = In::kTrack1;
          else if (c == stripe::kTrackEnd && ends_data(i)) in = In::kNone;
          else append_bounded(tracks.t3, static_cast<char>(c));
        } else if (c == stripe::kTrackEnd) {
          in = In::kNone;
        } else {
          append_bounded(tracks.t3, static_cast<char>(c));
        }
        break;
      case In::kTrack1:
        if (c == stripe::kTrackEnd) in = In::kNone;
        else append_bounded(tracks.t1, static_cast<char>(c));
        break;
    }
  }
  return tracks;
}

int OpenMagCom(int port, int baud, int /*timeout*/) {
  if (m_hCom != -1) {
    WriteLog('W', "OpenMagCom() Find serial has ready opened, close it now!");
    CloseMagCom();
  }
  WriteLog('D', "[OpenMagCom]iCom=%d", port);
  if (port < 0 || port > kHighestPort) return -1;
  if (serial.Open(port, baud) != 1) {
    m_hCom = -1;
    return -2;
  }
  m_hCom = 0;
  if (Sel_Module(0) != 0) return -3;
  Sel_Module(4);
  return 0;
}

int CloseMagCom() {
  if (serial.SendCom(kLeaveModule, sizeof kLeaveModule) != 1) return -1;
  if (m_hCom != -1) {
    serial.Close();
    m_hCom = -1;
  }
  WriteLog('I', "[CloseMagCom]Close Serial");
  return 0;
}

int ReadMagCard(int mode, int timeout, std::string& track1, std::string& track2,
                std::string& track3) {
  switch (mode) {
    case 2: send(kReadTrack2); break;
    case 3: send(kReadTrack3); break;
    case 23:
      send(kPrepareTwoTracks);
      send(stripe::kReadTracks23);
      break;
    case 123:
      WriteLog('D', "Timeout=%d sec", timeout);
      send(kReadTracks123);
      break;
    default: return 0;
  }

  Answer<kReadAnswerSize> answer;
  const int first = serial.MagRecvCom(answer.bytes.data(), 1, stripe::timeout_ms(timeout));
  if (mode == 123) WriteLog('D', "[ReadMagCard]Ret=%d", first);
  if (cancelFlg) {
    if (mode == 123) WriteLog('D', "[ReadMagCard]cancelFlg=true");
    cancelFlg = false;
    return kCancelled;
  }
  if (first <= 0) {
    send(kReset);
    return -3;
  }
  answer.size = 1;
  if (answer.bytes[0] != kEsc) return -4;

  Answer<kEchoSize> echo;
  switch (mode) {
    case 2:
    case 3:
      if (collect(answer, kShortGapMs, stripe::kSuccess, stripe::kFailure, true) == Collected::kCancelled) return kCancelled;
      break;
    case 23:
      if (collect(answer, kShortGapMs, kFs, kFs, true) == Collected::kCancelled) return kCancelled;
      send(stripe::kVerdictRequest);
      if (collect(echo, kShortGapMs, stripe::kSuccess, stripe::kFailure, true) == Collected::kCancelled) return kCancelled;
      break;
    default:
      if (collect(answer, kThreeTrackReadGapMs, stripe::kSuccess, stripe::kFailure, true) == Collected::kCancelled) {
        return kCancelled;
      }
      break;
  }

  const std::string shown = answer.masked();
  switch (mode) {
    case 2: WriteLog('D', "read track2,Respbuf=%s", shown.c_str()); break;
    case 3: WriteLog('D', "read track3,Respbuf=%s", shown.c_str()); break;
    case 23:
      WriteLog('D', "read track2and3,Respbuf=%s", shown.c_str());
      WriteLog('D', "[ReadMagCard]Resp=%s", shown.c_str());
      WriteLog('D', "[ReadMagCard]BufEcho=%s", echo.masked().c_str());
      break;
    default: WriteLog('D', "read track1and2and3,Respbuf=%s", shown.c_str()); break;
  }

  if ((mode == 2 || mode == 3) && answer.last() == stripe::kFailure) return -1;

  StripeTracks tracks = parse_stripe_tracks(mode, answer.bytes.data(), answer.size);
  track1 = std::move(tracks.t1);
  track2 = std::move(tracks.t2);
  track3 = std::move(tracks.t3);
  return 0;
}

int WriteMagCard(int mode, int timeout, std::string_view track1, std::string_view track2,
                 std::string_view track3) {
  if (mode != 2 && mode != 3 && mode != 23 && mode != 123) return 0;
  if (mode == 123) WriteLog('D', "[WriteMagCard]CmdHeadLen:%d", 0);

  std::vector<unsigned char> command(std::begin(stripe::kWriteStart), std::end(stripe::kWriteStart));
  auto append = [&command](std::string_view text) { command.insert(command.end(), text.begin(), text.end()); };
  if (mode == 2 || mode == 23 || mode == 123) append(track2);
  if (mode == 3 || mode == 23 || mode == 123) {
    command.push_back(stripe::kTrack3Start);
    append(track3);
  }
  if (mode == 123) {
    command.push_back(stripe::kTrack1Start);
    append(track1);
  }
  command.insert(command.end(), std::begin(kWriteEnd), std::end(kWriteEnd));

  if (mode == 123) {
    WriteLog('D', "[WriteMagCard]len:%d", static_cast<int>(command.size()));
    const std::string masked =
        mask::stripe_bytes(std::string_view(reinterpret_cast<const char*>(command.data()), command.size()));
    WriteLogHex('D', "[WriteMagCard]buf_cmd:", reinterpret_cast<const unsigned char*>(masked.data()),
                static_cast<int>(masked.size()));
  }
  serial.SendCom(command.data(), static_cast<int>(command.size()));

  if (mode == 2 || mode == 3) {
    Answer<kWriteAnswerSize> answer;
    const int count = mode == 2 ? 3 : 4;
    const int r = serial.MagRecvCom(answer.bytes.data(), count, stripe::timeout_ms(timeout));
    if (r < 0) return kCancelled;
    answer.size = static_cast<std::size_t>(count);  // shown as far as it arrived
    WriteLog('D', mode == 2 ? "write track2,recvbuf=%s" : "write track3,recvbuf=%s",
             answer.masked().c_str());
    if (r != count) {
      send(kReset);
      return -3;
    }
    return answer.last() == stripe::kFailure ? -1 : 0;
  }

  Answer<kWriteAnswerSize> answer;
  const int first = serial.MagRecvCom(answer.bytes.data(), 1, stripe::timeout_ms(timeout));
  if (first < 0) return kCancelled;
  if (first == 0) {
    send(kReset);
    return -3;
  }
  answer.size = 1;
  if (answer.bytes[0] != kEsc) return -4;
  const int gap = mode == 23 ? kShortGapMs : kThreeTrackWriteGapMs;
  if (collect(answer, gap, stripe::kSuccess, stripe::kFailure, false) == Collected::kCancelled) return kCancelled;
  WriteLog('D', mode == 23 ? "write track2and3,recvbuf=%s" : "write track1and2and3,recvbuf=%s",
           answer.masked().c_str());
  if (answer.last() != stripe::kFailure) return 0;

  const unsigned char reason = answer.size >= 3 ? answer.bytes[answer.size - 3] : 0;
  switch (reason) {
    case stripe::kSeveralFailed: return -1;
    case stripe::kTrack3Failed: return mode == 23 ? -2 : -3;
    case stripe::kTrack1Failed: return mode == 23 ? -3 : -4;
    default: return mode == 23 ? -3 : -2;
  }
}

}  // namespace orva::control
