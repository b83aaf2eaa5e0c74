#pragma once
// Module selection as the reader sees it: raw escape sequences that switch the
// active module (no answer, except the two-byte acknowledgement of the "\e$"
// family), and the bank-1 address prefixes that travel in front of commands.
#include "sim/module.h"

namespace orva::sim {

class BankPrefixes : public Module {
 public:
  static constexpr int kPriority = 10;
  int take(std::span<const std::uint8_t> input, Simulator& sim) override;
};

class ModuleSelection : public Module {
 public:
  static constexpr int kPriority = 20;
  int take(std::span<const std::uint8_t> input, Simulator& sim) override;
};

// The device-information query "TTORVATT", answered raw with 37 bytes.
class DeviceInfoQuery : public Module {
 public:
  static constexpr int kPriority = 30;
  int take(std::span<const std::uint8_t> input, Simulator& sim) override;
};

}  // namespace orva::sim
