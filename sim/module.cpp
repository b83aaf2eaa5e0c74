#include "sim/module.h"

#include <algorithm>

namespace orva::sim {

int match_any(std::span<const std::uint8_t> input, std::span<const std::string_view> patterns,
              std::size_t* index) {
  bool partial = false;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const auto& p = patterns[i];
    const std::size_t n = std::min(p.size(), input.size());
    if (!std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n), p.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
      continue;
    }
    if (n == p.size()) {
      *index = i;
      return static_cast<int>(p.size());
    }
    partial = true;
  }
  return partial ? Module::kNeedMore : Module::kNotMine;
}

}  // namespace orva::sim
