// Card information (IC_GetInfo) on simulated cards over a PTY: the answer of
// every item, the commands on the wire, the power-up choices, the second
// reading pass, the failure codes with what each leaves in the answer and
// ATR buffers, and the log. Also the tag-list letters and the request-string
// parser on their own.
#include "control/operations/card_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "control/link/link_state.h"
#include "control/operations/read_param.h"
#include "control/operations/tag_list_answer.h"
#include "tests/control/card_info/card_info_fixture.h"

namespace orva::control {
namespace {

using test::CardInfoFixture;

constexpr int kPort = CardInfoFixture::kReaderPort;
constexpr int kWait = 5;  // seconds, as the dispatch methods pass it

// What the answer buffer holds before a call: zero-filled with a marker, so
// that "zeroed" (first four bytes) and "untouched" can be told apart.
constexpr char kMarker[] = "untouched";

struct Outcome {
  int code = 0;
  std::string answer;  // the buffer read as a text
  std::string answer_tail;  // the buffer after its first four bytes, as a text
  std::string atr;
};

class CardInfoTest : public CardInfoFixture {
 protected:
  Outcome run(int icflag, const char* tags, const char* aids = "", int port = kPort) {
    std::array<char, 1024> answer{};
    std::array<char, 128> atr{};
    std::memcpy(answer.data(), kMarker, sizeof kMarker - 1);
    int never_written = 12345;
    Outcome out;
    out.code = IC_GetInfo(port, 9600, "ext", kWait, icflag, aids, tags, answer, &never_written, atr);
    EXPECT_EQ(never_written, 12345);
    out.answer = answer.data();
    out.answer_tail = answer.data() + 4;
    out.atr = atr.data();
    EXPECT_EQ(m_hCom, -1) << "the link is closed on every way out";
    EXPECT_FALSE(serial.IsOpen());
    return out;
  }
};

constexpr const char* kPan = "6228480123456789012";
constexpr const char* kTypicalAtr = "3B6C00004F5256412050424F43203230";
constexpr const char* kAllItems =
    "A0196228480123456789012"
    "B009ZHANG/SAN"
    "C00200"
    "D018110101199001011234"
    "E0376228480123456789012=25122011000000000"
    "F02030303030303030303030"
    "G012000000012345"
    "H012000000100000"
    "I006251231"
    "J003001"
    "K012000000050000"
    "L012000000010000"
    "M00203"
    "N000O000P000Q012000000000000R000S000T000U0049000";

TEST_F(CardInfoTest, TypicalRequestAnswersPanExpiryAndSequenceNumber) {
  load("pboc_debit.json");
  const Outcome out = run(1, "AIJ");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, "A0196228480123456789012I006251231J003001");
  EXPECT_EQ(out.atr, kTypicalAtr);

  // The whole session on the wire: power-up with the waiting time 5, the
  // default AID, GET PROCESSING OPTIONS with the PDOL data (9F7A 00, amount
  // 0, currency as TermInfo holds it), the first-pass records, power-off.
  EXPECT_EQ(ic_command_texts(), (std::vector<std::string>{
                                    "3222000500",
                                    "32260000A4040008A000000333010101",
                                    "32260080A800000B8309000000000000000000",
                                    "32260000B2010C00",
                                    "32260000B2011400",
                                    "32260000B2011C00",
                                    "322300",
                                }));
  const auto selections = selections_once(2);
  ASSERT_GE(selections.size(), 2u);
  EXPECT_EQ(test::hex_of(selections.front().bytes), "1B254934") << "IC module first";
  EXPECT_EQ(selections.front().baud, 9600);
  EXPECT_EQ(test::hex_of(selections.back().bytes), "1B2542") << "stripe module last";

  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]=======Start====="));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]port[1],baud[9600],waittime[5],icflag[1]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo] init2"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]aidlist[A000000333010101],taglist[AIJ]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]PowerUp: type=1"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]DCC_ICC_GetInfo: resu=[0]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo] lf_MutilSelectADF_JL 0"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo] [\x01]")) << "the flags as a text: A set, B not";
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]userinfo[A019622848*********9012I006251231J003001]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]=======end====="));
  EXPECT_FALSE(log_contains(kPan)) << "the full PAN never reaches the log";
}

