// The driver's entry points called as pcscd calls them, against the
// simulated reader on a PTY (and its HID face for the HID model).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/hex.h"
#include "pcsc/ifd_api.h"
#include "platform/host/environment.h"
#include "sim/card/card_reader.h"
#include "sim/hid_device.h"
#include "tests/support/sim_fixture.h"

namespace {

std::mutex log_mu;
std::vector<std::string> log_lines;

std::vector<std::string> take_log() {
  std::lock_guard lock(log_mu);
  return std::exchange(log_lines, {});
}

}  // namespace

// pcscd's log function, which the driver calls when it is there.
extern "C" __attribute__((visibility("default"))) void log_msg(const int priority, const char* fmt, ...) {
  char line[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  std::lock_guard lock(log_mu);
  log_lines.push_back(std::to_string(priority) + " " + line);
}

namespace orva::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kContact = 0;       // reader 0, slot 0
constexpr DWORD kContactless = 1;   // reader 0, slot 1

// Literals of the tests: hex bytes, spaces between them allowed.
Bytes h(std::string_view text) { return hex::bytes(text); }

std::string hx(const Bytes& b) { return hex::to_hex(b); }

const Bytes kSelectPse = h("00A404000E315041592E5359532E444446303100");
const Bytes kSelectPpse = h("00A404000E325041592E5359532E444446303100");
// The sample card's answer to SELECT of the payment system directory.
const std::string kPseFci = "6F15840E315041592E5359532E4444463031A5038801019000";

struct Reply {
  RESPONSECODE rc;
  Bytes data;
};

Reply power(DWORD lun, DWORD action) {
  UCHAR atr[MAX_ATR_SIZE];
  DWORD len = sizeof atr;
  const RESPONSECODE rc = IFDHPowerICC(lun, action, atr, &len);
  return {rc, Bytes(atr, atr + len)};
}

Reply transmit(DWORD lun, const Bytes& apdu) {
  SCARD_IO_HEADER pci{SCARD_PROTOCOL_T1, 0};
  SCARD_IO_HEADER recv{0, 0};
  UCHAR out[600];
  DWORD len = sizeof out;
  const RESPONSECODE rc =
      IFDHTransmitToICC(lun, pci, const_cast<PUCHAR>(apdu.data()), static_cast<DWORD>(apdu.size()), out, &len, &recv);
  return {rc, Bytes(out, out + len)};
}

Reply capability(DWORD lun, DWORD tag, DWORD size = 64) {
  UCHAR value[64];
  DWORD len = size;
  const RESPONSECODE rc = IFDHGetCapabilities(lun, tag, &len, value);
  return {rc, rc == IFD_SUCCESS ? Bytes(value, value + len) : Bytes{}};
}

class IfdHandler : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    reader_ = sim::CardReader::install(sim());
    load("pboc_debit.json");
    take_log();
    open_reader(sim().slave_path());
  }
  void TearDown() override {
    IFDHCloseChannel(kContactless);
    IFDHCloseChannel(kContact);
    reader_.reset();
    SimFixture::TearDown();
  }

  void open_reader(const std::string& name) {
    ASSERT_EQ(IFDHCreateChannelByName(kContact, const_cast<LPSTR>(name.c_str())), IFD_SUCCESS);
    ASSERT_EQ(IFDHCreateChannelByName(kContactless, const_cast<LPSTR>(name.c_str())), IFD_SUCCESS);
    // The IC module selection (serial) is on its way before the test starts.
    if (name[0] == '/') {
      EXPECT_EQ(hx(sent_to_reader(4)), "1B254934");
    }
    forget();
  }
  void load(const char* profile) {
    std::string error;
    ASSERT_TRUE(reader_->load_profile(sim::profile_path(profile), &error)) << error;
  }
  std::vector<std::string> wire() {
    std::vector<std::string> out;
    for (const auto& p : sim().with_lock([](auto&, sim::IcFrames& ic) { return ic.commands(); })) {
      out.push_back(hx(p));
    }
    return out;
  }
  void forget() {
    sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
    clear_traffic();
  }
  void fault(sim::AnswerFault f) {
    sim().with_lock([&](auto&, sim::IcFrames& ic) { ic.queue_fault(std::move(f)); });
  }
  void remove(std::uint8_t slot) {
    reader_->with_lock([&](sim::CardReader& r) { r.remove(slot); });
  }

  std::shared_ptr<sim::CardReader> reader_;
};

