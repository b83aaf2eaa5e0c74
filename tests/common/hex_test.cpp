#include "common/hex.h"

#include <gtest/gtest.h>

namespace orva::hex {
namespace {

TEST(Hex, ToHexIsUpperCaseWithoutSeparators) {
  const std::uint8_t data[] = {0x00, 0x9F, 0xab, 0x10};
  EXPECT_EQ(to_hex(data), "009FAB10");
  EXPECT_EQ(to_hex({}), "");
}

TEST(Hex, FromHexAcceptsEitherCaseAndByteSpacing) {
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(from_hex("9f AB 00", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x9F, 0xAB, 0x00}));
}

TEST(Hex, FromHexRejectsBadText) {
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(from_hex("ABC", out));    // odd digit count
  EXPECT_FALSE(from_hex("A BC", out));   // space inside a byte
  EXPECT_FALSE(from_hex("0G", out));
}

}  // namespace
}  // namespace orva::hex
