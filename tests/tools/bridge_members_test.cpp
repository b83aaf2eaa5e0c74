// The member names the bridge and the page module carry, held to the
// control's dispatch table: a member added, renamed or removed there fails
// here until both follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "control/shell/dispatch_interface.h"
#include "tools/orva-bridge/control_host.h"

namespace orva::bridge {
namespace {

// Reads the whole page module through a path joined at compile time. A file that cannot be opened
// leaves the string empty, which the caller asserts against before it compares any names.
std::string module_text() {
  std::ifstream in(ORVA_BRIDGE_WEB_DIR "/orva-control.js");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names of `export const NAME = Object.freeze([...]);`.
std::set<std::string> exported_list(const std::string& text, const std::string& name) {
  // The declaration is found by its exact text, spaces included. One written with other spacing is
  // not found, so the set comes back empty and the comparison with the table fails.
  const std::string head = "export const " + name + " = Object.freeze([";
  const std::size_t start = text.find(head);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find("]);", start);
  const std::string body = text.substr(start + head.size(), end - start - head.size());
  std::set<std::string> names;
  // Only single-quoted names count, and group 1 drops the quotes: 'NtReadCard' gives NtReadCard.
  const std::regex quoted("'([^']*)'");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), quoted); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

// A set on both sides makes the comparison independent of the order in which the table and the
// module list their names.
std::set<std::string> dispatch_names(std::uint16_t kind) {
  std::set<std::string> names;
  for (const OrvaMemberDesc& m : control::dispatch_members()) {
    if (m.kind == kind) names.insert(m.name);
  }
  return names;
}

TEST(BridgeMembers, PageModuleListsExactlyTheDispatchTable) {
  const std::string text = module_text();
  ASSERT_FALSE(text.empty()) << "cannot read orva-control.js";
  EXPECT_EQ(exported_list(text, "METHODS"), dispatch_names(ORVA_MEMBER_METHOD));
  EXPECT_EQ(exported_list(text, "PROPERTIES"), dispatch_names(ORVA_MEMBER_PROPERTY));
}

TEST(BridgeMembers, HostsNamesAreTheControlsMethods) {
  for (const std::string_view name : {kAbortMethod, kAboutMethod}) {
    const OrvaMemberDesc* m = control::find_member_by_name(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->kind, ORVA_MEMBER_METHOD) << name;
    // The spelling is compared as well, so a lookup that ignored case could not hide a difference.
    EXPECT_EQ(std::string_view(m->name), name);
  }
  // Every card-number method of the table, and nothing else.
  std::set<std::string> card_number;
  for (const std::string& name : dispatch_names(ORVA_MEMBER_METHOD)) {
    // The search runs on a lower-case copy, but the table's own spelling goes into the set, so
    // kCardNumberMethods must match it to the letter.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("getcardnumber") != std::string::npos) card_number.insert(name);
  }
  EXPECT_EQ(std::set<std::string>(std::begin(kCardNumberMethods), std::end(kCardNumberMethods)), card_number);
}

}  // namespace
}  // namespace orva::bridge