TEST_F(CardInfoTest, DefaultTagListAnswersAllItemsInOrder) {
  load("pboc_debit.json");
  const Outcome out = run(1, nullptr, nullptr);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, kAllItems);
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo] init1"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo] init3"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]aidlist[A000000333010101],taglist[ABCDEFGHIJKLMNOPQRSTUV]"));
  // GET DATA for G, H, K, L, M in that order, after the records.
  const auto apdus = apdu_texts();
  ASSERT_GE(apdus.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(apdus.end() - 5, apdus.end()),
            (std::vector<std::string>{"80CA9F7900", "80CA9F7700", "80CA9F7800", "80CA9F6D00",
                                      "80CA9F7200"}));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]CardHolderName [*********]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]CardHolderNameExt [*********]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]userinfo["
                       "A019622848*********9012B009*********C00200D018110101********1234"
                       "E037622848*********9012=*****************F020********************"
                       "G012000000012345H012000000100000I006251231J003001K012000000050000"
                       "L012000000010000M00203N000O000P000Q012000000000000R000S000T000U0049000]"));
  EXPECT_FALSE(log_contains(kPan));
  EXPECT_FALSE(log_contains("25122011000000000")) << "track data stay out of the log";
}

TEST_F(CardInfoTest, IdDocumentNumberIsAnsweredButNeverLoggedInClear) {
  load("pboc_debit.json");  // 9F61 "110101199001011234" in record 3 of SFI 1, 9F62 00
  const Outcome out = run(1, "CD");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, "C00200D018110101199001011234") << "the answer carries it in full";

  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]userinfo[C00200D018110101********1234]"));
  // Its own dump: the text bytes, the masked ones as '*' (2A).
  const auto entries = log_.entries();
  const auto title = std::find(entries.begin(), entries.end(),
                               test::gbk_bytes("INFO : 证件号码9F61:"));
  ASSERT_NE(title, entries.end());
  ASSERT_NE(title + 1, entries.end());
  EXPECT_EQ(*(title + 1), "31 31 30 31 30 31 2A 2A 2A 2A 2A 2A 2A 2A 31 32 33 34 ");

  // Neither as text nor as hex of its characters in any dump (the record
  // that holds it included), also across the rows of a dump.
  std::string hex_rows = log_.contents();
  std::erase_if(hex_rows, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  for (const char* hidden : {"19900101", "3139393030313031"}) {
    EXPECT_EQ(hex_rows.find(hidden), std::string::npos) << hidden;
  }
  EXPECT_NE(hex_rows.find("9F6112313130313031"), std::string::npos)
      << "the record's dump keeps the tag, the length and the first 6 characters";
}

TEST_F(CardInfoTest, ChineseNameCountsCharactersAndAbsentAmountsReadZero) {
  load("card_info_chinese_name.json");
  const Outcome out = run(1, "BGHKLM");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer,
            "B002\xD5\xC5\xC8\xFD"
            "G012000000000000H012000000000000K012000000000000L012000000000000M00205");
  // The name in the log: each byte of its two characters starred.
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]CardHolderName [****]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]CardHolderNameExt []"));
  EXPECT_FALSE(log_contains("\xD5\xC5\xC8\xFD"));
}

// The holder's name is personal data: answered in full, logged masked by the
// ID number's rule, in its own lines, in the answer's line and in the dump
// of the record that holds it.
TEST_F(CardInfoTest, HolderNameIsAnsweredButNeverLoggedInClear) {
  load("pboc_debit.json");  // 5F20 "ZHANG/SAN", 9F0B "ZHANG SAN"
  const std::string long_name = "ZHANGSANFENG/LI XIAOLONG";  // 24 characters
  // Record 1 of SFI 3 with a long extended name only.
  with_application("A000000333010101", [&](sim::CardFile& app) {
    std::vector<std::uint8_t> record = {0x70, static_cast<std::uint8_t>(3 + long_name.size()), 0x9F,
                                        0x0B, static_cast<std::uint8_t>(long_name.size())};
    record.insert(record.end(), long_name.begin(), long_name.end());
    app.records[3][1].data = record;
  });
  const Outcome out = run(1, "AB");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, "A0196228480123456789012B009ZHANG/SAN");
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]CardHolderName [*********]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]CardHolderNameExt [ZHANGS**************LONG]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetInfo]userinfo[A019622848*********9012B009*********]"));
  std::string hex_rows = log_.contents();
  std::erase_if(hex_rows, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  EXPECT_FALSE(log_contains("ZHANG/SAN"));
  EXPECT_EQ(hex_rows.find("5A48414E472F53414E"), std::string::npos) << "ZHANG/SAN as hex in a dump";
  EXPECT_NE(hex_rows.find("5F20092A2A2A2A2A2A2A2A2A"), std::string::npos)
      << "the record's dump keeps the tag and the length";
}