TEST_F(IfdHandler, CapabilitiesOfTheTwoSlots) {
  EXPECT_EQ(hx(capability(kContact, TAG_IFD_SLOTS_NUMBER).data), "02");
  EXPECT_EQ(hx(capability(kContact, TAG_IFD_SLOT_THREAD_SAFE).data), "00");
  EXPECT_EQ(hx(capability(kContact, TAG_IFD_THREAD_SAFE).data), "01");
  EXPECT_EQ(hx(capability(kContact, TAG_IFD_SIMULTANEOUS_ACCESS).data), "10");
  // No card powered: an empty ATR.
  const Reply atr = capability(kContactless, TAG_IFD_ATR);
  EXPECT_EQ(atr.rc, IFD_SUCCESS);
  EXPECT_TRUE(atr.data.empty());

  for (DWORD tag : {DWORD{0x0FB3} /* polling thread with time-out */, DWORD{SCARD_ATTR_VENDOR_NAME}, DWORD{0x12345678}}) {
    EXPECT_EQ(capability(kContact, tag).rc, IFD_ERROR_TAG) << std::hex << tag;
  }
  EXPECT_EQ(capability(kContact, TAG_IFD_SLOTS_NUMBER, 0).rc, IFD_ERROR_INSUFFICIENT_BUFFER);
  UCHAR one = 1;
  EXPECT_EQ(IFDHSetCapabilities(kContact, 0x12345678, 1, &one), IFD_ERROR_TAG);
  EXPECT_EQ(IFDHSetCapabilities(kContact, TAG_IFD_SLOTS_NUMBER, 1, &one), IFD_ERROR_VALUE_READ_ONLY);
  EXPECT_TRUE(wire().empty());
}

TEST_F(IfdHandler, PresenceBySlotStateAndActivation) {
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_PRESENT);
  EXPECT_EQ(IFDHICCPresence(kContactless), IFD_ICC_PRESENT);
  // The contactless card is found by an activation and halted again.
  EXPECT_EQ(wire(), (std::vector<std::string>{"322100", "32240002", "32250002"}));

  remove(sim::kContactSlot);
  remove(sim::kFieldSlot);
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(IFDHICCPresence(kContactless), IFD_ICC_NOT_PRESENT);
}

TEST_F(IfdHandler, ContactPowerUpGivesTheAtrAndPowerDownForgetsIt) {
  const Reply up = power(kContact, IFD_POWER_UP);
  ASSERT_EQ(up.rc, IFD_SUCCESS);
  EXPECT_EQ(hx(up.data), "3B6C00004F5256412050424F43203230");
  EXPECT_EQ(hx(capability(kContact, TAG_IFD_ATR).data), hx(up.data));
  EXPECT_EQ(hx(capability(kContact, SCARD_ATTR_ATR_STRING).data), hx(up.data));
  EXPECT_EQ(IFDHSetProtocolParameters(kContact, SCARD_PROTOCOL_T0, 0, 0, 0, 0), IFD_SUCCESS);

  const Reply down = power(kContact, IFD_POWER_DOWN);
  EXPECT_EQ(down.rc, IFD_SUCCESS);
  EXPECT_TRUE(down.data.empty());
  EXPECT_TRUE(capability(kContact, TAG_IFD_ATR).data.empty());
  EXPECT_EQ(wire(), (std::vector<std::string>{"3222000200", "322300"}));
}

TEST_F(IfdHandler, ContactlessPowerUpBuildsTheAtrFromTheActivation) {
  const Reply up = power(kContactless, IFD_POWER_UP);
  ASSERT_EQ(up.rc, IFD_SUCCESS);
  // ATS 06 75 77 81 02 80: one historical byte, 80.
  EXPECT_EQ(hx(up.data), "3B8180018080");
  EXPECT_EQ(power(kContactless, IFD_POWER_DOWN).rc, IFD_SUCCESS);
  EXPECT_EQ(wire(), (std::vector<std::string>{"32240002", "32250002"}));
}

