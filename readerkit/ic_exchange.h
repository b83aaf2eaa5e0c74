#pragma once
// One IC command: a command payload in a reader frame out, one answer frame
// back, checked and unpacked. No retries, no cancel, nothing logged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/frame.h"
#include "readerkit/library_state.h"

namespace orva::readerkit {

// Fixed time-out for the rest of an answer once its header has arrived.
inline constexpr int kAnswerRestTimeoutMs = 1000;
// Answer data after the two status bytes: at most 506 bytes.
inline constexpr std::size_t kMaxAnswerData = frame::kMaxAnswerData;

struct IcReply {
  std::uint16_t status = 0;  // reader status, 0 = the command succeeded
  std::size_t length = 0;    // bytes of data
  std::array<std::uint8_t, kMaxAnswerData> data{};
};

// Results of the exchange:
//   0  an answer frame arrived and checked out (its status is in reply)
//  -1  the port is not open, or the payload (with the bank-1 prefix) does not
//      fit one frame buffer; nothing was sent then
//  -2  the answer's first five bytes did not arrive within timeout_ms
//  -3  the answer did not start with STX, or announced fewer than 2 or more
//      than 508 payload bytes (nothing of it is copied)
//  -4  the rest of the answer did not arrive within rest_timeout_ms
//  -5  check byte mismatch
//  -6  the answer did not end with ETX
int ic_exchange(LibraryState& state, std::span<const std::uint8_t> payload, int timeout_ms,
                IcReply& reply, int rest_timeout_ms = kAnswerRestTimeoutMs);

// The exchange's result for a decoder verdict: 0, or -3 (bad header), -4
// (cut off), -5 (check byte), -6 (ETX). The HID channel shares these codes.
int answer_result(frame::AnswerError error);

}  // namespace orva::readerkit
