#pragma once
// One reader as pcscd sees it: the channel to the reader's IC module (serial
// port or the HID model's IC device) and its two slots, 0 the contact card
// slot and 1 the contactless antenna. Every command goes through the reader
// library's command layer; this class keeps only what PC/SC needs on top:
// each slot's ATR and whether the card is powered.
//
// Thread-safe: one lock per reader, since both slots share one channel.
// Every call blocks at most for the reader's own time-outs (those of the
// command layer: 2 s for a contact power-on, 5 s for the other card commands,
// plus the rest of an answer).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "pcsc/card_answers.h"
#include "pcsc/device_name.h"
#include "readerkit/ic_channel.h"

namespace orva::pcsc {

inline constexpr std::size_t kSlotCount = 2;
inline constexpr std::size_t kContactSlot = 0;
inline constexpr std::size_t kContactlessSlot = 1;

// The outcome of a reader call, mapped to PC/SC's codes in one place
// (ifd_codes.h).
enum class Outcome {
  kOk,
  kNoCard,         // the reader reported no card (or a card it cannot power)
  kTimeout,        // the reader did not answer (in full) in time
  kFrameFault,     // an answer frame that did not check out
  kNotSent,        // the command could not be sent (channel closed, write failed)
  kBadRequest,     // refused before sending: APDU too short or too long, no such slot
  kNotPowered,     // an APDU for a slot whose card is not powered; nothing sent
  kBadAnswer,      // the reader's answer does not hold what it should (ATR, SW1 SW2)
  kBufferTooSmall, // the caller's buffer cannot hold the response
};

// Where the IC commands go (serial port or HID device); owns it.
class Link {
 public:
  virtual ~Link() = default;
  virtual readerkit::IcChannel& channel() = 0;
};

class Reader {
 public:
  // Opens the device, selects the reader's IC module where the channel needs
  // it. nullptr with the device and the system's reason in *error.
  static std::unique_ptr<Reader> open(const DeviceName& name, std::string* error);
  // A reader on a link of the caller's (the fuzz target's scripted answers).
  static std::unique_ptr<Reader> over(std::unique_ptr<Link> link);
  // Powers nothing off (pcscd powers cards down before it closes a reader);
  // switches a serial reader back to its magnetic-stripe module and closes.
  ~Reader();

  // Is there a card? Contact slot: the module's state command. Contactless:
  // while the card is powered, yes without a command (an activation would
  // reset it); while the contact card is powered, the last answer (a
  // dual-interface card would be reset by the field); otherwise an
  // activation, followed by a halt. After an APDU to
  // the contactless card found it gone or silent, the next call says no
  // once, so that pcscd sees the card go before it is probed again.
  Outcome presence(std::size_t slot, bool* present);
  // Powers the card up (contact power-on or contactless activation) and
  // keeps its ATR; a powered card is powered down first (reset).
  Outcome power_up(std::size_t slot, Atr* atr);
  Outcome power_down(std::size_t slot);
  // The ATR of the powered card (length 0 when none).
  Atr atr(std::size_t slot);
  // Sends a command APDU (4 to max_apdu() bytes) to the powered card and
  // copies the response, SW1 SW2 included, to out (capacity bytes). Nothing
  // is sent for an APDU of another length or a card not powered.
  Outcome transmit(std::size_t slot, std::span<const std::uint8_t> apdu, std::uint8_t* out,
                   std::size_t capacity, std::size_t* out_length);
  // The longest command APDU one command payload carries on this channel.
  std::size_t max_apdu();

 private:
  struct Slot {
    bool powered = false;
    bool report_removed = false;
    Atr atr;
  };
  explicit Reader(std::unique_ptr<Link> link) : link_(std::move(link)) {}
  Outcome power_up_locked(std::size_t slot, Atr* atr);
  Outcome power_down_locked(std::size_t slot);

  std::mutex mu_;
  std::unique_ptr<Link> link_;
  std::array<Slot, kSlotCount> slots_{};
  bool contactless_seen_ = false;  // what the antenna's last probe found
};

}  // namespace orva::pcsc
