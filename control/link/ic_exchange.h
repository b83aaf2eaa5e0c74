#pragma once
// The control's one exchange routine for IC commands: a command payload in a
// reader frame out over `serial`, one answer frame back, checked and unpacked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/frame.h"

namespace orva::control {

// Answer data after the two status bytes: at most 506 bytes.
inline constexpr std::size_t kMaxAnswerData = frame::kMaxAnswerData;
using IcAnswerBuffer = std::array<std::uint8_t, kMaxAnswerData>;

// Sends the payload and waits for the answer; every receive step (the hunt
// for STX, byte by byte; the four length characters; the rest of the frame)
// gets the full timeout_ms (<= 0: no limit). After the send it pauses 80 ms.
// Bytes other than STX in front of the answer are skipped.
//
//   0  answer verified: status = its first two payload bytes (first byte
//      high), answer/answer_len = the payload after them
//  -1  not sent: the link is not open, or the payload exceeds 508 bytes
//  -2  no STX or not the four length characters in time (time-out or cancel)
//  -3  the announced payload length is below 2 or above 508; nothing more of
//      the frame is read
//  -4  the rest of the frame did not arrive in time (time-out or cancel)
//  -5  the check byte does not match the payload
//  -6  the byte after the check byte is not ETX
// A status other than 0 is still result 0: the caller judges it. On a
// result other than 0, answer, answer_len and status are left unchanged.
int ICCombo_Commdu(std::span<const std::uint8_t> payload, int timeout_ms, IcAnswerBuffer& answer,
                   int& answer_len, int& status);

}  // namespace orva::control
