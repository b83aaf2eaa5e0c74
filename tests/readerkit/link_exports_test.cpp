// The port, bank-mode, module-selection and hex exports, over a real PTY
// against the simulated reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/hex.h"
#include "platform/clock.h"
#include "platform/host/environment.h"
#include "readerkit/ORVA_ReaderKit.h"
#include "readerkit/serial_link.h"
#include "tests/support/sim_fixture.h"

namespace {

using orva::hex::bytes;
using orva::test::elapsed_ms;

struct AsciiCase {
  const char* text;
  int result;
  std::vector<std::uint8_t> out;
};

TEST(AsciiToHex, ConvertsPairsAndKeepsOddTailAndOddCharacters) {
  const AsciiCase cases[] = {
      {"0a1B", 2, {0x0A, 0x1B}},
      {"ABC", 1, {0xAB, 0xC0}},   // odd: the last digit becomes a high nibble
      {"", 0, {}},
      {"ff00", 2, {0xFF, 0x00}},
      {"G1", 1, {0x48}},          // 'G' counts with its own code: 0x47 + 1
      {"1G", 1, {0x57}},          // 0x10 + 0x47
  };
  for (const auto& c : cases) {
    unsigned char out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(asciitohex(c.text, out), c.result) << c.text;
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + c.out.size()), c.out) << c.text;
    EXPECT_EQ(out[c.out.size()], 0xEE) << c.text << ": wrote past its bytes";
  }
}

TEST(HexToAscii, WritesUpperCaseDigitsAndNul) {
  const unsigned char data[] = {0x00, 0xFF};
  char out[8];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(hextoascii(data, 2, out), 4);
  EXPECT_STREQ(out, "00FF");

  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(hextoascii(data, 0, out), 0);
  EXPECT_EQ(hextoascii(data, -5, out), 0);
  EXPECT_EQ(out[0], 'x') << "nothing is written for a length of 0 or less";
}

TEST(NullPointers, GiveMinusOne) {
  unsigned char b[4];
  char t[4];
  EXPECT_EQ(asciitohex(nullptr, b), -1);
  EXPECT_EQ(asciitohex("00", nullptr), -1);
  EXPECT_EQ(hextoascii(nullptr, 2, t), -1);
  EXPECT_EQ(hextoascii(b, 2, nullptr), -1);
}

class LinkExports : public orva::test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    Set_Bank(0);
    ASSERT_EQ(Open_Com(kPort, 9600), 0);
  }
  void TearDown() override {
    Close_Com();
    Set_Bank(0);
    SimFixture::TearDown();
  }
};

TEST_F(LinkExports, SetBankReturnsAnyValueAndUnknownBankSendsNothing) {
  EXPECT_EQ(Set_Bank(7), 7);
  EXPECT_EQ(Sel_Module(0), -1);
  EXPECT_EQ(Set_Bank(-2), -2);
  EXPECT_EQ(Sel_Module(2), -1);
  EXPECT_TRUE(sent_to_reader().empty());
}

struct SelectCase {
  int bank;
  int module;
  const char* wire;  // "" = nothing sent
  int result;
};

TEST_F(LinkExports, SelectionSequencesOfEveryBank) {
  const SelectCase cases[] = {
      {0, 0, "1B 25 42", 0},    {0, 1, "1B 25 42", 0},    {0, 2, "1B 25 49 34", 0},
      {0, 3, "1B 25 53 31", 0}, {0, 4, "", 0},            {0, -1, "", -1},
      {1, 0, "", 0},            {1, 2, "", 0},            {1, 4, "", 0},
      {2, 0, "1B 24 42", 0},    {2, 2, "1B 24 49 30", 0}, {2, 3, "1B 24 53 34", 0},
      {2, 4, "", 0},  // no sequence, but the acknowledgement wait still runs
      {3, 0, "1B 25 22", 0},    {3, 1, "1B 25 22", 0},    {3, 2, "1B 25 49 34", 0},
      {3, 3, "1B 25 53 31", 0}, {3, 4, "1B 25 53 34", 0}, {3, 5, "", 0},
  };
  for (const auto& c : cases) {
    clear_traffic();
    if (c.bank == 2 && c.module == 4) {
      // Nothing was sent, so the reader has nothing to acknowledge.
      sim().with_lock([](auto& s, auto&) { s.bank2_ack.clear(); });
      Set_Bank(c.bank);
      EXPECT_EQ(Sel_Module(c.module), -2);
      sim().with_lock([](auto& s, auto&) { s.bank2_ack = {0x06, 0x06}; });
      continue;
    }
    Set_Bank(c.bank);
    EXPECT_EQ(Sel_Module(c.module), c.result) << "bank " << c.bank << " module " << c.module;
    const auto expected = bytes(c.wire);
    EXPECT_EQ(sent_to_reader(expected.empty() ? 1 : expected.size()), expected)
        << "bank " << c.bank << " module " << c.module;
  }
}

