#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace orva::sim {

class Simulator;

// One part of the simulated reader (module selection, IC frames, device
// information, magnetic stripe, ID card...). The simulator offers every
// module, in priority order, the bytes the host has sent and not yet been
// consumed; the first module that recognises its command takes it.
class Module {
 public:
  static constexpr int kNotMine = 0;
  static constexpr int kNeedMore = -1;

  virtual ~Module() = default;

  // Looks at the start of the unconsumed input. Returns the number of bytes
  // taken (> 0, after reacting to them through sim), kNotMine, or kNeedMore
  // when the input is a prefix of one of this module's commands. Called on
  // the simulator thread with the simulator's lock held.
  virtual int take(std::span<const std::uint8_t> input, Simulator& sim) = 0;
};

// Matches the start of input against fixed byte sequences: the length of the
// first sequence input starts with (its position in *index), kNeedMore when
// input is a proper prefix of one, else kNotMine.
int match_any(std::span<const std::uint8_t> input, std::span<const std::string_view> patterns,
              std::size_t* index);

}  // namespace orva::sim
