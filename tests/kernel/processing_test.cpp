// Processing options and record reading against the simulator's card over a
// real PTY.
#include <cstring>
#include <string>
#include <vector>

#include "common/hex.h"
#include "control/kernel/data_store.h"
#include "control/kernel/kernel_state.h"
#include "control/kernel/processing_options.h"
#include "control/kernel/records.h"
#include "control/kernel/selection.h"
#include "control/link/ic_commands.h"
#include "sim/ic_frames.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/kernel/tlv_text.h"

namespace orva::control {
namespace {

using test::gbk;
using test::json_string;
using test::T;
using Bytes = std::vector<std::uint8_t>;
using Apdus = std::vector<std::string>;

// Runs application selection, GET PROCESSING OPTIONS and record reading against the simulated
// card, and compares the commands the card received, the stored objects and the log. The steps
// build on each other: a profile is loaded, select() picks the application, GetProcessOption
// stores the AIP and the AFL, and the record readers follow that AFL. select() and initiate() do
// the earlier steps and then empty both the card's command list and the log, so a test sees only
// what its own call caused. Failures are checked by return code together with the commands sent
// before them.
class ProcessingTest : public test::KernelCardTest {
 protected:
  static std::string hex_of(std::uint8_t first, std::uint8_t second) {
    const auto v = card_value(first, second);
    return hex::to_hex(Bytes(v.begin(), v.end()));
  }
  // Selects the AID and forgets the commands sent so far.
  void select(const char* aid) {
    int blocked = 0;
    ASSERT_EQ(lf_MutilSelectADF(aid, blocked, kTimeout), 0);
    // The selection commands would otherwise stand in front of the expected list, since apdus()
    // returns everything the card has received since its list was last cleared.
    with_card([](sim::CpuCard& card) {
      card.clear_log();
      return 0;
    });
    log_.clear();
  }
  // Selection and processing options with empty transaction data.
  void initiate(const char* aid) {
    // A fatal assertion inside a helper leaves only that helper. The macro makes the caller stop
    // as well, so that no command goes to an application that was not selected.
    ASSERT_NO_FATAL_FAILURE(select(aid));
    ASSERT_EQ(GetProcessOption(ProcessOptionInput{}, kTimeout), 0);
    with_card([](sim::CpuCard& card) {
      card.clear_log();
      return 0;
    });
    log_.clear();
  }
  // Looks for a part of an entry, where LogCapture::has() needs the whole. This suits the hex
  // dumps, of which the tests quote only the start, and checks that some text appears nowhere in
  // the log.
  bool log_mentions(const std::string& text) {
    for (const std::string& e : log_.entries()) {
      if (e.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(ProcessingTest, GpoCarriesThePdolDataAndTheTransaction) {
  ASSERT_NO_FATAL_FAILURE(load_file("kernel_two_apps.json"));
  ASSERT_NO_FATAL_FAILURE(select("A000000333010101"));
  ProcessOptionInput in;
  in.amount_other = 5;
  in.aTradeMoney = 1234;
  in.trans_type = 0x31;
  std::memcpy(in.trans_date, "\x25\x01\x02", 3);
  std::memcpy(in.trans_time, "\x10\x30\x00", 3);
  in.merchant_name = "SHOP AND MORE";
  // Shorter than the text on purpose: the length decides what is stored, SHOP followed by zeros,
  // while the log line shows the whole text.
  in.merchant_name_len = 4;
  in.currency_code = "0156";
  ASSERT_EQ(GetProcessOption(in, kTimeout), 0);

  // Read back after the call, because the test cannot know the number beforehand; the command must
  // carry the same four bytes that TermInfo holds.
  const std::string unpredictable = hex::to_hex(Bytes(TermInfo.UnpredictNum, TermInfo.UnpredictNum + 4));
  const std::string data = "40000000"       // 9F66: the PDOL asks for it, so it stays 40
                           "000000001234"   // 9F02 from the operation's amount
                           "000000000005"   // 9F03
                           "0000"           // 9F1A
                           "0000000000"     // 95
                           "0156"           // 5F2A
                           "250102"         // 9A
                           "31" +           // 9C
                           unpredictable;   // 9F37
  // The fields add up to 4+6+6+2+5+2+3+1+4 = 33 bytes, hence the 21 after 83. With the 83 and its
  // length byte the command data is 35 bytes, hence the 23.
  EXPECT_EQ(apdus(), (Apdus{"80A8000023" "8321" + data}));

  EXPECT_EQ(hex_of(0x82, 0), "7C00");
  // The upper five bits of an entry's first byte are the SFI, so 08, 10, 20 and 58 stand for files
  // 1, 2, 4 and 11. The other three bytes are the first record, the last record and the
  // authentication count.
  EXPECT_EQ(hex_of(0x94, 0), "08010100100103012001010058010101");
  EXPECT_EQ(AFLList.count, 4);
  EXPECT_EQ(nECCAmt, 1234);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TermInfo.TermShanghu), 5), std::string("SHOP\0", 5));
  EXPECT_EQ(TermInfo.TransType[0], 0x31);
  EXPECT_EQ(TermInfo.TransTypeCode[0], 0x31);
  EXPECT_EQ(hex::to_hex(Bytes(TermInfo.TransTime, TermInfo.TransTime + 3)), "103000");
  EXPECT_EQ(TermInfo.DF69[0], 0x01);

  const std::vector<std::string> expected_log = {
      "INFO : GetProcessOptionTermInfo.TransReferCurcyCode:[0156]",
      "INFO : TermInfo.TermShanghu:[SHOP AND MORE]",
      "INFO : type=31",
      "INFO : Emv_getPDOL return 0",
  };
  for (const std::string& line : expected_log) EXPECT_TRUE(log_.has(line)) << line;
  EXPECT_TRUE(log_mentions("INFO : getPDOL:\r\n40 00 00 00 00 00 00 00 12 34 "));
  EXPECT_TRUE(log_.has("INFO : Enter Emv_getGPOResp"));
  EXPECT_TRUE(log_mentions("INFO : Enter Emv_getGPOResp:\r\n80 12 7C 00 08 01 01 00 "));
}

// A merchant name replaces the whole of 9F4E: a shorter one leaves nothing
// of an earlier, longer one behind it, and no name (card information, card
// number) keeps the one there.
TEST_F(ProcessingTest, MerchantNameReplacesTheWholeField) {
  ASSERT_NO_FATAL_FAILURE(load_file("kernel_two_apps.json"));
  // Reads a fixed 20 bytes instead of stopping at a zero, so that remains of an earlier name
  // behind a shorter one would show.
  auto field = [] { return std::string(reinterpret_cast<const char*>(TermInfo.TermShanghu), 20); };
  struct Case {
    const char* name;
    int length;
    std::string field;
  };
  // The order matters, as the kernel state is not reset between cases. The first name is cut from
  // 29 characters to 20, the second has to clear all of it, and the empty one expects the SHOP of
  // the case before. The last shows that the length wins over the text: AB with length 1 stores A.
  const Case cases[] = {
      {"A LONGER SHOP NAME 1 AND MORE", 29, "A LONGER SHOP NAME 1"},
      {"SHOP", 4, std::string("SHOP") + std::string(16, '\0')},
      {"", 0, std::string("SHOP") + std::string(16, '\0')},
      {"AB", 1, std::string("A") + std::string(19, '\0')},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(select("A000000333010101"));
    ProcessOptionInput in;
    in.merchant_name = c.name;
    in.merchant_name_len = c.length;
    ASSERT_EQ(GetProcessOption(in, kTimeout), 0) << c.name;
    EXPECT_EQ(field(), c.field) << c.name;
  }
}

TEST_F(ProcessingTest, GpoFormat2AndPathOneQualifiers) {
  ASSERT_NO_FATAL_FAILURE(load_file("kernel_two_apps.json"));
  ASSERT_NO_FATAL_FAILURE(select("A000000333010102"));
  std::memcpy(TermInfo.TransCurcyCode, "\x09\x78", 2);
  ASSERT_EQ(GetProcessOption(ProcessOptionInput{}, kTimeout), 0);
  // The PDOL data is a six-byte and a two-byte field, both zero with an empty input: 8 bytes after
  // 83, and 0A for the data with its two-byte head.
  EXPECT_EQ(apdus(), (Apdus{"80A800000A8308" "000000000000" "0000"}));
  // Without 9F66 in the PDOL the path stays 1: the qualifiers become 10000000.
  EXPECT_EQ(hex::to_hex(Bytes(TermInfo.TermTransQuali, TermInfo.TermTransQuali + 4)), "10000000");
  // An empty currency text leaves what an earlier operation set.
  EXPECT_EQ(hex::to_hex(Bytes(TermInfo.TransCurcyCode, TermInfo.TransCurcyCode + 2)), "0978");
  EXPECT_EQ(hex_of(0x82, 0), "7C00");
  EXPECT_EQ(hex_of(0x94, 0), "08010100");
  EXPECT_EQ(hex_of(0x9F, 0x36), "002A");
  EXPECT_EQ(hex_of(0x9F, 0x10), "07010103A00000010A0100000000");
}

std::string gpo_card(const std::string& gpo_members, const std::string& pdol = "") {
  // gpo_members is a complete JSON object with its own braces. The pdol key is written only when a
  // PDOL is given, so the default card has none and gets the empty 8300.
  return R"({"contact": {"applications": [{"aid": "A000000333010101", "check_pdol": false)" +
         (pdol.empty() ? std::string() : R"(, "pdol": ")" + pdol + "\"") + R"(, "gpo": )" +
         gpo_members + "}]}}";
}

TEST_F(ProcessingTest, GpoResults) {
  struct Case {
    const char* name;
    std::string card;
    int result;
    Apdus sent;
  };
  // A "response" text carries the status word at its end, so 6F0282009000 is the answer 6F028200
  // followed by 9000. In the last case DF01 asks for FE, 254 bytes; with 83 and a length in front
  // that is more than the 255 a one-byte Lc can count, and the call ends before a command is sent.
  const Case cases[] = {
      {"no PDOL", gpo_card(R"({"format": 1, "afl": "08010100"})"), 0, {"80A80000028300"}},
      {"6985", gpo_card(R"({"sw": "6985"})"), -11, {"80A80000028300"}},
      {"answer 6F", gpo_card(R"({"response": "6F0282009000"})"), -34, {"80A80000028300"}},
      {"format 1 under 8 bytes", gpo_card(R"({"response": "80047C0008019000"})"), -12, {"80A80000028300"}},
      {"format 1 length off", gpo_card(R"({"response": "80067C0008010100009000"})"), -27,
       {"80A80000028300"}},
      {"format 2 without AFL", gpo_card(R"({"response": "770482027C009000"})"), -15, {"80A80000028300"}},
      {"PDOL data too long", gpo_card(R"({"format": 1, "afl": "08010100"})", "DF01FE"), -27, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(load(c.card));
    ASSERT_NO_FATAL_FAILURE(select("A000000333010101"));
    EXPECT_EQ(GetProcessOption(ProcessOptionInput{}, kTimeout), c.result);
    EXPECT_EQ(apdus(), c.sent);
    if (c.sent.empty()) {
      EXPECT_TRUE(log_.has("INFO : Emv_getPDOL return -27"));
    }
    // load() opens the link anew in the next round, so this round's link is closed first.
    PBOC20_TAVO_CloseCOM(9600);
  }
}

TEST_F(ProcessingTest, GpoExchangeFailure) {
  ASSERT_NO_FATAL_FAILURE(load(gpo_card(R"({"format": 1, "afl": "08010100"})")));
  ASSERT_NO_FATAL_FAILURE(select("A000000333010101"));
  // Queued after the selection so that it hits the processing options exchange. A damaged frame
  // gives -2, whereas a card that answers with an error status such as 6985 gives -11.
  sim().with_lock([](sim::ReaderState&, sim::IcFrames& ic) {
    ic.queue_fault({.bad_check = true});
    return 0;
  });
  EXPECT_EQ(GetProcessOption(ProcessOptionInput{}, kTimeout), -2);
}

TEST_F(ProcessingTest, RecordsAreReadInTwoPasses) {
  ASSERT_NO_FATAL_FAILURE(load_file("kernel_two_apps.json"));
  ASSERT_NO_FATAL_FAILURE(initiate("A000000333010101"));

  EXPECT_EQ(Read_AppData(kTimeout, kReadFirstPass), 0);
  // P2 is the SFI in the upper five bits plus 4, so files 1, 2 and 11 show as 0C, 14 and 5C. The
  // AFL entry 10010301 covers records 1 to 3 of file 2, but this pass takes only record 1; records
  // 2 and 3 and file 4 are left to the second pass.
  EXPECT_EQ(apdus(), (Apdus{"00B2010C00", "00B2011400", "00B2015C00"}));
  EXPECT_FALSE(card_present(0x5F, 0x24));  // only in a second-pass record
  EXPECT_EQ(hex_of(0x5A, 0), "6228480123456789012F");
  EXPECT_EQ(hex_of(0x57, 0), "6228480123456789012D25122011000000000F");
  EXPECT_EQ(hex_of(0x5F, 0x20), hex::to_hex(Bytes{'Z', 'H', 'A', 'N', 'G', '/', 'S', 'A', 'N'}));
  EXPECT_EQ(CardInfo.CDOL1Len, 27);  // long-form length
  EXPECT_FALSE(card_present(0x93, 0));  // SFI 11 is read, not parsed
  EXPECT_TRUE(log_.has("INFO : Enter Read_AFL"));
  EXPECT_TRUE(log_.has("INFO : In Read_AFL Loop, CardInfo.AIP[0]=[7C]"));
  EXPECT_TRUE(log_.has("INFO : Read_AFL loop wirte:\r\n00 B2 01 0C 00 "));
  EXPECT_TRUE(log_.has("INFO : CardInfo.AIP=[7C]"));
  EXPECT_TRUE(log_.has("INFO : CardInfo.CDOL2: "));  // not read yet
  // The record dumps are in the log, without the full PAN.
  EXPECT_TRUE(log_mentions("INFO : Read_AFL loop read:\r\n70 2E 57 13 62 28 48 "));
  EXPECT_FALSE(log_mentions("62 28 48 01 23 45 67 89 01"));

  // Only the card's command list is emptied here. The log keeps the entries of the first pass.
  with_card([](sim::CpuCard& card) {
    card.clear_log();
    return 0;
  });
  EXPECT_EQ(Read_AppData(kTimeout, kReadSecondPass), 0);
  EXPECT_EQ(apdus(), (Apdus{"00B2021400", "00B2031400", "00B2012400"}));
  EXPECT_EQ(hex_of(0x5F, 0x24), "251231");
  EXPECT_EQ(hex_of(0x5F, 0x34), "01");  // repeated in the records: allowed
  EXPECT_EQ(hex_of(0x9F, 0x4A), "82");
  EXPECT_EQ(CardInfo.CDOL2Len, 23);
  EXPECT_EQ(CardInfo.CVMListLen, 42);
  EXPECT_TRUE(log_mentions("INFO : CardInfo.CDOL2: \r\n8A 02 9F 02 06 "));
}

// A card with one application whose processing options give the AFL and
// whose records are the test's own.
std::string records_card(const std::string& afl, const std::string& records,
                         const std::string& aip = "7C00") {
  // Here records goes between braces already written, so it is a list of members such as "1":
  // [...], keyed by SFI, and may be empty.
  return R"({"contact": {"applications": [{"aid": "A000000333010101", "gpo": {"format": 1, "aip": ")" +
         aip + R"(", "afl": ")" + afl + R"("}, "records": {)" + records + "}}]}}";
}

