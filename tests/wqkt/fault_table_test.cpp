// Every point where the HID reader library waits for the reader, against
// every fault the simulated reader can commit there: the documented result,
// no wait longer than its time-out plus 100 ms, and the next call working
// normally. Short time-outs keep the table fast.
//
// Wait points: power-up, APDU and GENERATE AC (IC frames, over the serial
// port and over HID, where the wait is the HID answer gathering), the stripe
// swipe (serial and HID), the serial stripe write's verdict poll and the ID
// card read (serial only: the module is not reached over HID).
//
// Left out, by design:
//  - an abort: the libraries have no abort; the control's Break during each
//    of its waits is tested with the control (abort_test.cpp);
//  - a bad check byte or bad ETX on the stripe: its answers carry neither;
//  - a bad ETX on the ID card read: its frame ends with the check byte;
//  - stray bytes ahead of the ID card's answer: the answer is taken from
//    its first byte (its header is not hunted for), and noise timed between
//    the command's purge and the answer cannot be placed reliably; the IC
//    rows cover stray bytes;
//  - the HID device going away: the simulated device's datagram socket
//    cannot tell its client that it is gone, so the read would wait on; a
//    real device's removal fails the read, which the gathering ends with -1
//    at once (hid_transport_test.cpp covers a failing device);
//  - the link closed afterwards: the libraries keep the port open from
//    Open_Com to Close_Com; the next call on the same link is the check.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common/hex.h"
#include "platform/clock.h"
#include "readerkit/ic_channel.h"
#include "readerkit/id_card.h"
#include "readerkit/mag_stripe.h"
#include "readerkit/serial_link.h"
#include "sim/card/card_reader.h"
#include "tests/support/slack.h"
#include "tests/wqkt/wqkt_fixture.h"
#include "wqkt/WQKT_API.h"
#include "wqkt/hid_ic_channel.h"
#include "wqkt/library_state.h"
#include "wqkt/mag_stripe.h"

