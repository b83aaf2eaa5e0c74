// The IC module exports over a real PTY against the simulated reader and
// its cards: payloads on the wire, answers, results and time-outs.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>

#include "readerkit/ic_commands.h"
#include "tests/readerkit/card_fixture.h"

namespace {

using orva::hex::bytes;
using orva::test::Bytes;
using orva::test::elapsed_ms;

class IcExports : public orva::test::CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    load("pboc_debit.json");
  }
};

struct Command {
  const char* name;
  std::function<int()> call;
  const char* payload;
  int result;
};

TEST_F(IcExports, StatusCommandsOnTheWire) {
  const Command cases[] = {
      {"baud code", [] { return Change_ICBaudrate(3); }, "30 01 00 03", 0},
      {"baud code low byte", [] { return Change_ICBaudrate(0x1205); }, "30 01 00 05", 0},
      {"beep", [] { return Control_Beep(3, 100); }, "31 13 03 02 64", 0},
      {"LED off for any state but 1", [] { return Control_LED(5, 2); }, "31 14 00", 0},
      {"LED on", [] { return Control_LED(0, 1); }, "31 14 40", 0},
      {"state of an unknown slot type", [] { return ContactCard_CheckState(7); }, "32 21 00", 0},
      {"slot type 6 is not contactless here", [] { return ContactCard_CheckState(6); }, "32 21 00", 0},
      {"state of an empty slot", [] { return ContactCard_CheckState(1); }, "32 21 01", -9},
      {"power off slot type 2", [] { return ContactCard_PowerOff(2); }, "32 23 10", 0},
      {"power off slot type 5", [] { return ContactCard_PowerOff(5); }, "32 23 13", 0},
      {"halt", [] { return ContactlessCard_Halt(2); }, "32 25 00 02", 0},
      {"halt parameter high byte first", [] { return ContactlessCard_Halt(0x1234); }, "32 25 12 34", 0},
      {"halt with an empty field", [] { return ContactlessCard_Halt(2); }, "32 25 00 02", -9},
  };
  for (const auto& c : cases) {
    forget();
    if (std::strcmp(c.name, "halt with an empty field") == 0) {
      reader_->with_lock([](auto& r) { r.remove(orva::sim::kFieldSlot); });
    }
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(wire(), std::vector<std::string>{c.payload}) << c.name;
  }
  reader_->with_lock([](orva::sim::CardReader& r) {
    EXPECT_EQ(r.events().baud_codes, (Bytes{0x03, 0x05}));
    ASSERT_EQ(r.events().beeps.size(), 1u);
    EXPECT_EQ(r.events().beeps[0], (std::array<std::uint8_t, 2>{3, 100}));
    EXPECT_EQ(r.events().leds, (Bytes{0x00, 0x40}));
  });
}

TEST_F(IcExports, CommandTravelsInAReaderFrame) {
  EXPECT_EQ(Change_ICBaudrate(3), 0);
  EXPECT_EQ(sent_to_reader(16), bytes("02 30 30 30 34 33 30 30 31 30 30 30 33 33 32 03"));
  EXPECT_EQ(sent_by_reader(), bytes("02 30 30 30 32 30 30 30 30 30 30 03"));
}

TEST_F(IcExports, PowerOnReturnsTheAnswerToResetAndTheModuleBytes) {
  unsigned char out[600];
  std::memset(out, 0xEE, sizeof out);
  const Bytes atr = bytes("3B 6C 00 00 4F 52 56 41 20 50 42 4F 43 20 32 30 90 00");
  EXPECT_EQ(ContactCard_PowerOn(0, 2, out), static_cast<int>(atr.size()));
  EXPECT_EQ(Bytes(out, out + atr.size()), atr);
  EXPECT_EQ(out[atr.size()], 0xEE);
  EXPECT_EQ(wire(), std::vector<std::string>{"32 22 00 02 00"});

  forget();
  EXPECT_EQ(ContactCard_PowerOn(1, 0, out), -9) << "slot 01 is empty";
  EXPECT_EQ(ContactCard_PowerOn(0, 0x12345, out), static_cast<int>(atr.size()));
  EXPECT_EQ(wire(), (std::vector<std::string>{"32 22 00 00 01", "32 22 23 45 00"}));
}