TEST_F(IfdHandler, SelectOnBothSlotsGoesToTheRightCard) {
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  ASSERT_EQ(power(kContactless, IFD_POWER_UP).rc, IFD_SUCCESS);
  forget();
  const Reply contact = transmit(kContact, kSelectPse);
  ASSERT_EQ(contact.rc, IFD_SUCCESS);
  EXPECT_EQ(hx(contact.data), kPseFci);
  // The sample card answers on both interfaces (it has no PPSE).
  const Reply contactless = transmit(kContactless, kSelectPse);
  ASSERT_EQ(contactless.rc, IFD_SUCCESS);
  EXPECT_EQ(hx(contactless.data), kPseFci);
  EXPECT_EQ(hx(transmit(kContactless, kSelectPpse).data), "6A82");
  EXPECT_EQ(wire(), (std::vector<std::string>{"322600" + hx(kSelectPse), "3226FF" + hx(kSelectPse),
                                              "3226FF" + hx(kSelectPpse)}));
}

TEST_F(IfdHandler, PresenceLeavesACardInUseAlone) {
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  ASSERT_EQ(power(kContactless, IFD_POWER_UP).rc, IFD_SUCCESS);
  forget();
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_PRESENT);
  EXPECT_EQ(IFDHICCPresence(kContactless), IFD_ICC_PRESENT);
  // The slot state only; no activation that would reset the contactless card.
  EXPECT_EQ(wire(), (std::vector<std::string>{"322100"}));
  EXPECT_EQ(transmit(kContact, kSelectPse).rc, IFD_SUCCESS);
  EXPECT_EQ(transmit(kContactless, kSelectPpse).rc, IFD_SUCCESS);
}

TEST_F(IfdHandler, TheAntennaIsNotProbedWhileTheContactCardIsInUse) {
  // The sample card has both interfaces: the field would reset the session
  // on its contact interface.
  EXPECT_EQ(IFDHICCPresence(kContactless), IFD_ICC_PRESENT);
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  forget();
  EXPECT_EQ(IFDHICCPresence(kContactless), IFD_ICC_PRESENT);
  EXPECT_TRUE(wire().empty());
  ASSERT_EQ(power(kContact, IFD_POWER_DOWN).rc, IFD_SUCCESS);
  EXPECT_EQ(IFDHICCPresence(kContactless), IFD_ICC_PRESENT);
  EXPECT_EQ(wire(), (std::vector<std::string>{"322300", "32240002", "32250002"}));
}

TEST_F(IfdHandler, ApduOfWrongLengthIsRefusedUnsent) {
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  forget();
  // 505 bytes fill one command payload (508 with 32 26 00); 506 do not.
  for (std::size_t size : {0, 1, 3, 506, 600}) {
    const Reply r = transmit(kContact, Bytes(size, 0x00));
    EXPECT_EQ(r.rc, IFD_COMMUNICATION_ERROR) << size;
    EXPECT_TRUE(r.data.empty());
  }
  EXPECT_TRUE(sent_to_reader(1).empty());
  EXPECT_EQ(transmit(kContact, Bytes(505, 0x00)).rc, IFD_SUCCESS);
  EXPECT_EQ(wire().size(), 1u);
}