TEST_F(CardInfoTest, NameFallsBackToTheExtendedName) {
  load("pboc_debit.json");
  // Record 1 of SFI 1 without 5F20: 57 and 9F1F only.
  with_application("A000000333010101", [](sim::CardFile& app) {
    app.records[1][1].data = hex::bytes(
        "70 22 57 13 62 28 48 01 23 45 67 89 01 2D 25 12 20 11 00 00 00 00 0F"
        " 9F 1F 0A 30 30 30 30 30 30 30 30 30 30");
  });
  EXPECT_EQ(run(1, "B").answer, "B009ZHANG SAN");
}

TEST_F(CardInfoTest, BlockedApplicationAnswers6283InItemU) {
  load("card_info_blocked.json");
  const Outcome out = run(1, "UA");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, "A0196228480123456789012U0046283");
  const auto apdus = apdu_texts();
  ASSERT_GE(apdus.size(), 2u);
  EXPECT_EQ(apdus[1], "00C0000000") << "GET RESPONSE after 62 83";
}

TEST_F(CardInfoTest, SecondPassReadsTheRecordsTheFirstLeftOut) {
  load("card_info_second_pass.json");
  const Outcome out = run(1, "AI");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, "A0196228480123456789012I006251231");
  const auto apdus = apdu_texts();
  // SELECT, GPO, first pass (SFI 1 r1, SFI 2 r1, SFI 3 r1), then the three
  // second-pass records in AFL order.
  ASSERT_EQ(apdus.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(apdus.begin() + 2, apdus.end()),
            (std::vector<std::string>{"00B2010C00", "00B2011400", "00B2011C00", "00B2021400",
                                      "00B2031400", "00B2012400"}));
}

TEST_F(CardInfoTest, GetDataFailuresEndTheAnswerAfterTheSecondPass) {
  load("card_info_get_data_errors.json");
  struct Case {
    const char* tags;
    int code;
    const char* answer;
    const char* error_line;
  };
  const Case cases[] = {
      {"G", 0, "G012000000000000", nullptr},        // 6A88: absent, reads 0
      {"H", 0, "H012000000100000", nullptr},        // present
      {"AK", -110, kMarker, "INFO : [IC_GetInfo][ReadIc_data_JL]error [-24]"},  // 6985
      {"L", -110, kMarker, "INFO : [IC_GetInfo][ReadIc_data_JL]error [-25]"},   // 6E00
      {"M", -110, kMarker, "INFO : [IC_GetInfo][ReadIc_data_JL]error [-26]"},   // 6A88 is an error
  };
  for (const auto& c : cases) {
    log_.clear();
    const Outcome out = run(1, c.tags);
    EXPECT_EQ(out.code, c.code) << c.tags;
    EXPECT_EQ(out.answer, c.answer) << c.tags;
    EXPECT_EQ(out.atr, kTypicalAtr) << c.tags;
    if (c.error_line != nullptr) {
      EXPECT_TRUE(log_.has(c.error_line)) << c.tags;
    }
  }
  log_.clear();
  sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
  run(1, "K");
  EXPECT_TRUE(log_.has("INFO : resu:-11"));
  // Both passes asked for 9F78; the second pass read the records in between.
  const auto apdus = apdu_texts();
  std::vector<std::string> tail(apdus.begin() + 5, apdus.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"80CA9F7800", "00B2021400", "00B2031400",
                                            "80CA9F7800"}));
}