TEST(IcTimeouts, PowerOnAndBeepWaits) {
  using orva::readerkit::beep_timeout_ms;
  using orva::readerkit::power_on_timeout_ms;
  EXPECT_EQ(power_on_timeout_ms(2), 2000);
  EXPECT_EQ(power_on_timeout_ms(0), 1000000);
  EXPECT_EQ(power_on_timeout_ms(0xFFFF), 10000000);
  EXPECT_EQ(power_on_timeout_ms(0x10000), 65536000);
  EXPECT_EQ(power_on_timeout_ms(INT_MAX), INT_MAX) << "kept in range, not wrapped";
  EXPECT_EQ(beep_timeout_ms(3, 100), 2000);
  EXPECT_EQ(beep_timeout_ms(3, 1000), 5000);
  EXPECT_EQ(beep_timeout_ms(-5, 1000), 2000);
  EXPECT_EQ(beep_timeout_ms(INT_MAX, INT_MAX), INT_MAX);
}

struct TimedCase {
  const char* name;
  std::function<int()> call;
  int min_ms;
  int max_ms;
};

class IcExportsSilent : public IcExports, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(IcExportsSilent, WaitTheirTimeOut) {
  const auto& c = GetParam();
  sim().with_lock([](auto&, orva::sim::IcFrames& ic) { ic.set_fault(orva::sim::AnswerFault{.silent = true}); });
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = c.call(); });
  EXPECT_EQ(rc, -2);
  EXPECT_GE(ms, c.min_ms);
  EXPECT_LE(ms, c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcExportsSilent,
    ::testing::Values(
        TimedCase{"PowerOnWaitsTwoSeconds", [] { unsigned char o[600]; return ContactCard_PowerOn(0, 2, o); },
                  2000, 2300},
        TimedCase{"BeepWaitsAtLeastTwoSeconds", [] { return Control_Beep(3, 100); }, 2000, 2300},
        TimedCase{"LongBeepWaitsLonger", [] { return Control_Beep(3, 1000); }, 5000, 5300},
        TimedCase{"ModuleInfoWaitsTwoSeconds", [] { unsigned char o[600]; return Get_ICModuleInfo(o); }, 2000,
                  2300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcExports, ApduExchangeWithTheContactlessCard) {
  unsigned char out[600];
  ASSERT_EQ(ContactlessCard_Activate(2, out), 15);
  EXPECT_EQ(Bytes(out, out + 15), bytes("00 04 A1 B2 C3 D4 06 06 75 77 81 02 80 90 00"));
  forget();
  const unsigned char apdu[] = {0x00, 0xA4, 0x04, 0x00, 0x00};
  std::int32_t n = -1;
  EXPECT_EQ(ICC_Exchange(6, apdu, 5, out, &n), 2);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Bytes(out, out + 2), bytes("6A 82"));
  EXPECT_EQ(wire(), std::vector<std::string>{"32 26 FF 00 A4 04 00 00"});
}

TEST_F(IcExports, ApduExchangeWithTheContactCard) {
  unsigned char out[600];
  ASSERT_GT(ContactCard_PowerOn(0, 2, out), 0);
  const Bytes select = bytes("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31");
  std::int32_t n = 0;
  const Bytes fci = bytes("6F 15 84 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 A5 03 88 01 01 90 00");
  EXPECT_EQ(ICC_Exchange(0, select.data(), static_cast<int>(select.size()), out, &n),
            static_cast<int>(fci.size()));
  EXPECT_EQ(n, static_cast<int>(fci.size()));
  EXPECT_EQ(Bytes(out, out + n), fci);
}

TEST_F(IcExports, ApduRefusedByTheModuleLeavesTheOutputsAlone) {
  unsigned char out[600];
  std::memset(out, 0xEE, sizeof out);
  std::int32_t n = 77;
  const unsigned char apdu[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
  EXPECT_EQ(ICC_Exchange(1, apdu, 5, out, &n), -9) << "slot 01 is empty: status 00 01";
  EXPECT_EQ(ICC_Exchange(0, apdu, 5, out, &n), -9) << "the contact card is not powered";
  EXPECT_EQ(n, 77);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(wire(), (std::vector<std::string>{"32 26 01 00 B2 01 0C 00", "32 26 00 00 B2 01 0C 00"}));
}

TEST_F(IcExports, ApduLengthIsCheckedBeforeSending) {
  unsigned char out[600];
  std::int32_t n = 0;
  const Bytes apdu(506, 0x00);
  EXPECT_EQ(ICC_Exchange(0, apdu.data(), 506, out, &n), -1);
  EXPECT_EQ(ICC_Exchange(0, apdu.data(), -1, out, &n), -1);
  Set_Bank(1);
  EXPECT_EQ(ICC_Exchange(0, apdu.data(), 503, out, &n), -1) << "the bank-1 prefix shares the frame";
  EXPECT_TRUE(payloads().empty());

  EXPECT_EQ(ICC_Exchange(0, apdu.data(), 502, out, &n), -9) << "sent; the card is not powered";
  Set_Bank(0);
  EXPECT_EQ(ICC_Exchange(0, apdu.data(), 505, out, &n), -9);
  const auto sent = payloads();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), 505u);
  EXPECT_EQ(sent[1].size(), 508u);
}