TEST_F(IfdHandler, ApduToAnUnpoweredCardIsRefusedUnsent) {
  EXPECT_EQ(transmit(kContact, kSelectPse).rc, IFD_COMMUNICATION_ERROR);
  EXPECT_EQ(transmit(kContactless, kSelectPpse).rc, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(sent_to_reader(1).empty());
}

TEST_F(IfdHandler, ResponseLargerThanTheCallersBuffer) {
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  UCHAR out[8];
  DWORD len = sizeof out;
  SCARD_IO_HEADER pci{SCARD_PROTOCOL_T1, 0};
  EXPECT_EQ(IFDHTransmitToICC(kContact, pci, const_cast<PUCHAR>(kSelectPse.data()),
                              static_cast<DWORD>(kSelectPse.size()), out, &len, nullptr),
            IFD_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(len, 0u);
}

TEST_F(IfdHandler, NoCardToPowerUp) {
  load("contactless_only.json");
  const Reply up = power(kContact, IFD_POWER_UP);
  EXPECT_EQ(up.rc, IFD_ERROR_POWER_ACTION);
  EXPECT_TRUE(up.data.empty());
  remove(sim::kFieldSlot);
  EXPECT_EQ(power(kContactless, IFD_POWER_UP).rc, IFD_ERROR_POWER_ACTION);
}

TEST_F(IfdHandler, ContactCardPulledMidApdu) {
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  // The answer breaks off after its header and the card is gone.
  fault({.cut_after = 9});
  remove(sim::kContactSlot);
  const Reply r = transmit(kContact, kSelectPse);
  EXPECT_EQ(r.rc, IFD_RESPONSE_TIMEOUT);
  EXPECT_TRUE(r.data.empty());
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_NOT_PRESENT);

  load("pboc_debit.json");
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_PRESENT);
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  EXPECT_EQ(hx(transmit(kContact, kSelectPse).data), kPseFci);
}

TEST_F(IfdHandler, ContactlessCardLeavesTheFieldMidSession) {
  ASSERT_EQ(power(kContactless, IFD_POWER_UP).rc, IFD_SUCCESS);
  remove(sim::kFieldSlot);
  EXPECT_EQ(transmit(kContactless, kSelectPpse).rc, IFD_ICC_NOT_PRESENT);
  // The card is back at once, but pcscd sees it go first.
  load("pboc_debit.json");
  forget();
  EXPECT_EQ(IFDHICCPresence(kContactless), IFD_ICC_NOT_PRESENT);
  EXPECT_TRUE(wire().empty());
  EXPECT_EQ(IFDHICCPresence(kContactless), IFD_ICC_PRESENT);
  EXPECT_EQ(transmit(kContactless, kSelectPpse).rc, IFD_COMMUNICATION_ERROR);  // not powered again yet
  ASSERT_EQ(power(kContactless, IFD_POWER_UP).rc, IFD_SUCCESS);
  EXPECT_EQ(transmit(kContactless, kSelectPpse).rc, IFD_SUCCESS);
}

TEST_F(IfdHandler, SilentReaderEndsWithinItsTimeOutAndTheNextCallWorks) {
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  fault({.silent = true});
  Reply r;
  const long long ms = elapsed_ms([&] { r = transmit(kContact, kSelectPse); });
  EXPECT_EQ(r.rc, IFD_RESPONSE_TIMEOUT);
  // The card commands' 5 s, no more.
  EXPECT_GE(ms, 4900);
  EXPECT_LT(ms, 7000);
  EXPECT_EQ(hx(transmit(kContact, kSelectPse).data), kPseFci);
}

TEST_F(IfdHandler, FrameFaultsAreCommunicationErrorsAndTheNextCallWorks) {
  struct Case {
    const char* what;
    sim::AnswerFault fault;
  };
  const Case cases[] = {
      {"bad check byte", {.bad_check = true}},
      {"no ETX", {.bad_etx = true}},
      {"no STX", {.first_byte = std::uint8_t{0x06}}},
      {"length 1", {.announced_length = std::uint16_t{1}}},
      {"length 600", {.announced_length = std::uint16_t{600}}},
  };
  ASSERT_EQ(power(kContact, IFD_POWER_UP).rc, IFD_SUCCESS);
  for (const auto& c : cases) {
    fault(c.fault);
    const Reply r = transmit(kContact, kSelectPse);
    EXPECT_EQ(r.rc, IFD_COMMUNICATION_ERROR) << c.what;
    EXPECT_TRUE(r.data.empty()) << c.what;
    // Whatever is left of the spoilt answer is not taken for the next one.
    EXPECT_EQ(hx(transmit(kContact, kSelectPse).data), kPseFci) << c.what;
  }
  fault({.bad_check = true});
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_COMMUNICATION_ERROR);
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_PRESENT);
}

