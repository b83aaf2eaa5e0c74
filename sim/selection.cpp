#include "sim/selection.h"

#include <string_view>
#include <vector>

#include "sim/simulator.h"

namespace orva::sim {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kPrefixes[] = {"\x7E\x25\x41\xFF\xFF\xFF"sv, "\x7E\x25\x40\xFF\xFF\xFF"sv};

struct Selection {
  std::string_view bytes;
  ActiveModule module;
  bool acknowledged;  // the "\e$" family answers with two bytes
};

constexpr Selection kSelections[] = {
    {"\x1B%B"sv, ActiveModule::kStripe, false}, {"\x1B%\""sv, ActiveModule::kStripe, false},
    {"\x1B%I4"sv, ActiveModule::kIc, false},     {"\x1B%S1"sv, ActiveModule::kS1, false},
    {"\x1B%S4"sv, ActiveModule::kS4, false},     {"\x1B%A"sv, ActiveModule::kOther, false},
    {"\x1B%C"sv, ActiveModule::kOther, false},   {"\x1B%D"sv, ActiveModule::kOther, false},
    {"\x1B%K"sv, ActiveModule::kOther, false},   {"\x1B$B"sv, ActiveModule::kStripe, true},
    {"\x1B$I0"sv, ActiveModule::kIc, true},      {"\x1B$S4"sv, ActiveModule::kS4, true},
};

constexpr std::string_view kDeviceInfoQuery = "TTORVATT";

}  // namespace

int BankPrefixes::take(std::span<const std::uint8_t> input, Simulator& sim) {
  std::size_t index = 0;
  const int n = match_any(input, kPrefixes, &index);
  if (n > 0) {
    const auto& p = kPrefixes[index];
    sim.state().last_prefix.assign(p.begin(), p.end());
  }
  return n;
}

int ModuleSelection::take(std::span<const std::uint8_t> input, Simulator& sim) {
  std::string_view patterns[std::size(kSelections)];
  for (std::size_t i = 0; i < std::size(kSelections); ++i) patterns[i] = kSelections[i].bytes;
  std::size_t index = 0;
  const int n = match_any(input, patterns, &index);
  if (n > 0) {
    const auto& s = kSelections[index];
    sim.state().active = s.module;
    sim.state().selections.push_back({{s.bytes.begin(), s.bytes.end()}, sim.state().line_baud});
    if (s.acknowledged) sim.send(sim.state().bank2_ack);
  }
  return n;
}

int DeviceInfoQuery::take(std::span<const std::uint8_t> input, Simulator& sim) {
  std::size_t index = 0;
  const std::string_view patterns[] = {kDeviceInfoQuery};
  const int n = match_any(input, patterns, &index);
  if (n > 0) sim.send(sim.state().device_info);
  return n;
}

}  // namespace orva::sim
