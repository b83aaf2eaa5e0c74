#include "common/result_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace orva::result_codes {
namespace {

TEST(ResultCodes, ParsesDecimalHexAndNames) {
  const struct {
    const char* text;
    std::optional<std::int32_t> code;
  } cases[] = {
      {"-102", -102},
      {"11", 11},
      {"0x80020005", static_cast<std::int32_t>(0x80020005u)},
      {"DISP_E_TYPEMISMATCH", static_cast<std::int32_t>(0x80020005u)},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"-102x", std::nullopt},
      {"0x", std::nullopt},
      {"0xZZ", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_code(c.text), c.code) << c.text;
}

TEST(ResultCodes, TheMemberChoosesTheMeaning) {
  ASSERT_NE(find_one(-1, "NtGetBalance"), nullptr);
  ASSERT_NE(find_one(-1, "NtReadCard"), nullptr);
  EXPECT_NE(std::string(find_one(-1, "NtGetBalance")->meaning), find_one(-1, "NtReadCard")->meaning);
  EXPECT_GT(find(-1).size(), 5u);
  EXPECT_TRUE(find(-102, "NtReadCard").empty());
  // A member name is matched whole, never as a prefix of another.
  EXPECT_TRUE(find(-102, "NTgetICCard").empty());
  EXPECT_EQ(code_text(-102), "-102");
  EXPECT_EQ(code_text(static_cast<std::int32_t>(0x80004001u)), "0x80004001");
}

// Every entry says all it has to say, and no code of a member has two
// entries of the same deliverable (the look-up would not know which to show).
TEST(ResultCodes, EntriesAreCompleteAndUnambiguous) {
  std::set<std::tuple<std::int32_t, std::string, std::string>> seen;
  for (const Entry& entry : all()) {
    for (const char* text : {entry.deliverable, entry.layer, entry.members, entry.meaning, entry.cause, entry.check}) {
      ASSERT_NE(text, nullptr);
      EXPECT_FALSE(std::string(text).empty()) << code_text(entry.code);
    }
    std::string_view members = entry.members;
    while (!members.empty()) {
      const std::size_t space = members.find(' ');
      const std::string member(members.substr(0, space));
      EXPECT_TRUE(seen.emplace(entry.code, entry.deliverable, member).second)
          << code_text(entry.code) << " " << member << " has two entries";
      if (space == std::string_view::npos) break;
      members.remove_prefix(space + 1);
    }
  }
}

}  // namespace
}  // namespace orva::result_codes