namespace {

using orva::hex::bytes;
using orva::test::Bytes;
using orva::test::elapsed_ms;
namespace rk = orva::readerkit;
namespace sim = orva::sim;
namespace wqkt = orva::wqkt;

enum class Point { kPowerUp, kApdu, kGenerateAc, kSwipe, kWritePoll, kIdRead };
enum class Via { kSerial, kHid };
enum class Fault { kSilence, kLate, kBadCheck, kBadEtx, kStray, kCutShort, kCardRemoved, kPortGone };

// IC frames: the first part of an answer is awaited kIcTimeoutMs, the rest
// of a serial answer kIcRestMs. The stripe's waits are whole seconds: 1 s.
// The ID card's header is awaited kIdHeaderMs, its body the fixed 2000 ms.
constexpr int kIcTimeoutMs = 300;
constexpr int kIcRestMs = 200;
constexpr int kStripeS = 1;
constexpr int kIdHeaderMs = 300;
constexpr int kIdBodyMs = 2000;
// Every exchange's own pause and the HID answer gap come on top of a wait.
constexpr int kSlackMs = orva::test::slack_ms(100);

struct Row {
  const char* name;
  Point point;
  Via via;
  Fault fault;
  int result;
  int longest_wait_ms;  // the wait's time-out (the sum where two waits follow one another)
  int shortest_ms = 0;  // a silent wait must also last its time-out
};

const Bytes kPowerUp = bytes("32 22 00 05 00");
const Bytes kSelect = bytes("32 26 00 00 A4 04 00 08 A0 00 00 03 33 01 01 01 00");
const Bytes kGenerateAc = bytes("32 26 00 80 AE 80 00 04 00 00 00 00 00");

// clang-format off
const Row kRows[] = {
    // IC frames over the serial port: -2 nothing in time, -3 no STX first,
    // -4 the rest missing, -5 check byte, -6 ETX, -9 reader status.
    {"PowerUpSerialSilence",       Point::kPowerUp,    Via::kSerial, Fault::kSilence,     -2, kIcTimeoutMs, kIcTimeoutMs},
    {"PowerUpSerialLate",          Point::kPowerUp,    Via::kSerial, Fault::kLate,        -2, kIcTimeoutMs, kIcTimeoutMs},
    {"PowerUpSerialBadCheck",      Point::kPowerUp,    Via::kSerial, Fault::kBadCheck,    -5, 0},
    {"PowerUpSerialBadEtx",        Point::kPowerUp,    Via::kSerial, Fault::kBadEtx,      -6, 0},
    {"PowerUpSerialStray",         Point::kPowerUp,    Via::kSerial, Fault::kStray,       -3, 0},
    {"PowerUpSerialCutShort",      Point::kPowerUp,    Via::kSerial, Fault::kCutShort,    -4, kIcRestMs, kIcRestMs},
    {"PowerUpSerialCardRemoved",   Point::kPowerUp,    Via::kSerial, Fault::kCardRemoved, -9, 0},
    {"PowerUpSerialPortGone",      Point::kPowerUp,    Via::kSerial, Fault::kPortGone,    -2, 100},
    {"ApduSerialSilence",          Point::kApdu,       Via::kSerial, Fault::kSilence,     -2, kIcTimeoutMs, kIcTimeoutMs},
    {"ApduSerialLate",             Point::kApdu,       Via::kSerial, Fault::kLate,        -2, kIcTimeoutMs, kIcTimeoutMs},
    {"ApduSerialBadCheck",         Point::kApdu,       Via::kSerial, Fault::kBadCheck,    -5, 0},
    {"ApduSerialBadEtx",           Point::kApdu,       Via::kSerial, Fault::kBadEtx,      -6, 0},
    {"ApduSerialStray",            Point::kApdu,       Via::kSerial, Fault::kStray,       -3, 0},
    {"ApduSerialCutShort",         Point::kApdu,       Via::kSerial, Fault::kCutShort,    -4, kIcRestMs, kIcRestMs},
    {"ApduSerialCardRemoved",      Point::kApdu,       Via::kSerial, Fault::kCardRemoved, -9, 0},
    {"ApduSerialPortGone",         Point::kApdu,       Via::kSerial, Fault::kPortGone,    -2, 100},
    {"GenerateAcSerialSilence",    Point::kGenerateAc, Via::kSerial, Fault::kSilence,     -2, kIcTimeoutMs, kIcTimeoutMs},
    {"GenerateAcSerialLate",       Point::kGenerateAc, Via::kSerial, Fault::kLate,        -2, kIcTimeoutMs, kIcTimeoutMs},
    {"GenerateAcSerialBadCheck",   Point::kGenerateAc, Via::kSerial, Fault::kBadCheck,    -5, 0},
    {"GenerateAcSerialBadEtx",     Point::kGenerateAc, Via::kSerial, Fault::kBadEtx,      -6, 0},
    {"GenerateAcSerialStray",      Point::kGenerateAc, Via::kSerial, Fault::kStray,       -3, 0},
    {"GenerateAcSerialCutShort",   Point::kGenerateAc, Via::kSerial, Fault::kCutShort,    -4, kIcRestMs, kIcRestMs},
    {"GenerateAcSerialCardRemoved",Point::kGenerateAc, Via::kSerial, Fault::kCardRemoved, -9, 0},
    {"GenerateAcSerialPortGone",   Point::kGenerateAc, Via::kSerial, Fault::kPortGone,    -2, 100},
    // IC frames over HID: the answer gathering is the wait. A frame cut
    // inside its report is gathered zero-padded to the report's end, so its
    // missing end shows as a wrong ETX (-6) after the 80 ms gap; a frame
    // announced longer than the reports gathered (the SELECT answer) is -4.
    {"PowerUpHidSilence",          Point::kPowerUp,    Via::kHid,    Fault::kSilence,     -2, kIcTimeoutMs, kIcTimeoutMs},
    {"PowerUpHidLate",             Point::kPowerUp,    Via::kHid,    Fault::kLate,        -2, kIcTimeoutMs, kIcTimeoutMs},
    {"PowerUpHidBadCheck",         Point::kPowerUp,    Via::kHid,    Fault::kBadCheck,    -5, 0},
    {"PowerUpHidBadEtx",           Point::kPowerUp,    Via::kHid,    Fault::kBadEtx,      -6, 0},
    {"PowerUpHidStray",            Point::kPowerUp,    Via::kHid,    Fault::kStray,       -3, 0},
    {"PowerUpHidCutShort",         Point::kPowerUp,    Via::kHid,    Fault::kCutShort,    -6, 0},
    {"PowerUpHidCardRemoved",      Point::kPowerUp,    Via::kHid,    Fault::kCardRemoved, -9, 0},
    {"ApduHidSilence",             Point::kApdu,       Via::kHid,    Fault::kSilence,     -2, kIcTimeoutMs, kIcTimeoutMs},
    {"ApduHidLate",                Point::kApdu,       Via::kHid,    Fault::kLate,        -2, kIcTimeoutMs, kIcTimeoutMs},
    {"ApduHidBadCheck",            Point::kApdu,       Via::kHid,    Fault::kBadCheck,    -5, 0},
    {"ApduHidBadEtx",              Point::kApdu,       Via::kHid,    Fault::kBadEtx,      -6, 0},
    {"ApduHidStray",               Point::kApdu,       Via::kHid,    Fault::kStray,       -3, 0},
    {"ApduHidCutShort",            Point::kApdu,       Via::kHid,    Fault::kCutShort,    -4, 0},
    {"ApduHidCardRemoved",         Point::kApdu,       Via::kHid,    Fault::kCardRemoved, -9, 0},
    {"GenerateAcHidSilence",       Point::kGenerateAc, Via::kHid,    Fault::kSilence,     -2, kIcTimeoutMs, kIcTimeoutMs},
    {"GenerateAcHidLate",          Point::kGenerateAc, Via::kHid,    Fault::kLate,        -2, kIcTimeoutMs, kIcTimeoutMs},
    {"GenerateAcHidBadCheck",      Point::kGenerateAc, Via::kHid,    Fault::kBadCheck,    -5, 0},
    {"GenerateAcHidBadEtx",        Point::kGenerateAc, Via::kHid,    Fault::kBadEtx,      -6, 0},
    {"GenerateAcHidStray",         Point::kGenerateAc, Via::kHid,    Fault::kStray,       -3, 0},
    {"GenerateAcHidCutShort",      Point::kGenerateAc, Via::kHid,    Fault::kCutShort,    -6, 0},
    {"GenerateAcHidCardRemoved",   Point::kGenerateAc, Via::kHid,    Fault::kCardRemoved, -9, 0},
    // The stripe swipe, track 2: serial -4 (the cancel string sent), HID -5;
    // -1 an answer that is not the module's. Bad check byte and ETX: none.
    // A cut serial answer: each further byte is awaited a second, then the
    // verdict's first byte another second; a verdict that does not come
    // counts as success, so the track read so far is handed over ("622").
    {"SwipeSerialSilence",         Point::kSwipe,      Via::kSerial, Fault::kSilence,     -4, 1000 * kStripeS, 1000 * kStripeS},
    {"SwipeSerialLate",            Point::kSwipe,      Via::kSerial, Fault::kLate,        -4, 1000 * kStripeS, 1000 * kStripeS},
    {"SwipeSerialStray",           Point::kSwipe,      Via::kSerial, Fault::kStray,       -1, 0},
    {"SwipeSerialCutShort",        Point::kSwipe,      Via::kSerial, Fault::kCutShort,     3, 2000, 2000},
    {"SwipeSerialCardRemoved",     Point::kSwipe,      Via::kSerial, Fault::kCardRemoved, -1, 0},
    {"SwipeSerialPortGone",        Point::kSwipe,      Via::kSerial, Fault::kPortGone,    -4, 100},
    {"SwipeHidSilence",            Point::kSwipe,      Via::kHid,    Fault::kSilence,     -5, 1000 * kStripeS, 1000 * kStripeS},
    {"SwipeHidLate",               Point::kSwipe,      Via::kHid,    Fault::kLate,        -5, 1000 * kStripeS, 1000 * kStripeS},
    {"SwipeHidStray",              Point::kSwipe,      Via::kHid,    Fault::kStray,       -1, 0},
    {"SwipeHidCutShort",           Point::kSwipe,      Via::kHid,    Fault::kCutShort,    -1, 0},
    {"SwipeHidCardRemoved",        Point::kSwipe,      Via::kHid,    Fault::kCardRemoved, -1, 0},
    // The serial write's verdict, polled once a second for kStripeS polls:
    // -4 when none came (the cancel string sent), -1 a failure verdict.
    {"WritePollSerialSilence",     Point::kWritePoll,  Via::kSerial, Fault::kSilence,     -4, 1000 * kStripeS, 1000 * kStripeS},
    {"WritePollSerialLate",        Point::kWritePoll,  Via::kSerial, Fault::kLate,        -4, 1000 * kStripeS, 1000 * kStripeS},
    {"WritePollSerialStray",       Point::kWritePoll,  Via::kSerial, Fault::kStray,       -4, 1000 * kStripeS},
    {"WritePollSerialCutShort",    Point::kWritePoll,  Via::kSerial, Fault::kCutShort,    -4, 1000 * kStripeS, 1000 * kStripeS},
    {"WritePollSerialCardRemoved", Point::kWritePoll,  Via::kSerial, Fault::kCardRemoved, -1, 0},
    {"WritePollSerialPortGone",    Point::kWritePoll,  Via::kSerial, Fault::kPortGone,    -4, 100},
    // The ID card read: -11 no header in time, -21 the body cut short (its
    // fixed wait), -41 the check or the header spoilt, -51 no card.
    {"IdReadSerialSilence",        Point::kIdRead,     Via::kSerial, Fault::kSilence,     -11, kIdHeaderMs, kIdHeaderMs},
    {"IdReadSerialLate",           Point::kIdRead,     Via::kSerial, Fault::kLate,        -11, kIdHeaderMs, kIdHeaderMs},
    {"IdReadSerialBadCheck",       Point::kIdRead,     Via::kSerial, Fault::kBadCheck,    -41, 0},
    {"IdReadSerialCutShort",       Point::kIdRead,     Via::kSerial, Fault::kCutShort,    -21, kIdBodyMs, kIdBodyMs},
    {"IdReadSerialCardRemoved",    Point::kIdRead,     Via::kSerial, Fault::kCardRemoved, -51, 0},
    {"IdReadSerialPortGone",       Point::kIdRead,     Via::kSerial, Fault::kPortGone,    -11, 100},
};
// clang-format on

// The port goes away this long into a wait whose own limit is far off.
constexpr int kUnplugAfterMs = 100;
constexpr int kFarLimitMs = 5000;

class FaultTable : public orva::test::WqktFixture, public ::testing::WithParamInterface<Row> {
 protected:
  // The library's functions on a state of this test's own (its time-outs
  // are the rows' own), opened as Open_Com and Sel_Module open the exported
  // one.
  FaultTable() { open_serial_port_ = false; }