TEST_F(CardInfoTest, GetDataAnswersAreCheckedAndReadAsDecimalDigits) {
  load("pboc_debit.json");
  struct Case {
    const char* answer;  // to GET DATA 9F78: data and status word
    const char* expected_item;
    const char* resu_line;
  };
  const Case cases[] = {
      {"9F7806000000012345 9000", "K012000000012345", nullptr},
      {"9F7806000000001A23 9000", "K012000000000001", nullptr},   // digits up to the first other
      {"9F780699999999999999 9000", "K012002147483647", nullptr},  // held at the 32-bit limit
      {"9F7706000000012345 9000", nullptr, "INFO : resu:-13"},    // another tag
      {"9F7806000001 9000", nullptr, "INFO : resu:-13"},          // value cut short
      {"6985", nullptr, "INFO : resu:-11"},
  };
  for (const auto& c : cases) {
    log_.clear();
    reader_->with_lock([&](sim::CardReader& r) {
      auto& script = r.cpu(sim::kContactSlot)->data().script;
      script.clear();
      sim::ScriptStep step;
      step.prefix = hex::bytes("80CA9F78");
      step.responses.push_back(*sim::Response::from_bytes(hex::bytes(c.answer)));
      step.repeat_last = true;
      script.push_back(step);
    });
    const Outcome out = run(1, "K");
    if (c.expected_item != nullptr) {
      EXPECT_EQ(out.code, 0) << c.answer;
      EXPECT_EQ(out.answer, c.expected_item) << c.answer;
    } else {
      EXPECT_EQ(out.code, -110) << c.answer;
      EXPECT_TRUE(log_.has(c.resu_line)) << c.answer;
    }
  }
}

TEST_F(CardInfoTest, ContactlessAndFallbackPowerUp) {
  load("pboc_debit.json");
  Outcome out = run(2, "J");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, "J003001");
  EXPECT_EQ(out.atr, "0004A1B2C3D406067577810280") << "the activation answer";
  auto commands = ic_command_texts();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands.front(), "32240005");
  EXPECT_EQ(commands[1].substr(0, 6), "3226FF") << "APDUs to the field";
  EXPECT_EQ(commands.back(), "32250005") << "halt";

  // Contact first, then the field: the card is only in the field now.
  load("pboc_debit.json");
  with_reader([](sim::CardReader& r) { r.remove(sim::kContactSlot); });
  sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
  log_.clear();
  out = run(3, "A");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.answer, "A0196228480123456789012");
  EXPECT_EQ(out.atr, "0004A1B2C3D406067577810280");
  commands = ic_command_texts();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], "3222000500");
  EXPECT_EQ(commands[1], "32240005");
  EXPECT_EQ(commands[2].substr(0, 6), "3226FF");
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]DCC_ICC_GetInfo: resu=[-9]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]DCC_ICC_GetInfo: resu=[0]"));
}

TEST_F(CardInfoTest, OtherInterfaceFlagsPowerNothingUp) {
  load("pboc_debit.json");
  ASSERT_EQ(run(2, "A").code, 0);  // leaves the field chosen, the card halted
  sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
  log_.clear();
  const Outcome out = run(0, "A");
  // The SELECT goes to the field, where no card is active any more.
  EXPECT_EQ(out.code, -107);
  const auto commands = ic_command_texts();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front().substr(0, 16), "3226FF00A4040008");
  EXPECT_FALSE(log_contains("DCC_ICC_GetInfo")) << "no power-up attempt";
}

