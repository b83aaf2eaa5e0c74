// The method frame's argument handling: the decimal rule and the copying of
// argument texts into buffers of their kind.
#include "control/shell/method_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::control {
namespace {

TEST(DecimalRule, TakesTheLeadingNumberOfAText) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {
      {"3abc", 3},     {"9600", 9600},    {"", 0},          {"abc", 0},
      {"  12", 12},    {"\t\n 7x", 7},    {"-5", -5},       {"+8", 8},
      {"- 5", 0},      {"12 34", 12},     {"007", 7},       {"115200", 115200},
      {"2147483647", 2147483647},         {"99999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},   {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(ArgumentCopy, CutsToTheMaximumAndAtTheFirstZeroByte) {
  EXPECT_EQ(copy_argument("9600", kMaxPortText), "9600");
  EXPECT_EQ(copy_argument("1234567890", kMaxPortText), "123456789");
  EXPECT_EQ(copy_argument("123", kMaxShortPortText), "12");
  EXPECT_EQ(copy_argument(std::string("AB\0CD", 5), kMaxListText), "AB");
  EXPECT_EQ(copy_argument(std::string(200, 'A'), kMaxListText), std::string(127, 'A'));
  EXPECT_EQ(copy_argument(std::string(2000, 'B'), kMaxLongText).size(), 1023u);
  EXPECT_EQ(copy_argument("", kMaxListText), "");
}

}  // namespace
}  // namespace orva::control
