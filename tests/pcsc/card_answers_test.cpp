// The pure parts of the driver: DEVICENAME, the ATRs built from the reader's
// answers, and a response handed to a caller's buffer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/hex.h"
#include "pcsc/card_answers.h"
#include "pcsc/device_name.h"

namespace orva::pcsc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Literals of the tests: hex bytes, spaces between them allowed.
Bytes h(std::string_view text) { return hex::bytes(text); }

std::string atr_hex(const Atr& atr) { return hex::to_hex(atr.view()); }

struct AtrCase {
  const char* what;
  const char* activation;  // ATQA UID n ATS tail
  const char* atr;         // "" when the answer makes no ATR
};

class ContactlessAtr : public ::testing::TestWithParam<AtrCase> {};

TEST_P(ContactlessAtr, BuiltFromTheActivationAnswer) {
  Atr atr;
  const bool ok = contactless_atr(h(GetParam().activation), atr);
  EXPECT_EQ(ok, std::string(GetParam().atr) != "");
  EXPECT_EQ(atr_hex(atr), GetParam().atr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactlessAtr,
    ::testing::Values(
        // TA, TB, TC present; one historical byte 80.
        AtrCase{"ats_with_interface_bytes", "0004 A1B2C3D4 06 0675778102 80 9000", "3B8180018080"},
        // T0 = 78: TA TB TC, FSCI 8; historical bytes 80 73 C8 21 10 (a typical bank card).
        AtrCase{"five_historical", "0004 01020304 0A 0A78808102 8073C82110 9000", "3B8580018073C821100E"},
        // T0 without interface bytes: everything after T0 is historical.
        AtrCase{"no_interface_bytes", "0004 01020304 04 04 05 4142 9000", "3B828001414200"},
        // TL alone: no T0, no historical bytes.
        AtrCase{"tl_only", "0004 01020304 01 01 9000", "3B80800101"},
        AtrCase{"no_ats", "0004 01020304 00 9000", "3B80800101"},
        // Historical bytes beyond 15 are cut to 15 (T0 carries their count in 4 bits).
        AtrCase{"sixteen_historical", "0004 01020304 12 1200 000102030405060708090A0B0C0D0E0F 9000",
                "3B8F8001000102030405060708090A0B0C0D0E01"},
        // Malformed: the count runs past the answer, TL past the ATS, T0's
        // interface bytes past TL, an answer too short to hold the count.
        AtrCase{"count_past_answer", "0004 01020304 09 067577810280", ""},
        AtrCase{"tl_past_ats", "0004 01020304 03 087577 9000", ""},
        AtrCase{"interface_bytes_past_tl", "0004 01020304 03 037577 9000", ""},
        AtrCase{"tl_zero", "0004 01020304 02 0000 9000", ""},
        AtrCase{"too_short", "0004 01020304", ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ContactAtr, TheReadersTwoBytesAreNotPartOfTheAtr) {
  Atr atr;
  ASSERT_TRUE(contact_atr(h("3B 02 14 50 90 00"), atr));
  EXPECT_EQ(atr_hex(atr), "3B021450");
  // 33 bytes of ATR fit, 34 do not; nothing but the reader's bytes is no ATR.
  EXPECT_TRUE(contact_atr(Bytes(35, 0x3B), atr));
  EXPECT_EQ(atr.length, 33u);
  EXPECT_FALSE(contact_atr(Bytes(36, 0x3B), atr));
  EXPECT_EQ(atr.length, 0u);
  EXPECT_FALSE(contact_atr(h("9000"), atr));
}

TEST(CopyResponse, NeedsTheStatusWordAndRoomForAll) {
  std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  std::size_t copied = 99;
  EXPECT_EQ(copy_response(h("6A"), out, sizeof out, &copied), CopyResult::kNoStatusWord);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(copy_response(h("0102039000"), out, sizeof out, &copied), CopyResult::kBufferTooSmall);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(copy_response(h("01029000"), out, sizeof out, &copied), CopyResult::kOk);
  EXPECT_EQ(copied, 4u);
  EXPECT_EQ(hex::to_hex(std::span(out, 4)), "01029000");
}

struct NameCase {
  const char* text;
  bool ok;
  const char* path;
  int baud;
};

TEST(DeviceName, SerialPathAndRate) {
  const NameCase cases[] = {
      {"/dev/ttyUSB0", true, "/dev/ttyUSB0", 9600},
      {"/dev/ttyUSB0:115200", true, "/dev/ttyUSB0", 115200},
      // by-path names hold colons; a last part that is not a number stays in the path.
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", true,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 9600},
      {"/dev/ttyS0:", false, "", 0},
      {"/dev/ttyS0:0", false, "", 0},
      {"/dev/ttyS0:99999999", false, "", 0},
      {"ttyS0", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto name = parse_device_name(c.text, &error);
    ASSERT_EQ(name.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(name->kind, DeviceName::Kind::kSerial);
    EXPECT_EQ(name->path, c.path);
    EXPECT_EQ(name->baud, c.baud);
  }
}

TEST(DeviceName, UsbIdentifiersWithOrWithoutTheHotplugTail) {
  for (const char* text : {"usb:0471/0124", "usb:0471/0124:libudev:0:/dev/bus/usb/001/004"}) {
    std::string error;
    const auto name = parse_device_name(text, &error);
    ASSERT_TRUE(name) << text << ": " << error;
    EXPECT_EQ(name->kind, DeviceName::Kind::kHid);
    EXPECT_EQ(name->vendor, 0x0471);
    EXPECT_EQ(name->product, 0x0124);
  }
  for (const char* text : {"usb:0471", "usb:0471/12", "usb:0471/0124x", "usb:zz71/0124"}) {
    std::string error;
    EXPECT_FALSE(parse_device_name(text, &error)) << text;
  }
}

}  // namespace
}  // namespace orva::pcsc
