#pragma once
// Card profiles: JSON files that describe what the reader holds (contact
// slots, contactless field) and how every card behaves. The format is
// described in sim/profiles/README.md.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sim/card/card.h"

namespace orva::sim {

inline constexpr std::uint8_t kContactSlot = 0x00;
// Key of the contactless field among the slots (the APDU slot byte FF).
inline constexpr std::uint8_t kFieldSlot = 0xFF;

struct Profile {
  std::string description;
  std::optional<Bytes> module_info;
  // By slot byte; kFieldSlot is the contactless field. Absent: empty.
  std::map<std::uint8_t, Card> cards;
};

// Parses profile text; on failure returns false with a message naming the
// offending member.
bool parse_profile(std::string_view json, Profile& out, std::string& error);
bool read_profile_file(const std::string& path, Profile& out, std::string& error);

// The directory of the profiles shipped with the simulator, and the path of
// one of them by file name (e.g. "pboc_debit.json").
std::string profile_dir();
std::string profile_path(std::string_view name);

}  // namespace orva::sim
