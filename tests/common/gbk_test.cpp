#include "common/gbk.h"

#include <gtest/gtest.h>

#include "common/hex.h"

namespace orva::gbk {
namespace {

std::string hex_of(const std::string& s) {
  return hex::to_hex({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

struct UnitCase {
  char16_t unit;
  const char* gbk_hex;  // "" = no mapping
};

TEST(Gbk, AppendUcs2MapsSingleCodeUnits) {
  const UnitCase cases[] = {
      {u'A', "41"},        {0x0000, "00"},      {0x007F, "7F"},
      {0x4E2D, "D6D0"},    // 中
      {0x20AC, "A2E3"},    // euro sign
      {0x3405, "AAA1"},    // Extension A in the user-defined row AA
      {0x3575, "A383"},    {0x39D1, "AAFE"},    {0x4D5A, "ACDB"},
      {0x1E3F, "A8BC"},    // the 2005 edition's A8BC
      {0x7537, "C4D0"},    // 男
      {0x0080, ""},        {0x00FF, ""},        {0xE000, ""},  // AAA1's private-use unit is replaced
      {0xFFFF, ""},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    const bool mapped = append_ucs2(c.unit, out);
    EXPECT_EQ(mapped, c.gbk_hex[0] != '\0') << std::hex << static_cast<int>(c.unit);
    EXPECT_EQ(hex_of(out), std::string("78") + c.gbk_hex) << std::hex << static_cast<int>(c.unit);
  }
}

TEST(Gbk, EveryTwoByteEntryIsFoundAgainByItsCodeUnit) {
  ASSERT_EQ(kEntryCount, 24068u);
  std::size_t extension_a = 0;
  for (std::size_t i = 0x80; i < kEntryCount; ++i) {
    const Entry e = entry_at(i);
    ASSERT_GE(e.lead, 0x81);
    ASSERT_NE(e.trail, 0x7F);
    ASSERT_GE(e.trail, 0x40);
    ASSERT_EQ(to_ucs2(e.lead, e.trail), e.unit);
    // GBK's own Extension A characters sit in row FE; the ID card set adds
    // 237 more in the user-defined rows.
    if (e.unit >= 0x3400 && e.unit <= 0x4DBF && e.lead < 0xFE) ++extension_a;
    std::string out;
    ASSERT_TRUE(append_ucs2(e.unit, out)) << i;
    ASSERT_EQ(out.size(), 2u);
    // No unit is carried twice, so the first entry of each unit is this one.
    ASSERT_EQ(static_cast<std::uint8_t>(out[0]), e.lead) << i;
    ASSERT_EQ(static_cast<std::uint8_t>(out[1]), e.trail) << i;
  }
  EXPECT_EQ(extension_a, 237u);
  const Entry first = entry_at(0x80);
  EXPECT_EQ(first.lead, 0x81);
  EXPECT_EQ(first.trail, 0x40);
  const Entry last = entry_at(kEntryCount - 1);
  EXPECT_EQ(last.lead, 0xFE);
  EXPECT_EQ(last.trail, 0xFE);
  EXPECT_EQ(entry_at(0x41).unit, u'A');
  EXPECT_EQ(entry_at(0x41).lead, 0);
}

TEST(Gbk, ToUcs2RejectsCodesOutsideTheTable) {
  EXPECT_EQ(to_ucs2(0x80, 0x40), 0);
  EXPECT_EQ(to_ucs2(0xFF, 0x40), 0);
  EXPECT_EQ(to_ucs2(0x81, 0x7F), 0);
  EXPECT_EQ(to_ucs2(0x81, 0x3F), 0);
  EXPECT_EQ(to_ucs2(0x81, 0xFF), 0);
  EXPECT_EQ(to_ucs2(0xD6, 0xD0), 0x4E2D);
}

TEST(Gbk, FromUtf8ConvertsAndDropsWhatHasNoMapping) {
  EXPECT_EQ(hex_of(from_utf8("Ab1")), "416231");
  EXPECT_EQ(hex_of(from_utf8("中国")), "D6D0B9FA");
  EXPECT_EQ(hex_of(from_utf8("\u20AC\u3405")), "A2E3AAA1");
  EXPECT_EQ(hex_of(from_utf8("a\u0080b")), "6162");        // no entry
  EXPECT_EQ(hex_of(from_utf8("a\U00020087b")), "6162");    // outside UCS-2
  EXPECT_EQ(hex_of(from_utf8("a\x80\xC3z")), "617A");      // malformed bytes
  EXPECT_EQ(hex_of(from_utf8("a\xC0\x80z")), "617A");      // overlong NUL
  EXPECT_EQ(hex_of(from_utf8("a\xED\xA0\x80z")), "617A");  // encoded surrogate
  EXPECT_EQ(hex_of(from_utf8("\xE4\xB8")), "");            // truncated at the end
  EXPECT_EQ(from_utf8(""), "");
}

}  // namespace
}  // namespace orva::gbk
