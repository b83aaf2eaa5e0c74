// The HID device object against the simulated HID device: output reports cut
// from byte strings, answers gathered from input reports until an 80 ms gap,
// time-outs, overlong answers and stale reports.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/host/environment.h"

#include "tests/support/when_ready.h"
#include "tests/wqkt/wqkt_fixture.h"
#include "wqkt/hid_transport.h"

namespace {

using orva::test::Bytes;
using orva::test::elapsed_ms;
using orva::wqkt::HidTransport;

// Bytes that start no command of the reader's modules, so the simulated
// device stays silent.
Bytes filler(std::size_t n, std::uint8_t first = 0x80) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i % 0x60);
  return b;
}

class HidTransportTest : public orva::test::WqktFixture {
 protected:
  void SetUp() override {
    WqktFixture::SetUp();
    ASSERT_TRUE(hid_dev_.open(orva::wqkt::kVendor, orva::wqkt::kProductModule2)) << hid_dev_.last_error();
    forget();
  }
  void TearDown() override {
    hid_dev_.close();
    WqktFixture::TearDown();
  }
  HidTransport hid_dev_;
};

struct CutCase {
  std::size_t count;
  std::size_t reports;
};

TEST_F(HidTransportTest, StringsTravelAsCountDiv64PlusOneZeroPaddedReports) {
  for (const CutCase c : {CutCase{40, 1}, CutCase{63, 1}, CutCase{64, 2}, CutCase{100, 2}, CutCase{128, 3},
                          CutCase{255, 4}}) {
    SCOPED_TRACE(c.count);
    forget();
    const Bytes data = filler(c.count);
    ASSERT_EQ(hid_dev_.send(data), 0);
    const auto reports = wait_output_reports(c.reports);
    ASSERT_EQ(reports.size(), c.reports);
    for (std::size_t r = 0; r < c.reports; ++r) {
      const std::size_t at = r * 64;
      const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(std::min(at, data.size())),
                       data.begin() + static_cast<std::ptrdiff_t>(std::min(at + 64, data.size())));
      EXPECT_EQ(reports[r], report(part)) << "report " << r;
    }
  }
}

TEST_F(HidTransportTest, FortyBytesAreOneReportOfIdentifierDataAndTwentyFourZeros) {
  const Bytes data = filler(40);
  ASSERT_EQ(hid_dev_.send(data), 0);
  Bytes expected{0x00};
  expected.insert(expected.end(), data.begin(), data.end());
  expected.resize(65, 0x00);
  EXPECT_EQ(wait_output_reports(1), std::vector<Bytes>{expected});
}

TEST_F(HidTransportTest, StringLongerThan255BytesIsRefusedUnsent) {
  EXPECT_EQ(hid_dev_.send(filler(256)), -1);
  EXPECT_TRUE(wait_output_reports(1).empty());
}

TEST_F(HidTransportTest, TwoReportsThenSilenceGather128BytesAbout80MsAfterTheLast) {
  const Bytes answer = filler(100, 0x30);
  hid().send_later(0, answer);
  Bytes out(1024, 0xEE);
  std::size_t length = 0;
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = hid_dev_.receive(out, 1000, &length); });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(length, 128u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), answer);
  EXPECT_EQ(Bytes(out.begin() + 100, out.begin() + 128), Bytes(28, 0x00));  // the last report's padding
  EXPECT_EQ(out[128], 0xEE);                                                // nothing beyond
  EXPECT_GE(ms, 80);
  EXPECT_LT(ms, 250);
}

TEST_F(HidTransportTest, ReportWithinTheGapJoinsTheAnswerAndOneAfterItStartsTheNext) {
  hid().send_later(0, filler(64, 0x30));
  hid().send_later(40, filler(10, 0x40));
  hid().send_later(250, filler(5, 0x50));
  Bytes out(1024);
  std::size_t length = 0;
  ASSERT_EQ(hid_dev_.receive(out, 1000, &length), 0);
  EXPECT_EQ(length, 128u);
  EXPECT_EQ(out[64], 0x40);
  ASSERT_EQ(hid_dev_.receive(out, 1000, &length), 0);
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(out[0], 0x50);
}

TEST_F(HidTransportTest, NoFirstReportWithinTheTimeOutGivesMinus5) {
  Bytes out(1024);
  std::size_t length = 99;
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = hid_dev_.receive(out, 300, &length); });
  EXPECT_EQ(rc, -5);
  EXPECT_EQ(length, 0u);
  EXPECT_GE(ms, 290);
  EXPECT_LT(ms, 600);
}

TEST_F(HidTransportTest, AnswerBeyondFourReportsKeepsTheFirstFourAndDropsTheRest) {
  Bytes answer(6 * 64);
  std::iota(answer.begin(), answer.end(), std::uint8_t{1});
  hid().send_later(0, answer);
  Bytes out(1024, 0xEE);
  std::size_t length = 0;
  ASSERT_EQ(hid_dev_.receive(out, 1000, &length), 0);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 256), Bytes(answer.begin(), answer.begin() + 256));
  EXPECT_EQ(out[256], 0xEE);
  // The dropped reports were read to the end of the answer: none is left.
  EXPECT_EQ(hid_dev_.receive(out, 150, &length), -5);
}

TEST_F(HidTransportTest, ReportLeftFromAnEarlierAnswerIsDroppedBeforeTheNextSend) {
  const std::size_t sent_before = hid().input_reports().size();
  hid().send_later(0, filler(8, 0x30));
  // The late report arrives while nobody reads.
  ASSERT_TRUE(orva::test::wait_until([&] { return hid().input_reports().size() > sent_before; }));
  Bytes out(1024);
  std::size_t length = 0;
  ASSERT_EQ(hid_dev_.send(filler(4)), 0);
  EXPECT_EQ(hid_dev_.receive(out, 200, &length), -5);
}

TEST_F(HidTransportTest, WithoutADeviceSendAndReceiveFailAtOnce) {
  HidTransport closed;
  Bytes out(1024);
  std::size_t length = 7;
  const auto ms = elapsed_ms([&] {
    EXPECT_EQ(closed.send(filler(10)), -1);
    EXPECT_EQ(closed.receive(out, 5000, &length), -1);
  });
  EXPECT_EQ(length, 0u);
  EXPECT_LT(ms, 50);
}

TEST_F(HidTransportTest, OpenTakesTheIdentityAndCloseEmptiesTheTexts) {
  EXPECT_STREQ(hid_dev_.product_text().data(), "ORVA T10 HID Reader 0124");
  EXPECT_STREQ(hid_dev_.manufacturer_text().data(), "ORVA Simulated Devices");
  EXPECT_EQ(hid_dev_.identity().input_report_length, 65u);
  hid_dev_.close();
  EXPECT_FALSE(hid_dev_.is_open());
  EXPECT_EQ(hid_dev_.product_text()[0], '\0');
  EXPECT_EQ(hid_dev_.manufacturer_text()[0], '\0');
}

TEST_F(HidTransportTest, ProductTheDeviceDoesNotServeIsNotFound) {
  HidTransport other;
  orva::platform::set_environment("ORVA_HID_0471_0999", socket_path());
  EXPECT_FALSE(other.open(orva::wqkt::kVendor, 0x0999));
  EXPECT_FALSE(other.is_open());
  EXPECT_FALSE(other.last_error().empty());
}

}  // namespace
