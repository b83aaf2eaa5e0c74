// Conversions between bytes, hexadecimal text, integers and BCD, and the
// splitting of parameter texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "control/kernel/conversions.h"
#include "control/kernel/text_fields.h"

namespace orva::control {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct HexToBytesCase {
  const char* text;
  std::size_t max;
  const char* bytes;      // what the buffer holds afterwards (filled with AA before)
  std::size_t produced;
};

TEST(ConversionsTest, HexToBytes) {
  const HexToBytesCase cases[] = {
      {"0156", 2, "0156", 2},
      {"015", 2, "0100", 1},      // the lone last digit is ignored, a zero byte follows
      {"01 56", 2, "0100", 1},    // the blank stops the conversion
      {"0156", 4, "015600AA", 2},
      {"01567", 4, "015600AA", 2},
      {"a0b1", 2, "A0B1", 2},     // lower case accepted
      {"", 2, "00AA", 0},
      {"5", 2, "00AA", 0},
      {"015678", 2, "0156", 2},   // stops at the maximum, nothing written after
      {"0G", 1, "00", 1},         // a letter beyond F is accepted (G counts as 0)
      {"0|56", 2, "00AA", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes buffer(c.max, 0xAA);
    EXPECT_EQ(HexToBytes(c.text, buffer), c.produced);
    EXPECT_EQ(hex::to_hex(buffer), c.bytes);
  }
}

TEST(ConversionsTest, BytesToHexBothForms) {
  const Bytes bytes = hex::bytes("01AB9F");
  std::string text(8, '#');
  BytesToHex(bytes, text.data());
  EXPECT_EQ(text, "01AB9F##");  // no terminating zero

  struct Limited {
    std::size_t limit;
    const char* buffer;
    std::size_t written;
  };
  const Limited cases[] = {
      {8, "01AB9F\0#", 6}, {7, "01AB9F\0#", 6}, {6, "01AB9F##", 6},
      {5, "01AB\0###", 4}, {1, "\0#######", 0}, {0, "########", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    std::string out(8, '#');
    EXPECT_EQ(BytesToHex(bytes, out.data(), c.limit), c.written);
    EXPECT_EQ(out, std::string(c.buffer, 8));
  }
  EXPECT_EQ(hex_text(bytes), "01AB9F");
}

TEST(ConversionsTest, IntegersAndBcd) {
  struct BcdCase {
    std::int64_t value;
    std::size_t n;
    const char* bytes;
  };
  const BcdCase bcd[] = {
      {1234, 6, "000000001234"}, {1234567, 3, "234567"}, {0, 2, "0000"},
      {99, 1, "99"},            {100, 1, "00"},         {2147483647, 6, "002147483647"},
      {-1, 3, "000000"},
  };
  for (const auto& c : bcd) {
    SCOPED_TRACE(c.value);
    Bytes out(c.n, 0xAA);
    IntToBcd(c.value, out);
    EXPECT_EQ(hex::to_hex(out), c.bytes);
  }

  Bytes four(4);
  IntToBytes(1234, four);
  EXPECT_EQ(hex::to_hex(four), "000004D2");
  Bytes two(2);
  IntToBytes(0x12345678, two);
  EXPECT_EQ(hex::to_hex(two), "5678");
  Bytes six(6, 0xAA);
  IntToBytes(0x12345678, six);
  EXPECT_EQ(hex::to_hex(six), "000012345678");

  EXPECT_EQ(BytesToInt(hex::bytes("000004D2")), 1234u);
  EXPECT_EQ(BytesToInt(hex::bytes("FFFFFFFF")), 0xFFFFFFFFu);
  EXPECT_EQ(BytesToInt(hex::bytes("0102")), 0x0102u);
  EXPECT_EQ(BytesToInt({}), 0u);
}

TEST(TextFieldsTest, CountFields) {
  EXPECT_EQ(CountFields("", '|'), 0);
  EXPECT_EQ(CountFields("A000000333010101", '|'), 1);
  EXPECT_EQ(CountFields("A|B|", '|'), 3);
  EXPECT_EQ(CountFields("|", '|'), 2);
}

TEST(TextFieldsTest, GetField) {
  struct Case {
    const char* text;
    int n;
    std::size_t size;
    const char* field;
  };
  const Case cases[] = {
      {"A000000333010101 | A000000333010102", 2, 64, "A000000333010102"},
      {"A000000333010101 | A000000333010102", 1, 64, "A000000333010101"},
      {"A|B|", 3, 64, ""},
      {"A|B", 3, 64, ""},
      {"A|B", 0, 64, ""},
      {"", 1, 64, ""},
      {"  \tX \t|Y", 1, 64, "X"},
      {"ABCDEFGH", 1, 5, "ABCD"},
      {"   ABCDEFGH", 1, 5, "ABCD"},   // blanks skipped before the cut
      {"AB    CDEF", 1, 5, "AB"},      // trailing blanks of the cut field trimmed
      {"ABC", 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " #" << c.n);
    EXPECT_EQ(GetField(c.text, '|', c.n, c.size), c.field);
  }
}

TEST(TextFieldsTest, FindChar) {
  EXPECT_EQ(FindChar("21|A,B", '|'), 3);
  EXPECT_EQ(FindChar("21|A,B", ','), 5);
  EXPECT_EQ(FindChar("|", '|'), 1);
  EXPECT_EQ(FindChar("210", ','), -1);
  EXPECT_EQ(FindChar("", ','), -1);
}

}  // namespace
}  // namespace orva::control
