#include "common/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/hex.h"

namespace orva::frame {
namespace {

using hex::bytes;

std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out(kBufferSize);
  out.resize(encode(payload, out));
  return out;
}

TEST(FrameEncode, PowerOffCommandTravelsAsFourteenBytes) {
  EXPECT_EQ(framed(bytes("32 23 00")), bytes("02 30 30 30 33 33 32 32 33 30 30 31 31 03"));
}

TEST(FrameEncode, HighNibblesUseColonToQuestionMark) {
  // 0xAB goes as ':' ';'; length 1, check byte AB.
  EXPECT_EQ(framed(bytes("AB")), bytes("02 30 30 30 31 3A 3B 3A 3B 03"));
}

TEST(FrameEncode, EmptyPayloadIsEightBytes) {
  EXPECT_EQ(framed({}), bytes("02 30 30 30 30 30 30 03"));
}

TEST(FrameEncode, LengthIsBigEndianAndSizesFollowTheBuffer) {
  std::vector<std::uint8_t> payload(kMaxPayload, 0x11);
  const auto out = framed(payload);
  ASSERT_EQ(out.size(), kBufferSize);
  // 508 = 0x01FC
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 1, out.begin() + 5), bytes("30 31 3F 3C"));

  std::vector<std::uint8_t> too_long(kMaxPayload + 1, 0x11);
  std::vector<std::uint8_t> big(4096, 0xEE);
  EXPECT_EQ(encode(too_long, big), 0u);
  EXPECT_EQ(big[0], 0xEE) << "nothing may be written for a refused payload";
}

TEST(FrameEncode, RefusesAnOutputBufferTooSmall) {
  std::vector<std::uint8_t> out(13, 0xEE);  // 32 23 00 needs 14
  EXPECT_EQ(encode(bytes("32 23 00"), out), 0u);
  EXPECT_EQ(out[0], 0xEE);
}

struct DecodeCase {
  const char* name;
  const char* wire;       // whole frame
  BodyError error;
  const char* payload;    // expected when error == kNone
};

class FrameDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FrameDecode, Body) {
  const auto& c = GetParam();
  const auto wire = bytes(c.wire);
  const std::size_t len = decode_length(std::span(wire).subspan<1, 4>());
  ASSERT_EQ(wire.size(), frame_size(len));
  std::vector<std::uint8_t> payload(len);
  EXPECT_EQ(decode_body(std::span(wire).subspan(kHeaderSize), payload), c.error);
  if (c.error == BodyError::kNone) {
    EXPECT_EQ(payload, bytes(c.payload));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDecode,
    ::testing::Values(
        DecodeCase{"StatusOnlyAnswer", "02 30 30 30 32 30 30 30 30 30 30 03", BodyError::kNone, "00 00"},
        DecodeCase{"AnswerWithData", "02 30 30 30 34 30 30 30 30 39 30 30 30 39 30 03",
                   BodyError::kNone, "00 00 90 00"},
        // Only the low nibble of each character counts.
        DecodeCase{"LowNibblesOnly", "02 30 30 30 32 40 40 70 70 30 30 03", BodyError::kNone,
                   "00 00"},
        DecodeCase{"WrongCheckByte", "02 30 30 30 32 30 30 30 30 30 31 03", BodyError::kBadCheck, ""},
        DecodeCase{"WrongEtx", "02 30 30 30 32 30 30 30 30 30 30 04", BodyError::kBadEtx, ""},
        DecodeCase{"CheckIsJudgedBeforeEtx", "02 30 30 30 32 30 30 30 30 30 31 04",
                   BodyError::kBadCheck, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameRoundTrip, EveryByteValueSurvives) {
  std::vector<std::uint8_t> payload(256);
  for (int i = 0; i < 256; ++i) payload[i] = static_cast<std::uint8_t>(i);
  const auto wire = framed(payload);
  for (std::size_t i = 1; i + 1 < wire.size(); ++i) {
    ASSERT_GE(wire[i], 0x30);
    ASSERT_LE(wire[i], 0x3F);
  }
  std::vector<std::uint8_t> back(256);
  ASSERT_EQ(decode_body(std::span(wire).subspan(kHeaderSize), back), BodyError::kNone);
  EXPECT_EQ(back, payload);
}

}  // namespace
}  // namespace orva::frame
