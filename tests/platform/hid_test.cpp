// The HID platform pieces that need no device: report lengths from a report
// descriptor, the texts of the simulated device's socket protocol, device
// strings, the order an enumeration asks interfaces in, a closed device.
#include <gtest/gtest.h>

#include "common/hex.h"
#include "platform/hid_backend.h"
#include "platform/linux/hid_socket_protocol.h"

namespace {

using orva::platform::HidIdentity;
using orva::platform::detail::report_lengths_from_descriptor;
namespace proto = orva::platform::hid_socket;

TEST(HidDescriptor, ReportLengthsCountTheLargestReportAndItsIdentifier) {
  // Vendor page, 64-byte input and 64-byte output reports, no report IDs.
  const auto vendor64 = orva::hex::bytes(
      "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 40 09 01 81 02 95 40 09 01 91 02 C0");
  HidIdentity id;
  id.input_report_length = 0;
  id.output_report_length = 0;
  report_lengths_from_descriptor(vendor64, id);
  EXPECT_EQ(id.input_report_length, 65u);
  EXPECT_EQ(id.output_report_length, 65u);

  // Two numbered input reports of 8 and 32 bytes; a 2-byte output report of
  // 12 bits rounded up; a 2-byte count field.
  const auto numbered = orva::hex::bytes(
      "06 00 FF 09 01 A1 01 85 01 75 08 95 08 81 02 85 02 96 20 00 81 02 85 03 75 04 95 03 91 02 C0");
  report_lengths_from_descriptor(numbered, id);
  EXPECT_EQ(id.input_report_length, 33u);
  EXPECT_EQ(id.output_report_length, 3u);

  // A descriptor without output reports, or cut short, leaves them alone.
  HidIdentity other;
  report_lengths_from_descriptor(orva::hex::bytes("75 08 95 10 81 02 91"), other);
  EXPECT_EQ(other.input_report_length, 17u);
  EXPECT_EQ(other.output_report_length, 65u);
}

TEST(HidSocketProtocol, OpenRequestAndIdentityRoundTrip) {
  EXPECT_EQ(proto::open_request(0x0471, 0x0124), "ORVA-HID/1 OPEN 0471:0124");
  const auto request = proto::parse_open_request("ORVA-HID/1 OPEN 0471:0124");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->vendor, 0x0471);
  EXPECT_EQ(request->product, 0x0124);
  for (const char* not_open : {"ORVA-HID/1 OPEN 0471-0124", "ORVA-HID/1 OPEN 471:0124", "\x00\x02\x30",
                               "ORVA-HID/1 OPEN 0471:0124x"}) {
    EXPECT_FALSE(proto::parse_open_request(not_open)) << not_open;
  }

  HidIdentity id;
  id.vendor = 0x0471;
  id.product = 0x0123;
  id.manufacturer = "Maker";
  id.product_name = "读卡器 0123";
  id.input_report_length = 33;
  const std::string text = proto::identity_text(id);
  EXPECT_EQ(text,
            "ORVA-HID/1 DEVICE\nvendor_id=0471\nproduct_id=0123\nmanufacturer=Maker\nproduct=读卡器 0123\n"
            "input_report_length=33\noutput_report_length=65\n");
  HidIdentity back;
  ASSERT_TRUE(proto::parse_identity(text, back));
  EXPECT_EQ(back.product_name, id.product_name);
  EXPECT_EQ(back.input_report_length, 33u);

  EXPECT_FALSE(proto::parse_identity(proto::refusal_text(), back));
  EXPECT_FALSE(proto::parse_identity("ORVA-HID/1 DEVICE\nproduct_id=0123\n", back));  // no vendor
  EXPECT_FALSE(proto::parse_identity("ORVA-HID/1 DEVICE\nvendor_id=0471\nproduct_id=0123\ninput_report_length=1\n", back));
  EXPECT_FALSE(proto::parse_identity("ORVA-HID/1 DEVICE\nvendor_id=0471\nproduct_id=0123\ninput_report_length=99999\n", back));
}

namespace hid_front_end {

using orva::platform::HidDevice;
using orva::platform::detail::identify_if_matching;
using orva::platform::detail::utf8_of;

TEST(HidDeviceStrings, Utf8OfDeviceTexts) {
  EXPECT_EQ(utf8_of(nullptr), "");
  EXPECT_EQ(utf8_of(L"Maker"), "Maker");
  // U+8BFB U+5361 (three bytes each), then a character beyond the BMP given
  // as a UTF-16 surrogate pair, as Windows reports it.
  const wchar_t text[] = {0x8BFB, 0x5361, 0xD83D, 0xDE00, 0};
  EXPECT_EQ(utf8_of(text), "\xE8\xAF\xBB\xE5\x8D\xA1\xF0\x9F\x98\x80");
  // A buffer the device filled to its end has no NUL: max bounds the read.
  const wchar_t unterminated[] = {L'A', L'B', L'C'};
  EXPECT_EQ(utf8_of(unterminated, 2), "AB");
}

// An enumerated interface that counts what it is asked.
struct FakeProbe {
  bool answers = true;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  int described = 0;
  bool attributes(std::uint16_t& v, std::uint16_t& p) {
    if (!answers) return false;
    v = vendor;
    p = product;
    return true;
  }
  void describe(HidIdentity& id) {
    ++described;
    id.product_name = "described";
  }
};

TEST(HidEnumeration, StringsAreAskedOnlyOfTheInterfaceThatMatches) {
  struct Case {
    const char* name;
    bool answers;
    std::uint16_t device_vendor, device_product;
    std::uint16_t wanted_vendor, wanted_product;
    bool match;
  };
  const Case cases[] = {
      {"the reader", true, 0x0471, 0x0124, 0x0471, 0x0124, true},
      {"another product of the vendor", true, 0x0471, 0x0123, 0x0471, 0x0124, false},
      {"a keyboard", true, 0x046D, 0xC31C, 0x0471, 0x0124, false},
      {"not a HID device that answers", false, 0x0471, 0x0124, 0x0471, 0x0124, false},
      {"any device listed", true, 0x046D, 0xC31C, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProbe probe{c.answers, c.device_vendor, c.device_product};
    HidIdentity id;
    EXPECT_EQ(identify_if_matching(probe, c.wanted_vendor, c.wanted_product, id), c.match);
    EXPECT_EQ(probe.described, c.match ? 1 : 0);
    if (c.match) {
      EXPECT_EQ(id.vendor, c.device_vendor);
      EXPECT_EQ(id.product_name, "described");
    }
  }
}

TEST(HidDeviceClosed, EveryCallFailsAndSaysWhy) {
  HidDevice device;
  std::uint8_t buffer[8] = {};
  EXPECT_FALSE(device.is_open());
  EXPECT_FALSE(device.write_report(buffer));
  EXPECT_EQ(device.last_error(), "the device is not open");
  EXPECT_EQ(device.read_report(buffer, 0).end, HidDevice::ReadResult::End::kError);
  device.discard_input();
}

}  // namespace hid_front_end
}  // namespace