TEST_F(IcExports, ModuleInformationAndActivationAnswers) {
  unsigned char out[600];
  EXPECT_EQ(Get_ICModuleInfo(out), 17);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 17), "ORVA-IC SIM V1.00");
  reader_->with_lock([](auto& r) { r.remove(orva::sim::kFieldSlot); });
  EXPECT_EQ(ContactlessCard_Activate(5, out), -9) << "nothing in the field";
  EXPECT_EQ(wire(), (std::vector<std::string>{"31 11 00", "32 24 00 05"}));
}

TEST_F(IcExports, ExchangeFailuresComeBackUnchanged) {
  unsigned char out[600];
  std::memset(out, 0xEE, sizeof out);
  fault({.bad_check = true});
  EXPECT_EQ(ContactCard_CheckState(0), -5);
  fault({.bad_etx = true});
  EXPECT_EQ(ContactCard_PowerOn(0, 2, out), -6);
  fault({.first_byte = 0x06});
  EXPECT_EQ(Get_ICModuleInfo(out), -3);
  fault({.status = 0x0001});
  EXPECT_EQ(ContactCard_PowerOn(0, 2, out), -9);
  EXPECT_EQ(out[0], 0xEE) << "nothing copied on a reader status";
  Close_Com();
  EXPECT_EQ(Control_LED(0, 1), -1);
}

TEST_F(IcExports, DeviceInformationIsRawAndUnprefixed) {
  unsigned char out[40];
  std::memset(out, 0xEE, sizeof out);
  Set_Bank(1);
  EXPECT_EQ(Get_DevInfo(out), 0);
  EXPECT_EQ(sent_to_reader(8), bytes("54 54 4F 52 56 41 54 54"));
  const auto expected = sim().with_lock([](orva::sim::ReaderState& s, auto&) { return s.device_info; });
  EXPECT_EQ(Bytes(out, out + 37), expected);
  EXPECT_EQ(out[37], 0xEE);

  sim().with_lock([](orva::sim::ReaderState& s, auto&) { s.device_info.resize(36); });
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = Get_DevInfo(out); });
  EXPECT_EQ(rc, -2) << "36 bytes are not the answer";
  EXPECT_GE(ms, 1000);
  EXPECT_LE(ms, 1300);

  Close_Com();
  EXPECT_LT(elapsed_ms([&] { EXPECT_EQ(Get_DevInfo(out), -1); }), 50);
}

TEST_F(IcExports, NullBuffersGiveMinusOneAndSendNothing) {
  unsigned char out[600];
  std::int32_t n = 0;
  const unsigned char apdu[] = {0x00, 0xA4, 0x04, 0x00, 0x00};
  EXPECT_EQ(Get_ICModuleInfo(nullptr), -1);
  EXPECT_EQ(ContactCard_PowerOn(0, 2, nullptr), -1);
  EXPECT_EQ(ContactlessCard_Activate(2, nullptr), -1);
  EXPECT_EQ(ICC_Exchange(0, nullptr, 5, out, &n), -1);
  EXPECT_EQ(ICC_Exchange(0, apdu, 5, nullptr, &n), -1);
  EXPECT_EQ(ICC_Exchange(0, apdu, 5, out, nullptr), -1);
  EXPECT_EQ(Get_DevInfo(nullptr), -1);
  EXPECT_TRUE(sent_to_reader().empty());
}

}  // namespace