TEST_F(LinkExports, Bank2WithoutAcknowledgementFailsAfterTwoSeconds) {
  sim().with_lock([](auto& s, auto&) { s.bank2_ack.clear(); });
  Set_Bank(2);
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = Sel_Module(2); });
  EXPECT_EQ(rc, -2);
  EXPECT_GE(ms, 2000);
  EXPECT_LT(ms, 2300);
  EXPECT_EQ(sent_to_reader(4), bytes("1B 24 49 30"));
}

TEST_F(LinkExports, Bank2AcknowledgementArrivingLateButInTimeSucceeds) {
  sim().with_lock([&](auto& s, auto&) { s.bank2_ack.clear(); });
  Set_Bank(2);
  sim().with_lock([&](auto&, auto&) { sim().send_after(500, {0x06, 0x06}); });
  EXPECT_EQ(Sel_Module(0), 0);
}

TEST_F(LinkExports, ClosedPortFailsEveryWriteAndCloseIsQuick) {
  EXPECT_GE(elapsed_ms([] { EXPECT_EQ(Close_Com(), 0); }), 200);
  EXPECT_LT(elapsed_ms([] { EXPECT_EQ(Close_Com(), 0); }), 50);
  EXPECT_EQ(Sel_Module(2), -1);
  Set_Bank(2);
  EXPECT_EQ(Sel_Module(2), -1) << "a failed write does not wait for the acknowledgement";
}

TEST_F(LinkExports, OpenOnAnOpenPortLeavesAUsablePort) {
  ASSERT_EQ(Open_Com(kPort, 19200), 0);
  EXPECT_EQ(sim().current_line_baud(), 19200);
  EXPECT_EQ(Sel_Module(2), 0);
  EXPECT_EQ(sent_to_reader(4), bytes("1B 25 49 34"));
}

TEST_F(LinkExports, OpenTakesRatesOutsideTheStandardTable) {
  for (int baud : {14400, 56000}) {
    ASSERT_EQ(Open_Com(kPort, baud), 0) << baud;
    EXPECT_EQ(sim().current_line_baud(), baud);
    EXPECT_EQ(Sel_Module(2), 0);
    unsigned char info[37] = {};
    EXPECT_EQ(Get_DevInfo(info), 0) << "an exchange over the line at " << baud;
    EXPECT_EQ(info[0], 'O');
    const auto seen = sim().with_lock([](auto& s, auto&) { return s.selections; });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().bytes, bytes("1B 25 49 34"));
    EXPECT_EQ(seen.back().baud, baud);
  }
  EXPECT_EQ(Open_Com(kPort, 0), -1) << "no rate";
}

// The library writes no log: the command layer keeps the reason of a failed
// open for a diagnostic tool.
TEST_F(LinkExports, CommandLayerKeepsWhyTheOpenFailed) {
  orva::platform::set_environment("ORVA_COM9", "/nonexistent");
  orva::readerkit::LibraryState state;
  EXPECT_EQ(orva::readerkit::open_port(state, 9, 9600), -1);
  EXPECT_EQ(orva::readerkit::last_port_error(state), "/nonexistent: No such file or directory");
  EXPECT_EQ(orva::readerkit::open_port(state, kPort, 9600), -1) << "Open_Com holds the device";
  EXPECT_EQ(orva::readerkit::last_port_error(state), sim().slave_path() + ": already in use");
  Close_Com();
  EXPECT_EQ(orva::readerkit::open_port(state, kPort, 9600), 0);
  EXPECT_EQ(orva::readerkit::last_port_error(state), "");
  orva::readerkit::close_port(state);
}

// A pulled-out adapter: still a time-out to the caller; the reason is kept
// where a failed open keeps its own, until the next open.
TEST_F(LinkExports, CommandLayerKeepsWhyAReceiveFoundThePortFailed) {
  Close_Com();
  orva::readerkit::LibraryState state;
  ASSERT_EQ(orva::readerkit::open_port(state, kPort, 9600), 0);
  std::thread unplug_adapter([this] {
    orva::platform::sleep_ms(100);
    sim().stop();
  });
  std::uint8_t byte = 0;
  EXPECT_EQ(orva::readerkit::serial_read(state, std::span(&byte, 1), 0), 0);
  unplug_adapter.join();
  EXPECT_EQ(orva::readerkit::last_port_error(state), "hang-up (the device went away)");
  orva::readerkit::close_port(state);
}

TEST_F(LinkExports, OpenFailsForAMissingDevice) {
  Close_Com();
  orva::platform::set_environment("ORVA_COM5", "/nonexistent/tty");
  EXPECT_EQ(Open_Com(5, 9600), -1);
  EXPECT_EQ(Sel_Module(2), -1);
}

}  // namespace
