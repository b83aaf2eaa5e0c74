// The parsers of card answers that need no card: application and directory
// FCI, directory records, the candidate list and the answer to GET
// PROCESSING OPTIONS.
#include <string>
#include <vector>

#include "common/hex.h"
#include "control/kernel/data_store.h"
#include "control/kernel/kernel_state.h"
#include "control/kernel/processing_options.h"
#include "control/kernel/selection.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/kernel/tlv_text.h"

namespace orva::control {
namespace {

using test::T;
using Bytes = std::vector<std::uint8_t>;

// Feeds hand-built byte strings to the parsers of card answers and checks their return codes and
// what they leave behind. T() nests tag, length and value as hex text, hex::bytes() turns the text
// into an answer, and the parser under test runs on it with no card or link involved. Results come
// back by different routes: SelectedApp, TransPath and LoadLogEntry after an application FCI, an
// output argument for the PSE and directory records, card_value() and AFLList after processing
// options. The module-wide records outlive a call, so the tables that check them reset the kernel
// state before each case.
class ParsersTest : public test::KernelTest {};

const std::string kAid = "A000000333010101";

// Builds a well-formed FCI around the content under test. before_a5 lands between 84 and A5, for
// objects that belong to 6F but not to A5. T() works out the lengths, so a case that needs a wrong
// length has to spell its bytes by hand.
std::string adf_fci(const std::string& a5_content, const std::string& before_a5 = "") {
  return T("6F", T("84", kAid) + before_a5 + T("A5", a5_content));
}

Bytes item_bytes(const SelectedAppRecord::Item& item) {
  return Bytes(item.value, item.value + item.len);
}

TEST_F(ParsersTest, AdfFciGivesWhatSelectionStores) {
  // The known objects are mixed with things the parser has to step over: a 00 between two objects
  // here, an FF and DF01 ahead of A5 below, and DF61 at the end. A parser that stopped at one of
  // them would miss BF0C, which comes after the 00.
  const std::string a5 = T("50", hex::to_hex(Bytes{'P', 'B', 'O', 'C'})) + T("87", "01") +
                         T("9F38", "9F66049F02069F1A02") + T("5F2D", "7A68656E") +
                         T("9F11", "01") + T("9F12", "4445424954") + T("5F50", "7777") +
                         T("9F5A", "1122") + T("88", "01") + "00" +
                         T("BF0C", T("9F4D", "0B0A") + T("DF4D", "0C0A")) + T("DF61", "01");
  const std::string fci = adf_fci(a5, "FF" + T("DF01", "AA"));
  ASSERT_EQ(ParseADFFci(hex::bytes(fci)), 0);
  const SelectedAppRecord& app = SelectedApp;
  EXPECT_EQ(hex::to_hex(item_bytes(app.df_name)), kAid);
  EXPECT_TRUE(app.has_fci_prop_template);
  EXPECT_EQ(hex::to_hex(item_bytes(app.label)), "50424F43");
  EXPECT_EQ(hex::to_hex(item_bytes(app.app_priority)), "01");
  EXPECT_EQ(hex::to_hex(item_bytes(app.pdol)), "9F66049F02069F1A02");
  EXPECT_EQ(hex::to_hex(item_bytes(app.lang_prefer)), "7A68656E");
  EXPECT_EQ(hex::to_hex(item_bytes(app.code_table_index)), "01");
  EXPECT_EQ(hex::to_hex(item_bytes(app.prefer_name)), "4445424954");
  EXPECT_EQ(hex::to_hex(item_bytes(app.issuer_url)), "7777");
  EXPECT_EQ(hex::to_hex(item_bytes(app.fci_prop)), "1122");
  EXPECT_EQ(hex::to_hex(item_bytes(app.log_entry)), "0B0A");
  EXPECT_EQ(TransPath, 3);  // the PDOL asks for 9F66
  // DF4D is split into its two bytes, 0C as the file and 0A as 10 records, whereas the 0B0A of
  // 9F4D is kept whole in log_entry.
  EXPECT_EQ(LoadLogEntry.present, 1);
  EXPECT_EQ(LoadLogEntry.sfi, 0x0C);
  EXPECT_EQ(LoadLogEntry.records, 10);
}

TEST_F(ParsersTest, AdfFciWithoutQualifiersKeepsThePathAndLoadLog) {
  // DF4D announces two bytes and BF0C ends right there. That does not fail the FCI: the parse
  // still returns 0 and the load log simply counts as absent. The PDOL has no 9F66 either, so the
  // path stays at the 1 it has after a reset.
  ASSERT_EQ(ParseADFFci(hex::bytes(adf_fci(T("9F38", "9F02069F1A02") +
                                           T("BF0C", "DF4D02")))),  // DF4D without its two bytes
            0);
  EXPECT_EQ(TransPath, 1);
  EXPECT_EQ(LoadLogEntry.present, 0);
}

struct BadFci {
  const char* name;
  std::string fci;
  // Only zero against nonzero is compared, so the 1 in the table stands for any failure and does
  // not pin down a code.
  int result;  // 0: parses
};

TEST_F(ParsersTest, AdfFciRules) {
  // The hand-written lengths are off by small amounts on purpose. In "object past A5", 6F holds 10
  // hex, that is 16 bytes: ten for 84, two for the A5 header and four for the label, but A5 claims
  // only three of those four. In the last case 84 is followed by 81 01 AA: read as a long-form
  // length it would be one byte and fit, but 81 is taken as 129 bytes, which runs past the end. A
  // repeated label is accepted while a repeated 84, 87, 88, 9F38 or BF0C is refused.
  const BadFci cases[] = {
      {"not 6F", T("70", T("84", kAid) + T("A5", "")), 1},
      {"empty", "", 1},
      {"87 of two bytes", adf_fci(T("87", "0101")), 1},
      {"88 of two bytes", adf_fci(T("88", "0101")), 1},
      {"9F11 of two bytes", adf_fci(T("9F11", "0101")), 1},
      {"second 87", adf_fci(T("87", "01") + T("87", "02")), 1},
      {"second 88", adf_fci(T("88", "01") + T("88", "02")), 1},
      {"second PDOL", adf_fci(T("9F38", "9F0206") + T("9F38", "9F0206")), 1},
      {"second BF0C", adf_fci(T("BF0C", "") + T("BF0C", "")), 1},
      {"second 84", T("6F", T("84", kAid) + T("84", kAid) + T("A5", "")), 1},
      {"second label replaces", adf_fci(T("50", "41") + T("50", "42")), 0},
      {"no A5 parses", T("6F", T("84", kAid)), 0},
      {"bytes after 6F ignored", T("6F", T("84", kAid) + T("A5", "")) + "9000", 0},
      {"object past A5", "6F" "10" "84" "08" + kAid + "A5" "03" "50" "02" "41" "41", 1},
      {"A5 past 6F", "6F" "0C" "84" "08" + kAid + "A5" "02" "87" "01" "01", 1},
      {"6F announces more than received", "6F" "20" "84" "08" + kAid, 1},
      {"length field of five bytes", "6F" "85" "0000000010" "84" "08" + kAid, 1},
      {"tag cut by the end", "6F" "01" "9F", 1},
      {"long-form length of a stepped-over object",
       adf_fci(T("DF61", std::string(2 * 130, 'A'))), 0},
      {"one-byte length of 84 read as it is", "6F" "04" "84" "81" "01" "AA", 1},
  };
  for (const BadFci& c : cases) {
    SCOPED_TRACE(c.name);
    // ParseADFFci writes module-wide records, so without this a case would start from what the
    // previous one stored.
    test::reset_kernel_state();
    EXPECT_EQ(ParseADFFci(hex::bytes(c.fci)) != 0, c.result != 0);
  }
}

TEST_F(ParsersTest, AdfFciValuesLongerThanTheirFieldsAreCut) {
  // A label of 20 bytes and a DF name of 17: kept to 16 bytes each by the store.
  const std::string label(40, '4');
  // The DF name is the 8 bytes of kAid plus 9 more, 17 in total; the label is 40 hex digits, 20
  // bytes.
  const std::string fci = T("6F", T("84", kAid + "0102030405060708" "09") + T("A5", T("50", label)));
  ASSERT_EQ(ParseADFFci(hex::bytes(fci)), 0);
  // Parsing does not shorten the label, so the record still says 20. The cut happens in
  // store_card_object, whose return value is the number of bytes kept, here 16.
  EXPECT_EQ(SelectedApp.label.len, 20);
  EXPECT_EQ(store_card_object(0x50, 0, item_bytes(SelectedApp.label)), 16);
}

TEST_F(ParsersTest, PseFci) {
  struct Case {
    const char* name;
    std::string fci;
    int ok;
    std::uint8_t sfi;
  };
  // The PSE needs a one-byte 88, unlike the application FCI, which parses without one. The SFI is
  // that byte as a number, so 0B gives 11. A malformed 87 fails the whole parse even when a good
  // 88 came before it. In "cut short" A5 announces four bytes and three follow.
  const Case cases[] = {
      {"plain", T("6F", T("84", "315041592E5359532E4444463031") + T("A5", T("88", "01"))), 1, 1},
      {"with extras",
       T("6F", T("84", "31") + T("A5", T("5F2D", "7A68") + T("88", "0B") + T("9F11", "01") +
                                      T("BF0C", T("DF01", "00")))),
       1,
       11},
      {"no 88", T("6F", T("84", "31") + T("A5", T("5F2D", "7A68"))), 0, 0},
      {"88 of two bytes", T("6F", T("A5", T("88", "0102"))), 0, 0},
      {"87 of two bytes", T("6F", T("A5", T("88", "01") + T("87", "0102"))), 0, 0},
      {"not 6F", T("6E", T("A5", T("88", "01"))), 0, 0},
      {"cut short", "6F" "06" "A5" "04" "88" "01" "01", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t sfi = 0;
    const int rc = ParsePSEFci(hex::bytes(c.fci), sfi);
    EXPECT_EQ(rc == 0, c.ok == 1);
    // The output argument is checked on success only; its value after a failed parse is not part
    // of what this test fixes.
    if (c.ok) {
      EXPECT_EQ(sfi, c.sfi);
    }
  }
}

TEST_F(ParsersTest, DirectoryRecords) {
  DirEntry entry;
  ASSERT_EQ(ParseDirRecord(hex::bytes(T("70", T("61", T("4F", "A000000333010102") + T("50", "4445") +
                                                     T("9F12", "41") + T("87", "02")))),
                           entry),
            0);
  EXPECT_EQ(hex::to_hex(Bytes(entry.aid, entry.aid + entry.aid_len)), "A000000333010102");
  EXPECT_EQ(hex::to_hex(Bytes(entry.label, entry.label + entry.label_len)), "4445");
  EXPECT_EQ(entry.priority_len, 1);
  EXPECT_EQ(entry.priority, 2);

  // Two entries in one record: each field keeps the last value seen.
  DirEntry merged;
  // The second 61 has its own 4F but no 87. The AID is therefore the second one, while the
  // priority 1 of the first entry stays in place beside it.
  ASSERT_EQ(ParseDirRecord(hex::bytes(T("70", T("61", T("4F", "A0000003330101") + T("87", "01")) +
                                                  T("61", T("4F", "A0000003330102")))),
                           merged),
            0);
  EXPECT_EQ(hex::to_hex(Bytes(merged.aid, merged.aid + merged.aid_len)), "A0000003330102");
  EXPECT_EQ(merged.priority, 1);

  const char* bad[] = {
      "6F03610100",                        // not 70
      "7005610300",                        // 61 runs past the record
      "70046103" "4F0AA0",                 // 4F runs past 61
      "70",                                // no length
      "",
  };
  for (const char* record : bad) {
    SCOPED_TRACE(record);
    DirEntry e;
    EXPECT_NE(ParseDirRecord(hex::bytes(record), e), 0);
  }
}

// A negative priority leaves priority_len as DirEntry starts it, which gives an entry without an
// indicator. The copy into aid has no bound of its own, so aid_hex must fit the field.
DirEntry entry(const char* aid_hex, int priority) {
  DirEntry e;
  const Bytes aid = hex::bytes(aid_hex);
  e.aid_len = static_cast<std::uint8_t>(aid.size());
  std::copy(aid.begin(), aid.end(), e.aid);
  if (priority >= 0) {
    e.priority_len = 1;
    e.priority = static_cast<std::uint8_t>(priority);
  }
  return e;
}

TEST_F(ParsersTest, CandidatesByPriority) {
  EXPECT_EQ(candidate_list(std::vector<DirEntry>{entry("A1", 2), entry("B2", -1)}), "A1");
  // Lower numbers come first and equal ones keep the order of the entries, hence B2 before D4.
  EXPECT_EQ(candidate_list(std::vector<DirEntry>{entry("A1", 3), entry("B2", 1), entry("C3", 0x13),
                                                 entry("D4", 1)}),
            "B2|D4|A1|C3");
  // Priority 0, bit 8 set, or no indicator: never listed.
  EXPECT_EQ(candidate_list(std::vector<DirEntry>{entry("A1", 0), entry("B2", 0x81),
                                                 entry("C3", -1)}),
            "");
  // The low four bits decide: 0x10 is not zero as a byte, but its low half is, so B2 is left out,
  // while 0x13 above is listed after the entry of priority 3.
  EXPECT_EQ(candidate_list(std::vector<DirEntry>{entry("A1", 0x0F), entry("B2", 0x10)}), "A1");
}

struct GpoCase {
  const char* name;
  std::string answer;
  int result;
  const char* afl;  // CardInfo 94 on success
};

TEST_F(ParsersTest, ProcessingOptionsAnswer) {
  // The limit of 8 applies to the whole answer: the shortest good format 1 is 80 06, two bytes of
  // AIP and one AFL entry of four. An AFL of three bytes would fall under that limit with a short
  // length, so its case uses the six-byte form 80 84 00000005 to get as far as -15. In the
  // 33-entry case the AFL has 33 * 4 = 132 bytes, length 84 hex, and the template 4 + 3 + 132 =
  // 139, length 8B.
  const GpoCase cases[] = {
      {"format 1", "800E7C00080101001001040018010201", 0, "080101001001040018010201"},
      {"format 1, length short of the data", "80067C0008010100" "00", -27, nullptr},
      {"format 1, length beyond the data", "80107C00080101001001040018010201", -27, nullptr},
      {"format 1 under 8 bytes", "80047C000801", -12, nullptr},
      {"format 1, AFL of under 4 bytes", "80" "8400000005" "7C00" "010203", -15, nullptr},
      {"format 1, AFL of two zero entries", "800A7C00" "0000000000000000", 0, "0000000000000000"},
      {"format 2", "77" "0E" "8202" "7C00" "9408" "0801010010010300", 0, "0801010010010300"},
      {"format 2, 82 only", "7704" "8202" "7C00", -15, nullptr},
      {"format 2, AFL only", "7706" "9404" "08010100", -15, nullptr},
      {"format 2, padding and unknown objects",
       "7712" "00" "8202" "7C00" "FF" "DF0102AABB" "9404" "08010100" "00",
       0,
       "08010100"},
      {"format 2, object past the template", "7708" "8202" "7C00" "9404" "080101", -27, nullptr},
      {"format 2, template past the answer", "7710" "8202" "7C00" "9404" "08010100", -27, nullptr},
      {"format 2, 5F34 of two bytes", "770F" "8202" "7C00" "9404" "08010100" "5F34020101", -27, nullptr},
      {"format 2, AFL of 33 entries", "77" "81" "8B" "8202" "7C00" "94" "81" "84" +
                                          std::string(33 * 8, '1'),
       -27, nullptr},
      {"neither", "6F" "02" "8200", -34, nullptr},
      {"empty", "", -34, nullptr},
  };
  for (const GpoCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A leftover 82 or 94 from an earlier case would satisfy the presence checks below.
    test::reset_kernel_state();
    const int rc = Emv_getGPOResp(hex::bytes(c.answer));
    EXPECT_EQ(rc, c.result);
    if (c.result == 0) {
      EXPECT_TRUE(card_present(0x82, 0x00));
      EXPECT_TRUE(card_present(0x94, 0x00));
      const auto afl = card_value(0x94, 0x00);
      EXPECT_EQ(hex::to_hex(Bytes(afl.begin(), afl.end())), c.afl);
      // An AFL entry takes four bytes, so the 12 bytes of the first case make a count of 3.
      EXPECT_EQ(AFLList.count, hex::bytes(c.afl).size() / 4);
    }
  }
}

TEST_F(ParsersTest, ProcessingOptionsFormat2StoresItsObjects) {
  // Must be set before the answer is parsed, because the parse itself fills the amount fields from
  // it: 1234 becomes 000004D2 in binary and 000000001234 as decimal digits.
  nECCAmt = 1234;
  const std::string answer = T("77", "8202" "7C00" "9F3602" "0042" "9F2608" "1122334455667788" +
                                         T("9F10", "0701010300000001") + T("57", "6228480123456789012D2512") +
                                         T("5F34", "01") + T("9F6C", "0080") + T("9F5D", "000000010000") +
                                         T("9F4B", "ABCD") + T("94", "10010300"));
  ASSERT_EQ(Emv_getGPOResp(hex::bytes(answer)), 0);
  // Objects are looked up by two tag bytes; a one-byte tag such as 57 goes with 0 as the second.
  auto hex_of = [](std::uint8_t a, std::uint8_t b) {
    const auto v = card_value(a, b);
    return hex::to_hex(Bytes(v.begin(), v.end()));
  };
  EXPECT_EQ(hex_of(0x82, 0), "7C00");
  EXPECT_EQ(hex_of(0x9F, 0x36), "0042");
  EXPECT_EQ(hex_of(0x9F, 0x26), "1122334455667788");
  EXPECT_EQ(hex_of(0x9F, 0x10), "0701010300000001");
  EXPECT_EQ(hex_of(0x57, 0), "6228480123456789012D2512");
  EXPECT_EQ(hex_of(0x5F, 0x34), "01");
  EXPECT_EQ(hex_of(0x9F, 0x6C), "0080");
  EXPECT_EQ(hex_of(0x9F, 0x5D), "000000010000");
  EXPECT_EQ(hex_of(0x9F, 0x4B), "ABCD");
  EXPECT_EQ(AFLList.count, 1);
  // The cryptogram brings the amounts along.
  EXPECT_EQ(hex::to_hex(Bytes(TermInfo.AmtAuthBin, TermInfo.AmtAuthBin + 4)), "000004D2");
  EXPECT_EQ(hex::to_hex(Bytes(TermInfo.AmtAuthNum, TermInfo.AmtAuthNum + 6)), "000000001234");
  EXPECT_EQ(AmountFilled, 1234);
}

TEST_F(ParsersTest, ProcessingOptionsFixedLengthsIgnoreTheLengthByte) {
  // 82 with a length byte of 05 is still read as two bytes.
  ASSERT_EQ(Emv_getGPOResp(hex::bytes("770A" "8205" "7C00" "9404" "08010100")), 0);
  const auto aip = card_value(0x82, 0);
  EXPECT_EQ(hex::to_hex(Bytes(aip.begin(), aip.end())), "7C00");
}

}  // namespace
}  // namespace orva::control