  void SetUp() override {
    WqktFixture::SetUp();
    ASSERT_EQ(rk::open_port(state_.serial, kPort, 9600), 0);
    if (over_hid()) {
      ASSERT_TRUE(state_.hid.open(wqkt::kVendor, wqkt::kProductModule2)) << state_.hid.last_error();
    }
  }
  void TearDown() override {
    state_.hid.close();
    state_.serial.port.close();
    WqktFixture::TearDown();
  }

  wqkt::LibraryState& state() { return state_; }
  bool over_hid() const { return GetParam().via == Via::kHid; }

  // One IC command with the row's time-outs; the result of data_command.
  int ic_command(const Bytes& payload, int timeout_ms) {
    std::array<std::uint8_t, rk::kMaxAnswerData> out{};
    if (over_hid()) {
      wqkt::HidIcChannel channel(state().hid);
      return rk::data_command(channel, payload, timeout_ms, out);
    }
    rk::SerialIcChannel channel(state().serial, kIcRestMs);
    return rk::data_command(channel, payload, timeout_ms, out);
  }

  const Bytes& payload() const {
    switch (GetParam().point) {
      case Point::kPowerUp: return kPowerUp;
      case Point::kApdu: return kSelect;
      default: return kGenerateAc;
    }
  }

  wqkt::LibraryState state_;