TEST_F(ProcessingTest, AflAndRecordRules) {
  // json_string() adds the quotes, which is why the padding case below drops the first character
  // and opens the string itself.
  const std::string pan_record = json_string(T("70", T("5A", "6228480123456789")));
  const std::string expiry_record = json_string(T("70", T("5F24", "251231")));
  struct Case {
    const char* name;
    std::string afl;
    std::string records;
    int result;
    Apdus sent;
  };
  // Entries are checked one by one as the reading reaches them: a bad second entry still lets the
  // first record be read, while a bad first entry sends nothing. 08010102 claims two records for
  // authentication in a range of one and gives 1. A wrong record of file 11 matters only within
  // that count, and its -28 is held back until the remaining entries are read. An object that
  // overruns its template gives -27; one that overruns the bytes received gives -25, as with 7010,
  // which announces 16 bytes where six follow.
  const Case cases[] = {
      {"auth count over the records", "08010102", R"("1": [)" + pan_record + "]", 1, {}},
      {"SFI 0", "00010100", "", -21, {}},
      {"SFI 31", "F8010100", "", -21, {}},
      {"first record 0", "08000100", "", -22, {}},
      {"last below first", "08020100", "", -23, {}},
      {"bad entry after a good one", "08010100" "08020100", R"("1": [)" + pan_record + "]", -23,
       {"00B2010C00"}},
      {"SFI 11 not 70 within the count: reported after the rest", "58010101" "08010100",
       R"("11": ["6F0100"], "1": [)" + pan_record + "]", -28, {"00B2015C00", "00B2010C00"}},
      {"SFI 11 not 70 outside the count", "58010200", R"("11": ["70020000", "6F0100"])", 0,
       {"00B2015C00", "00B2025C00"}},
      {"SFI 11 empty record within the count", "58010101", R"("11": [""])", -28, {"00B2015C00"}},
      {"SFI 1 record not 70", "08010100", R"("1": ["6F0100"])", -24, {"00B2010C00"}},
      {"SFI 1 empty record", "08010100", R"("1": [""])", -24, {"00B2010C00"}},
      {"padding before 70", "08010100", R"("1": ["00FF)" + pan_record.substr(1) + "]", 0, {"00B2010C00"}},
      {"object past the template", "08010100", R"("1": ["70035F3401"])", -27, {"00B2010C00"}},
      {"object past the data", "08010100", R"("1": ["70105A0862284801"])", -25, {"00B2010C00"}},
      {"template past the data", "08010100", R"("1": ["70105F240325123100"])", -25, {"00B2010C00"}},
      {"length byte missing", "08010100", R"("1": ["70025F24"])", -27, {"00B2010C00"}},
      {"repeated expiry date", "08010200", R"("1": [)" + expiry_record + "," + expiry_record + "]", -26,
       {"00B2010C00", "00B2020C00"}},
      {"constructed and unknown objects stepped over", "08010100",
       "\"1\": [\"" + T("70", T("A5", T("5A", "11")) + T("9F63", "0102") + T("BF0C", "")) + "\"]", 0,
       {"00B2010C00"}},
      {"record not found", "08010200", R"("1": [)" + pan_record + "]", -11, {"00B2010C00", "00B2020C00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(load(records_card(c.afl, c.records)));
    ASSERT_NO_FATAL_FAILURE(initiate("A000000333010101"));
    // Read_AFL is called directly, so the codes are its own and not those of Read_AppData.
    EXPECT_EQ(Read_AFL(kTimeout, kReadFirstPass), c.result);
    EXPECT_EQ(apdus(), c.sent);
    PBOC20_TAVO_CloseCOM(9600);
  }
}

TEST_F(ProcessingTest, ObjectAgainstItsRowEndsTheReadingWithItsLogLine) {
  const std::string long_list = T("9F4A", std::string(129 * 2, '8'));
  // The assertion makes sure the length is in long form, 81 81 for 129 bytes. That is one more
  // than the 128 the expected log line gives as the upper limit for this object.
  ASSERT_EQ(long_list.substr(0, 8), "9F4A8181");
  ASSERT_NO_FATAL_FAILURE(load(records_card("08010200", "\"1\": [\"" + T("70", long_list) + "\", \"" +
                                                            T("70", T("5A", "6228")) + "\"]")));
  ASSERT_NO_FATAL_FAILURE(initiate("A000000333010101"));
  EXPECT_EQ(Read_AFL(kTimeout, kReadFirstPass), -25);
  EXPECT_EQ(apdus(), (Apdus{"00B2010C00"}));  // the second record is not read
  EXPECT_TRUE(log_.has("INFO : ICCDataTable[i].Len1:0 ICCDataTable[i].Len2:128"));
  EXPECT_TRUE(log_.has("INFO : " + gbk(u8"长度不在1~40内")));
  // The value is refused as a whole and not cut to the limit, so nothing is stored under the tag.
  EXPECT_FALSE(card_present(0x9F, 0x4A));
}

// An AIP whose first byte is 00 silences only the dump of the answer. The command is still logged,
// and the record is still parsed, as the stored expiry date shows.
TEST_F(ProcessingTest, WithoutAnAipNoRecordIsDumped) {
  ASSERT_NO_FATAL_FAILURE(
      load(records_card("08010100", "\"1\": [\"" + T("70", T("5F24", "251231")) + "\"]", "0000")));
  ASSERT_NO_FATAL_FAILURE(initiate("A000000333010101"));
  EXPECT_EQ(Read_AFL(kTimeout, kReadFirstPass), 0);
  EXPECT_TRUE(log_.has("INFO : In Read_AFL Loop, CardInfo.AIP[0]=[00]"));
  EXPECT_TRUE(log_.has("INFO : Read_AFL loop wirte:\r\n00 B2 01 0C 00 "));
  EXPECT_FALSE(log_mentions("Read_AFL loop read:"));
  EXPECT_EQ(hex_of(0x5F, 0x24), "251231");
}

TEST_F(ProcessingTest, RecordExchangeFailure) {
  ASSERT_NO_FATAL_FAILURE(load(records_card("08010100", "\"1\": [\"" + T("70", T("5F24", "251231")) + "\"]")));
  ASSERT_NO_FATAL_FAILURE(initiate("A000000333010101"));
  // Queued after initiate(), which makes exchanges of its own, so the fault is left for the record
  // command. It gives -2, the same code as a failed processing options exchange.
  sim().with_lock([](sim::ReaderState&, sim::IcFrames& ic) {
    ic.queue_fault({.bad_etx = true});
    return 0;
  });
  EXPECT_EQ(Read_AFL(kTimeout, kReadFirstPass), -2);
}

}  // namespace
}  // namespace orva::control
