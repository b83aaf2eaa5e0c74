#pragma once
// The reader's magnetic-stripe module: a character protocol of escape
// sequences (no reader frame). A read or write command arms the module; the
// swipe comes later (an event on the simulator's timeline); "\ej" asks for
// the module's verdict, which follows the swipe.
//
// Commands (after an optional bank-1 address prefix, which the prefix module
// consumes):
//   1B 5D     read track 2          1B 54 5D  read track 3
//   1B 42 5D  read tracks 2 and 3   1B 46 5D  read tracks 1, 2 and 3
//   1B 4C, 1B 4E, 1B 42 34          prepare a two-track read (no answer)
//   1B 74 data 1D 1B 5C             write: data = t2 | "A" t3 | t2 "A" t3 |
//                                   t2 "A" t3 "%" t1
//   1B 6A     verdict request ("\ej")
//   1B 30     reset ("\e0"): disarms the module, a pending swipe is dropped
//
// Answers:
//   data of a read, sent at the swipe: ESC, then "s" t2 for track 2, "A" t3
//   for track 3, "%" t1 for track 1 (in that order), then "?" and FS (1C). A
//   track the module fails to read keeps its marker and carries no data.
//   verdict, sent once the swipe has happened and "\ej" has arrived (in
//   either order), once per armed command:
//     track-2 commands: 3 bytes 1B s v     (v: 'p' success, 'q' failure;
//                                           s: '0' success, '1' failure)
//     other commands:   4 bytes 1B m '0' v (m: '0' success; on failure 'B'
//                                           when several tracks failed, 'T'
//                                           track 3, 'F' track 1, '2' track 2)
//   "\ej" while nothing is armed (or after the verdict) gets no answer.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/module.h"

namespace orva::sim {

class Simulator;

// Track texts of the card, without marker characters.
struct StripeTracks {
  std::string track1;
  std::string track2;
  std::string track3;
  bool operator==(const StripeTracks&) const = default;
};

struct StripeSetup {
  StripeTracks card;
  // Time from a read or write command to the swipe; nullopt: the swipe never
  // comes (the module stays silent until reset).
  std::optional<int> swipe_after_ms = 0;
  // Tracks (1, 2, 3) the module fails to read, resp. to write.
  std::set<int> unreadable;
  std::set<int> unwritable;
  // False: the data of a read are sent, the verdict never.
  bool send_verdict = true;
  // When set, every swipe sends exactly these bytes instead of the data and
  // the verdict (a malformed or unusual answer).
  std::optional<std::vector<std::uint8_t>> raw_answer;

  // From a profile section such as
  //   {"track1": "...", "track2": "...", "track3": "...",
  //    "swipe_after_ms": 300 (null: never), "unreadable": [3],
  //    "unwritable": [], "send_verdict": true}
  // Missing keys keep their defaults. Throws nlohmann::json exceptions on
  // values of the wrong type.
  static StripeSetup from_json(const nlohmann::json& section);
};

enum class StripeCommand {
  kReadTrack2,
  kReadTrack3,
  kReadTracks23,
  kReadTracks123,
  kPrepare,  // one of 1B 4C, 1B 4E, 1B 42 34
  kWrite,
  kVerdictRequest,
  kReset,
};

class StripeModule : public Module {
 public:
  static constexpr int kPriority = 50;

  // Creates the module and adds it to the simulator.
  static std::shared_ptr<StripeModule> install(Simulator& sim, StripeSetup setup = {});

  explicit StripeModule(StripeSetup setup = {});

  // Configuration and inspection: call on the simulator thread or under
  // Simulator::with_lock (tests), or before the simulator starts.
  StripeSetup& setup() { return setup_; }
  void set_tracks(StripeTracks tracks) { setup_.card = std::move(tracks); }
  // A swipe event on the timeline: the card passes delay_ms from now. It
  // serves the command armed at that time; without one it is lost.
  void swipe_after(Simulator& sim, int delay_ms);
  // Commands recognised, in order.
  const std::vector<StripeCommand>& commands() const { return commands_; }
  // Track data of each write command received (only the tracks it carried).
  const std::vector<StripeTracks>& writes() const { return writes_; }
  // Whether a command waits for its swipe or verdict request.
  bool armed() const { return armed_.has_value(); }
  void clear_log();

  int take(std::span<const std::uint8_t> input, Simulator& sim) override;

 private:
  struct Operation {
    bool write = false;
    std::set<int> tracks;
    StripeTracks data;  // write: what the host sent
  };

  void arm(Operation op, Simulator& sim);
  void swipe(Simulator& sim);
  void send_verdict(Simulator& sim);
  std::vector<std::uint8_t> read_data(const Operation& op) const;
  std::set<int> failed_tracks(const Operation& op) const;

  StripeSetup setup_;
  std::optional<Operation> armed_;
  bool swiped_ = false;
  bool verdict_requested_ = false;
  // Identifies the armed command; a scheduled swipe for an older one is void.
  std::uint64_t generation_ = 0;
  std::vector<StripeCommand> commands_;
  std::vector<StripeTracks> writes_;
};

}  // namespace orva::sim