// Every failure code from a reader or card that causes it, with what the
// answer and ATR buffers hold afterwards.
TEST_F(CardInfoTest, FailureCodesAndWhatTheyLeaveInTheBuffers) {
  struct Case {
    const char* name;
    std::function<void(CardInfoTest&)> setup;
    int port;
    int icflag;
    const char* aids;
    const char* tags;
    int code;
    bool answer_untouched;  // else zeroed: its first four bytes are 00
    bool atr_written;
  };
  auto empty_reader = [](CardInfoTest& t) {
    t.with_reader([](sim::CardReader& r) {
      r.remove(sim::kContactSlot);
      r.remove(sim::kFieldSlot);
    });
  };
  const Case cases[] = {
      {"port out of range", nullptr, 17, 1, "", "A", -101, false, false},
      {"port does not open", [](CardInfoTest&) { unplug(2); }, 2, 1, "", "A", -102, false, false},
      {"no card", empty_reader, kPort, 1, "", "A", -105, true, false},
      {"no card on either interface", empty_reader, kPort, 3, "", "A", -105, true, false},
      {"directory unreadable", nullptr, kPort, 1, "|", "A", -106, false, true},
      {"application absent", nullptr, kPort, 1, "A000000333010102", "A", -107, false, true},
      {"processing options refused",
       [](CardInfoTest& t) {
         t.with_application("A000000333010101",
                            [](sim::CardFile& app) { app.gpo = sim::Response{{}, 0x6985}; });
       },
       kPort, 1, "", "A", -108, false, true},
      {"record refused",
       [](CardInfoTest& t) {
         t.with_application("A000000333010101",
                            [](sim::CardFile& app) { app.records[2][1].sw = 0x6A83; });
       },
       kPort, 1, "", "A", -109, false, true},
      {"answer incomplete",
       [](CardInfoTest& t) {
         t.with_application("A000000333010101",
                            [](sim::CardFile& app) { app.get_data.erase(0x9F72); });
       },
       kPort, 1, "", "AM", -110, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.name == std::string("directory unreadable") ? "no_pse.json" : "pboc_debit.json");
    if (c.setup) c.setup(*this);
    sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
    const Outcome out = run(c.icflag, c.tags, c.aids, c.port);
    EXPECT_EQ(out.code, c.code);
    if (c.answer_untouched) {
      EXPECT_EQ(out.answer, kMarker);
    } else {
      EXPECT_EQ(out.answer, "");
      EXPECT_EQ(out.answer_tail, std::string(kMarker + 4));
    }
    EXPECT_EQ(!out.atr.empty(), c.atr_written) << out.atr;
    const auto commands = ic_command_texts();
    if (c.code <= -106) {
      ASSERT_FALSE(commands.empty());
      EXPECT_EQ(commands.back(), "322300") << "the card is powered off";
    } else if (c.code == -105) {
      EXPECT_EQ(commands.size(), c.icflag == 3 ? 2u : 1u) << "power-up attempts only";
    } else {
      EXPECT_TRUE(commands.empty());
    }
  }
}

TEST(TagList, LettersSetTheirItemsAndEverythingElseSetsA) {
  struct Case {
    const char* tags;
    const char* items;  // the letters whose flags are set
  };
  const Case cases[] = {
      {"AIJ", "AIJ"},  {"ZZZ", "A"},   {"UA", "AU"},   {"aij", "A"}, {"JIIA", "AIJ"},
      {"V1", "A"},     {"", ""},       {"BCDEFGHIJKLMNOPQRSTU", "BCDEFGHIJKLMNOPQRSTU"},
  };
  for (const auto& c : cases) {
    const TagFlags flags = Tag_list_TAVO_JL(c.tags);
    std::string items;
    for (std::size_t i = 0; i < kTagItemCount; ++i) {
      EXPECT_LE(flags[i], 1) << c.tags;
      if (flags[i] != 0) items += static_cast<char>('A' + i);
    }
    EXPECT_EQ(items, c.items) << c.tags;
    EXPECT_EQ(flags[kTagItemCount], 0) << "terminated";
  }
}

TEST(ReadParam, SplitsTheRequestStringWithItsDefaults) {
  struct Case {
    const char* text;
    const char* readflag;
    const char* tags;
    const char* aid;
  };
  const Case cases[] = {
      {"1", "1", kDefaultTagList, "A000000333"},
      {"|AJ", "210", "AJ", "A000000333"},
      {"21|A,A000000333010102", "21", "A", "A000000333010102"},
      {",A000000333010101", "210", kDefaultTagList, "A000000333010101"},
      {"", "210", kDefaultTagList, "A000000333"},
      {"2|,", "2", "", ""},
      {"12,A0000003330101", "12", kDefaultTagList, "A0000003330101"},
  };
  for (const auto& c : cases) {
    std::array<char, 16> readflag{};
    std::array<char, 64> tags{};
    std::array<char, 64> aid{};
    ParseReadParam(c.text, readflag, tags, aid);
    EXPECT_STREQ(readflag.data(), c.readflag) << c.text;
    EXPECT_STREQ(tags.data(), c.tags) << c.text;
    EXPECT_STREQ(aid.data(), c.aid) << c.text;
  }
  // Parts longer than their buffers are cut, leaving the terminator.
  std::array<char, 4> readflag{};
  std::array<char, 8> tags{};
  std::array<char, 6> aid{};
  ParseReadParam("123456|ABCDEFGHIJ,A000000333", readflag, tags, aid);
  EXPECT_STREQ(readflag.data(), "123");
  EXPECT_STREQ(tags.data(), "ABCDEFG");
  EXPECT_STREQ(aid.data(), "A0000");
}

}  // namespace
}  // namespace orva::control
