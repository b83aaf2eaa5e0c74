#pragma once
// The reader's resident ID card module. Frames both ways:
//   AA AA AA 96 69, length (2 bytes, high first), body, where the host's body
//   is the command bytes and a check byte, and the module's body is three
//   status bytes, data and a check byte. The check byte makes the XOR of the
//   two length bytes and the whole body 0.
// Commands: 20 01 find card, 20 02 select card, 30 01 read base information.
// With a card on the reader the answers are: find 00 00 9F + 4 bytes (length
// 0x0008, check 0x97), select 00 00 90 + 8 bytes (length 0x000C, check 0x9C),
// read 00 00 90, text length 01 00, photo length 04 00, the 256-byte text
// record and the 1024-byte photo (length 0x0508). Without a card: find
// 00 00 80, select 00 00 81, read 00 00 41. Unknown command 00 00 21; a
// command frame with a wrong check byte 00 00 10.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/module.h"

namespace orva::sim {

class Simulator;

inline constexpr std::size_t kIdTextSize = 256;
inline constexpr std::size_t kIdPhotoSize = 1024;

// The card's fields as UTF-8 text. The text record carries each field as
// UCS-2 little-endian, cut to its width and padded with spaces.
struct IdCardData {
  std::string name;         // 15 characters
  std::string sex;          // 1: code, "1" male, "2" female...
  std::string nation;       // 2: code, "01".."56", "97", "98"
  std::string birth;        // 8: YYYYMMDD
  std::string address;      // 35
  std::string id_number;    // 18
  std::string authority;    // 15
  std::string valid_from;   // 8
  std::string valid_until;  // 8
  std::string reserved;     // 18
  std::vector<std::uint8_t> photo = default_photo();  // cut or zero-padded to 1024
  // When set, sent as the text record instead of the encoded fields
  // (cut or zero-padded to 256 bytes).
  std::optional<std::vector<std::uint8_t>> raw_text;

  std::array<std::uint8_t, kIdTextSize> text_record() const;
  std::array<std::uint8_t, kIdPhotoSize> photo_record() const;

  // A recognisable 1024-byte pattern.
  static std::vector<std::uint8_t> default_photo();
  // From a profile section: {"name": "...", "sex": "1", "nation": "01",
  // "birth": "...", "address": "...", "id_number": "...", "authority": "...",
  // "valid_from": "...", "valid_until": "...", "reserved": "...",
  // "photo_hex": "..."}; missing keys stay empty (photo: the default).
  // Throws nlohmann::json exceptions on values of the wrong type and
  // std::invalid_argument on bad photo hex.
  static IdCardData from_json(const nlohmann::json& section);
};

// Ways to spoil the answers to one command; they combine.
struct IdAnswerFault {
  bool silent = false;                                  // no answer at all
  int delay_ms = 0;                                     // answer this much later
  bool bad_check = false;                               // check byte inverted
  std::optional<std::array<std::uint8_t, 3>> status;    // replaces the status bytes
  std::optional<std::uint16_t> announced_length;        // replaces the length field
  std::optional<std::size_t> cut_after;                 // send only this many bytes
  std::optional<std::size_t> body_size;                 // cut or zero-pad the data
};

class IdCardModule : public Module {
 public:
  static constexpr int kPriority = 45;
  static constexpr std::uint16_t kFindCard = 0x2001;
  static constexpr std::uint16_t kSelectCard = 0x2002;
  static constexpr std::uint16_t kReadBaseInfo = 0x3001;

  // Creates the module and adds it to the simulator.
  static std::shared_ptr<IdCardModule> install(Simulator& sim,
                                               std::optional<IdCardData> card = std::nullopt);

  explicit IdCardModule(std::optional<IdCardData> card = std::nullopt);

  // Configuration and inspection: call on the simulator thread or under
  // Simulator::with_lock (tests), or before the simulator starts.
  // nullopt: no card on the reader.
  void set_card(std::optional<IdCardData> card) { card_ = std::move(card); }
  // Every answer to the command gets this fault until cleared (nullopt).
  void set_fault(std::uint16_t command, std::optional<IdAnswerFault> fault);
  // Command bytes of each frame received, in order.
  const std::vector<std::vector<std::uint8_t>>& commands() const { return commands_; }
  void clear_commands() { commands_.clear(); }

  int take(std::span<const std::uint8_t> input, Simulator& sim) override;

  // The module's answer frame for status and data with a fault applied.
  static std::vector<std::uint8_t> answer_frame(std::array<std::uint8_t, 3> status,
                                                std::span<const std::uint8_t> data,
                                                const IdAnswerFault& fault);

 private:
  std::optional<IdCardData> card_;
  std::map<std::uint16_t, IdAnswerFault> faults_;
  std::vector<std::vector<std::uint8_t>> commands_;
};

}  // namespace orva::sim