  int swipe(int timeout_s) {
    std::array<std::uint8_t, 255> out{};
    return wqkt::read_single_track(state(), over_hid() ? 1 : 0, rk::kTrack2, out.data(), timeout_s);
  }
  int write_track(int timeout_s) {
    const Bytes data = bytes("31 32 33 34 35");
    return wqkt::write_single_track(state(), 0, rk::kTrack2, static_cast<int>(data.size()), data.data(),
                                    timeout_s);
  }
  int id_read(int header_timeout_ms) {
    rk::IdCardRecord record;
    return rk::read_id_card(state().serial, record, header_timeout_ms);
  }

  // Spoils the next answer at the row's point.
  void apply(Fault f) {
    const Point p = GetParam().point;
    if (p == Point::kPowerUp || p == Point::kApdu || p == Point::kGenerateAc) {
      sim::AnswerFault a;
      switch (f) {
        case Fault::kSilence: a.silent = true; break;
        case Fault::kLate: a.delay_ms = kIcTimeoutMs + 200; break;
        case Fault::kBadCheck: a.bad_check = true; break;
        case Fault::kBadEtx: a.bad_etx = true; break;
        case Fault::kStray: a.stray_before = bytes("33 32 FF"); break;
        case Fault::kCutShort: a.cut_after = 7; break;
        case Fault::kCardRemoved:
          reader_->with_lock([](sim::CardReader& r) { r.remove(sim::kContactSlot); });
          return;
        case Fault::kPortGone: a.silent = true; break;
      }
      fault(a);
      return;
    }
    if (p == Point::kIdRead) {
      sim::IdAnswerFault a;
      switch (f) {
        case Fault::kSilence: a.silent = true; break;
        case Fault::kLate: a.delay_ms = kIdHeaderMs + 200; break;
        case Fault::kBadCheck: a.bad_check = true; break;
        case Fault::kCutShort: a.cut_after = 20; break;
        case Fault::kCardRemoved: a.status = std::array<std::uint8_t, 3>{0x00, 0x00, 0x80}; break;
        case Fault::kPortGone: a.silent = true; break;
        default: break;
      }
      sim().with_lock([&](auto&, auto&) { id_->set_fault(sim::IdCardModule::kReadBaseInfo, a); });
      return;
    }
    // The stripe module.
    stripe([&](sim::StripeModule& m) {
      switch (f) {
        case Fault::kSilence:
        case Fault::kPortGone: m.setup().swipe_after_ms = std::nullopt; break;
        case Fault::kLate: m.setup().swipe_after_ms = 1000 * kStripeS + 300; break;
        case Fault::kStray: m.setup().raw_answer = bytes("41 42 43 44 45 46"); break;
        case Fault::kCutShort:
          // A read's data without their end; a write's verdict without its last byte.
          m.setup().raw_answer = p == Point::kWritePoll ? bytes("1B 30") : bytes("1B 73 36 32 32");
          break;
        case Fault::kCardRemoved:
          if (p == Point::kWritePoll) {
            m.setup().unwritable = {2};
          } else {
            m.setup().unreadable = {2};
          }
          break;
        default: break;
      }
    });
  }