TEST_F(IfdHandler, ControlAnswersAnEmptyFeatureListAndRefusesTheRest) {
  UCHAR out[32];
  DWORD returned = 99;
  EXPECT_EQ(IFDHControl(kContact, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, out, sizeof out, &returned), IFD_SUCCESS);
  EXPECT_EQ(returned, 0u);
  returned = 99;
  EXPECT_EQ(IFDHControl(kContact, SCARD_CTL_CODE(1), nullptr, 0, out, sizeof out, &returned), IFD_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(wire().empty());
}

TEST_F(IfdHandler, ADeviceThatCannotBeOpenedSaysWhyInTheLog) {
  struct Case {
    const char* name;
    const char* logged;
  };
  const Case cases[] = {
      {"/dev/orva-no-such-device", "/dev/orva-no-such-device: No such file or directory"},
      {"/dev/null:115200", "/dev/null"},
      {"/dev/ttyS0:fast", "/dev/ttyS0:fast"},
      {"/dev/ttyS0:0", "baud rate"},
      {"usb:0471/0123", "0471/0124"},
  };
  for (const auto& c : cases) {
    take_log();
    EXPECT_EQ(IFDHCreateChannelByName(0x20000, const_cast<LPSTR>(c.name)), IFD_COMMUNICATION_ERROR) << c.name;
    const auto lines = take_log();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].substr(0, 2), "3 ") << lines[0];  // critical
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    EXPECT_EQ(IFDHICCPresence(0x20000), IFD_COMMUNICATION_ERROR);
  }
}

TEST_F(IfdHandler, ThePortIsHeldWhileTheReaderIsOpen) {
  take_log();
  // A second reader on the same device does not open it a second time.
  const std::string name = sim().slave_path();
  EXPECT_EQ(IFDHCreateChannelByName(0x10000, const_cast<LPSTR>(name.c_str())), IFD_COMMUNICATION_ERROR);
  const auto lines = take_log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];
  // Closing one slot keeps the reader; closing both frees the port.
  IFDHCloseChannel(kContactless);
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_PRESENT);
  IFDHCloseChannel(kContact);
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_COMMUNICATION_ERROR);
  EXPECT_EQ(IFDHCreateChannelByName(0x10000, const_cast<LPSTR>(name.c_str())), IFD_SUCCESS);
  EXPECT_EQ(IFDHICCPresence(0x10000), IFD_ICC_PRESENT);
  IFDHCloseChannel(0x10000);
}

// The HID reader model, reached through ORVA_HID_0471_0124 as the HID
// reader library reaches it.
class IfdHandlerHid : public IfdHandler {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    reader_ = sim::CardReader::install(sim());
    load("pboc_debit.json");
    socket_path_ = ::testing::TempDir() + "orva-pcsc-hid-" + std::to_string(::getpid()) + ".sock";
    hid_ = std::make_unique<sim::HidDevice>(sim());
    std::string error;
    ASSERT_TRUE(hid_->start(socket_path_, &error)) << error;
    platform::set_environment("ORVA_HID_0471_0124", socket_path_);
    open_reader("usb:0471/0124:libudev:0:/dev/bus/usb/001/004");
  }
  void TearDown() override {
    IFDHCloseChannel(kContactless);
    IFDHCloseChannel(kContact);
    sim().stop();
    hid_.reset();
    reader_.reset();
    SimFixture::TearDown();
  }
  std::unique_ptr<sim::HidDevice> hid_;
  std::string socket_path_;
};

TEST_F(IfdHandlerHid, BothSlotsOverHid) {
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_PRESENT);
  ASSERT_EQ(hx(power(kContact, IFD_POWER_UP).data), "3B6C00004F5256412050424F43203230");
  EXPECT_EQ(hx(transmit(kContact, kSelectPse).data), kPseFci);
  ASSERT_EQ(hx(power(kContactless, IFD_POWER_UP).data), "3B8180018080");
  EXPECT_EQ(transmit(kContactless, kSelectPpse).rc, IFD_SUCCESS);
  // One HID send carries 123 payload bytes: 120 bytes of APDU.
  EXPECT_EQ(transmit(kContact, Bytes(121, 0x00)).rc, IFD_COMMUNICATION_ERROR);
  EXPECT_EQ(wire(), (std::vector<std::string>{"322100", "3222000200", "322600" + hx(kSelectPse), "32240002",
                                              "3226FF" + hx(kSelectPpse)}));
}

}  // namespace
}  // namespace orva::test
