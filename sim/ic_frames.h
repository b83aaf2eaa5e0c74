#pragma once
// The reader's IC module as seen through reader frames: a frame from the host
// carries a command payload (two-byte command code, then parameters); the
// answer frame carries two status bytes and the answer data. Commands are
// served by a table of handlers keyed by the command code, which the card
// models extend.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "sim/module.h"

namespace orva::sim {

struct IcAnswer {
  std::uint16_t status = 0x0000;  // 00 00: the command succeeded
  std::vector<std::uint8_t> data;
};

// Reader status for a command code without a handler, and for a command frame
// whose check byte or ETX is wrong.
inline constexpr std::uint16_t kStatusUnknownCommand = 0x0004;
inline constexpr std::uint16_t kStatusBadFrame = 0x0002;

// Returns the answer to a command payload, or nullopt for silence.
using IcHandler =
    std::function<std::optional<IcAnswer>(std::span<const std::uint8_t> payload, Simulator& sim)>;

// Ways to spoil one answer frame; they combine.
struct AnswerFault {
  bool silent = false;                        // no answer at all
  int delay_ms = 0;                           // answer this much later
  bool bad_check = false;                     // check byte inverted
  bool bad_etx = false;                       // 0x04 in place of ETX
  std::vector<std::uint8_t> stray_before;     // bytes sent before the frame
  std::optional<std::uint8_t> first_byte;     // replaces STX
  std::optional<std::uint16_t> status;        // replaces the reader status
  std::optional<std::uint16_t> announced_length;  // replaces the length field
  std::optional<std::size_t> cut_after;       // send only this many frame bytes
};

class IcFrames : public Module {
 public:
  static constexpr int kPriority = 40;

  IcFrames();

  void set_handler(std::uint16_t command, IcHandler handler);
  void remove_handler(std::uint16_t command);
  // A fixed answer for a command code.
  void set_answer(std::uint16_t command, IcAnswer answer);
  // The next answer gets this fault (queued faults apply in order).
  void queue_fault(AnswerFault fault);
  // Every answer gets this fault until cleared (queued faults go first).
  void set_fault(std::optional<AnswerFault> fault);
  // Command payloads received, in order.
  const std::vector<std::vector<std::uint8_t>>& commands() const { return commands_; }
  void clear_commands() { commands_.clear(); }

  int take(std::span<const std::uint8_t> input, Simulator& sim) override;

  // The answer frame for a status and data with a fault applied.
  static std::vector<std::uint8_t> answer_frame(std::uint16_t status,
                                                std::span<const std::uint8_t> data,
                                                const AnswerFault& fault);

 private:
  std::map<std::uint16_t, IcHandler> handlers_;
  std::deque<AnswerFault> queued_;
  std::optional<AnswerFault> persistent_;
  std::vector<std::vector<std::uint8_t>> commands_;
};

}  // namespace orva::sim