  // Puts the reader back to normal.
  void heal() {
    sim().with_lock([&](auto&, sim::IcFrames& ic) { ic.set_fault(std::nullopt); });
    sim().with_lock([&](auto&, auto&) { id_->set_fault(sim::IdCardModule::kReadBaseInfo, std::nullopt); });
    stripe([](sim::StripeModule& m) {
      m.setup().swipe_after_ms = 0;
      m.setup().raw_answer = std::nullopt;
      m.setup().unreadable.clear();
      m.setup().unwritable.clear();
    });
  }

  // The row's call with its short time-outs (or a far one when the port is
  // to go away in the middle).
  int run(bool far_limit) {
    const Point p = GetParam().point;
    if (p == Point::kPowerUp || p == Point::kApdu || p == Point::kGenerateAc) {
      return ic_command(payload(), far_limit ? kFarLimitMs : kIcTimeoutMs);
    }
    if (p == Point::kSwipe) return swipe(far_limit ? kFarLimitMs / 1000 : kStripeS);
    if (p == Point::kWritePoll) return write_track(far_limit ? kFarLimitMs / 1000 : kStripeS);
    return id_read(far_limit ? kFarLimitMs : kIdHeaderMs);
  }

  // What a normal call at the row's point gives.
  void expect_normal_call() {
    const Point p = GetParam().point;
    if (p == Point::kPowerUp) {
      EXPECT_GT(ic_command(kPowerUp, 2000), 2) << "the answer to reset";
    } else if (p == Point::kApdu || p == Point::kGenerateAc) {
      ASSERT_GT(ic_command(kPowerUp, 2000), 2);
      EXPECT_GE(ic_command(payload(), 2000), 2) << "the card's answer with its status word";
    } else if (p == Point::kSwipe) {
      EXPECT_EQ(swipe(2), 34) << "track 2 of the card";
    } else if (p == Point::kWritePoll) {
      EXPECT_EQ(write_track(2), 0);
    } else {
      EXPECT_EQ(id_read(2000), 0);
    }
  }
};

TEST_P(FaultTable, DocumentedResultInTimeThenTheNextCallWorks) {
  const Row& row = GetParam();
  if (row.point == Point::kApdu || row.point == Point::kGenerateAc) {
    ASSERT_GT(ic_command(kPowerUp, 2000), 2) << "the card is powered for its commands";
  }
  apply(row.fault);

  int rc = 0;
  long long ms = 0;
  if (row.fault == Fault::kPortGone) {
    std::thread unplug;
    // Timed from before the unplug's delay starts, so that the call cannot
    // look shorter than the delay.
    ms = elapsed_ms([&] {
      unplug = std::thread([&] {
        orva::platform::sleep_ms(kUnplugAfterMs);
        if (over_hid()) {
          hid().stop();
        } else {
          sim().stop();
        }
      });
      rc = run(/*far_limit=*/true);
    });
    unplug.join();
    EXPECT_EQ(rc, row.result);
    EXPECT_GE(ms, kUnplugAfterMs);
    EXPECT_LE(ms, kUnplugAfterMs + row.longest_wait_ms + kSlackMs) << "the wait ends when the port goes";
    // A new reader on a new port: the library works with it as before.
    TearDown();
    SetUp();
    expect_normal_call();
    return;
  }

  ms = elapsed_ms([&] { rc = run(false); });
  EXPECT_EQ(rc, row.result);
  EXPECT_GE(ms, row.shortest_ms);
  EXPECT_LE(ms, row.longest_wait_ms + kSlackMs);

  heal();
  if (row.fault == Fault::kCardRemoved && (row.point == Point::kPowerUp || row.point == Point::kApdu ||
                                            row.point == Point::kGenerateAc)) {
    std::string error;
    ASSERT_TRUE(reader_->load_profile(sim::profile_path("pboc_debit.json"), &error)) << error;
  }
  if (row.fault == Fault::kLate) {
    // The late answer arrives now; the next call must not take it.
    orva::platform::sleep_ms(400);
  }
  expect_normal_call();
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
