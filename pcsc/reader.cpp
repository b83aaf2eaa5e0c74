#include "pcsc/reader.h"

#include "readerkit/bank.h"
#include "readerkit/ic_commands.h"
#include "readerkit/library_state.h"
#include "readerkit/serial_link.h"
#include "wqkt/hid_ic_channel.h"
#include "wqkt/hid_transport.h"

namespace orva::pcsc {
namespace {

constexpr int kIcModule = 2;
constexpr int kStripeModule = 0;
constexpr std::int32_t kContactSlotType = 0;  // slot byte 00, the main contact slot
// The wait a contact power-on asks of the reader, in seconds (also its time-out).
constexpr std::int32_t kPowerOnWait = 2;
// The parameter of contactless activation and halt.
constexpr std::int32_t kActivationParameter = 2;
constexpr std::size_t kMinApdu = 4;
constexpr std::size_t kApduHeader = 3;  // 32 26 slot

// A serial reader: the reader library's port state (bank mode 0), one per reader.
class SerialLink final : public Link {
 public:
  SerialLink() : channel_(state_) {}
  ~SerialLink() override {
    if (state_.port.is_open()) readerkit::select_module(state_, kStripeModule);
    readerkit::close_port(state_);
  }
  bool open(const DeviceName& name, std::string* error) {
    if (readerkit::open_port_path(state_, name.path, name.baud) != 0) {
      *error = readerkit::last_port_error(state_);
      return false;
    }
    if (readerkit::select_module(state_, kIcModule) != 0) {
      *error = name.path + ": the IC module selection was not sent";
      readerkit::close_port(state_);
      return false;
    }
    return true;
  }
  readerkit::IcChannel& channel() override { return channel_; }

 private:
  readerkit::LibraryState state_;
  readerkit::SerialIcChannel channel_;
};

// The HID reader model's IC device.
class HidLink final : public Link {
 public:
  HidLink() : channel_(hid_) {}
  ~HidLink() override { hid_.close(); }
  bool open(const DeviceName& name, std::string* error) {
    if (name.vendor != wqkt::kVendor || name.product != wqkt::kProductModule2) {
      *error = "usb device is not this driver's reader (expected 0471/0124)";
      return false;
    }
    if (!hid_.open(name.vendor, name.product)) {
      *error = "usb:0471/0124: " + hid_.last_error();
      return false;
    }
    return true;
  }
  readerkit::IcChannel& channel() override { return channel_; }

