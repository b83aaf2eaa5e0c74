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

struct AnswerCase {
  const char* name;
  const char* received;  // the bytes a transport gathered
  AnswerError error;
  std::uint16_t status;  // expected when error == kNone
  const char* data;
};

class AnswerDecode : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerDecode, WholeAnswer) {
  const auto& c = GetParam();
  Answer answer;
  EXPECT_EQ(decode_answer(bytes(c.received), answer), c.error);
  if (c.error == AnswerError::kNone) {
    EXPECT_EQ(answer.status(), c.status);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.data().begin(), answer.data().end()), bytes(c.data));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerDecode,
    ::testing::Values(
        AnswerCase{"StatusOnly", "02 30 30 30 32 30 30 30 30 30 30 03", AnswerError::kNone, 0, ""},
        AnswerCase{"StatusFirstByteHigh", "02 30 30 30 34 36 3D 30 30 39 30 30 30 3F 3D 03",
                   AnswerError::kNone, 0x6D00, "90 00"},
        AnswerCase{"BytesAfterEtxIgnored", "02 30 30 30 32 30 30 30 30 30 30 03 FF FF",
                   AnswerError::kNone, 0, ""},
        AnswerCase{"ShorterThanHeader", "02 30 30 30", AnswerError::kBadHeader, 0, ""},
        AnswerCase{"NoStx", "06 30 30 30 32 30 30 30 30 30 30 03", AnswerError::kBadHeader, 0, ""},
        AnswerCase{"OneByteHasNoStatus", "02 30 30 30 31 30 30 30 30 03", AnswerError::kBadHeader, 0,
                   ""},
        AnswerCase{"MoreThanTheBuffer", "02 30 31 3F 3D", AnswerError::kBadHeader, 0, ""},
        AnswerCase{"CutOff", "02 30 30 30 32 30 30 30 30 30 30", AnswerError::kCutOff, 0, ""},
        AnswerCase{"WrongCheckByte", "02 30 30 30 32 30 30 30 30 30 31 03", AnswerError::kBadCheck, 0,
                   ""},
        AnswerCase{"WrongEtx", "02 30 30 30 32 30 30 30 30 30 30 04", AnswerError::kBadEtx, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerDecode, LongestAnswerInTwoSteps) {
  const auto wire = framed(std::vector<std::uint8_t>(kMaxPayload, 0x5A));
  const std::size_t len = answer_length(std::span(wire).first<kHeaderSize>());
  ASSERT_EQ(len, kMaxPayload);
  Answer answer;
  ASSERT_EQ(decode_answer_body(std::span(wire).subspan(kHeaderSize, body_size(len)), answer),
            AnswerError::kNone);
  EXPECT_EQ(answer.status(), 0x5A5A);
  EXPECT_EQ(answer.data().size(), kMaxAnswerData);
  // A body whose size no answer can have is refused, not trusted.
  EXPECT_EQ(decode_answer_body(std::span(wire).subspan(kHeaderSize, 4), answer),
            AnswerError::kBadHeader);
}

}  // namespace
}  // namespace orva::frame