 private:
  wqkt::HidTransport hid_;
  wqkt::HidIcChannel channel_;
};

// The command layer's results: -1 not sent, -2 / -4 no (complete) answer in
// time, -3 / -5 / -6 a bad frame, -9 a reader status other than 0.
Outcome from_command(int rc) {
  if (rc >= 0) return Outcome::kOk;
  switch (rc) {
    case -9: return Outcome::kNoCard;
    case -2:
    case -4: return Outcome::kTimeout;
    case -1: return Outcome::kNotSent;
    default: return Outcome::kFrameFault;
  }
}

}  // namespace

std::unique_ptr<Reader> Reader::open(const DeviceName& name, std::string* error) {
  if (name.kind == DeviceName::Kind::kHid) {
    auto link = std::make_unique<HidLink>();
    if (!link->open(name, error)) return nullptr;
    return std::unique_ptr<Reader>(new Reader(std::move(link)));
  }
  auto link = std::make_unique<SerialLink>();
  if (!link->open(name, error)) return nullptr;
  return std::unique_ptr<Reader>(new Reader(std::move(link)));
}

std::unique_ptr<Reader> Reader::over(std::unique_ptr<Link> link) {
  return std::unique_ptr<Reader>(new Reader(std::move(link)));
}

Reader::~Reader() = default;

std::size_t Reader::max_apdu() {
  std::lock_guard lock(mu_);
  const std::size_t payload = link_->channel().max_payload();
  return payload > kApduHeader ? payload - kApduHeader : 0;
}

Outcome Reader::presence(std::size_t slot, bool* present) {
  *present = false;
  if (slot >= kSlotCount) return Outcome::kBadRequest;
  std::lock_guard lock(mu_);
  auto& channel = link_->channel();
  if (slot == kContactSlot) {
    const Outcome o = from_command(readerkit::contact_check_state(channel, kContactSlotType));
    if (o == Outcome::kNoCard) {
      slots_[slot].powered = false;
      slots_[slot].atr = Atr{};
      return Outcome::kOk;
    }
    *present = o == Outcome::kOk;
    return o;
  }
  Slot& s = slots_[slot];
  if (s.report_removed) {
    s.report_removed = false;
    contactless_seen_ = false;
    return Outcome::kOk;
  }
  if (s.powered) {
    *present = true;
    return Outcome::kOk;
  }
  // A dual-interface card in use in the contact slot is reset by the field:
  // the antenna is not probed meanwhile, its last answer stands.
  if (slots_[kContactSlot].powered) {
    *present = contactless_seen_;
    return Outcome::kOk;
  }
  std::array<std::uint8_t, readerkit::kMaxAnswerData> answer{};
  const Outcome o = from_command(readerkit::contactless_activate(channel, kActivationParameter, answer));
  if (o == Outcome::kNoCard) {
    contactless_seen_ = false;
    return Outcome::kOk;
  }
  if (o != Outcome::kOk) return o;
  *present = contactless_seen_ = true;
  // Leave the card as it was found: halted until pcscd powers it up.
  readerkit::contactless_halt(channel, kActivationParameter);
  return Outcome::kOk;
}

Outcome Reader::power_up(std::size_t slot, Atr* atr) {
  if (slot >= kSlotCount) return Outcome::kBadRequest;
  std::lock_guard lock(mu_);
  return power_up_locked(slot, atr);
}

Outcome Reader::power_up_locked(std::size_t slot, Atr* atr) {
  Slot& s = slots_[slot];
  if (s.powered) power_down_locked(slot);
  s.report_removed = false;
  auto& channel = link_->channel();
  std::array<std::uint8_t, readerkit::kMaxAnswerData> answer{};
  const int rc = slot == kContactSlot
                     ? readerkit::contact_power_on(channel, kContactSlotType, kPowerOnWait, answer)
                     : readerkit::contactless_activate(channel, kActivationParameter, answer);
  const Outcome o = from_command(rc);
  if (o != Outcome::kOk) return o;
  const auto got = std::span<const std::uint8_t>(answer).first(static_cast<std::size_t>(rc));
  Atr built;
  if (!(slot == kContactSlot ? contact_atr(got, built) : contactless_atr(got, built))) {
    // A card the reader powered but whose answer makes no ATR is switched off again.
    power_down_locked(slot);
    return Outcome::kBadAnswer;
  }
  s.atr = built;
  s.powered = true;
  *atr = built;
  return Outcome::kOk;
}

Outcome Reader::power_down(std::size_t slot) {
  if (slot >= kSlotCount) return Outcome::kBadRequest;
  std::lock_guard lock(mu_);
  return power_down_locked(slot);
}

Outcome Reader::power_down_locked(std::size_t slot) {
  Slot& s = slots_[slot];
  s.powered = false;
  s.atr = Atr{};
  auto& channel = link_->channel();
  const int rc = slot == kContactSlot ? readerkit::contact_power_off(channel, kContactSlotType)
                                      : readerkit::contactless_halt(channel, kActivationParameter);
  const Outcome o = from_command(rc);
  // A card that is gone is powered down as far as PC/SC is concerned.
  return o == Outcome::kNoCard ? Outcome::kOk : o;
}

Atr Reader::atr(std::size_t slot) {
  if (slot >= kSlotCount) return Atr{};
  std::lock_guard lock(mu_);
  return slots_[slot].atr;
}

Outcome Reader::transmit(std::size_t slot, std::span<const std::uint8_t> apdu, std::uint8_t* out,
                         std::size_t capacity, std::size_t* out_length) {
  *out_length = 0;
  if (slot >= kSlotCount) return Outcome::kBadRequest;
  std::lock_guard lock(mu_);
  auto& channel = link_->channel();
  const std::size_t payload = channel.max_payload();
  if (apdu.size() < kMinApdu || apdu.size() + kApduHeader > payload) return Outcome::kBadRequest;
  Slot& s = slots_[slot];
  if (!s.powered) return Outcome::kNotPowered;

  std::array<std::uint8_t, readerkit::kMaxAnswerData> response{};
  const std::int32_t slot_type = slot == kContactSlot ? kContactSlotType : readerkit::kContactlessSlotType;
  const int rc = readerkit::icc_exchange(channel, slot_type, apdu, response);
  const Outcome o = from_command(rc);
  // A contact card the reader reports gone is unpowered (the slot state
  // tells pcscd). A contactless card that is gone or silent has left the
  // field as far as its session goes: pcscd is told it was removed.
  if (o == Outcome::kNoCard || (slot == kContactlessSlot && o == Outcome::kTimeout)) {
    s.powered = false;
    s.atr = Atr{};
    if (slot == kContactlessSlot) s.report_removed = true;
  }
  if (o != Outcome::kOk) return o;
  switch (copy_response(std::span<const std::uint8_t>(response).first(static_cast<std::size_t>(rc)), out,
                        capacity, out_length)) {
    case CopyResult::kOk: return Outcome::kOk;
    case CopyResult::kNoStatusWord: return Outcome::kBadAnswer;
    case CopyResult::kBufferTooSmall: return Outcome::kBufferTooSmall;
  }
  return Outcome::kBadAnswer;
}

}  // namespace orva::pcsc
