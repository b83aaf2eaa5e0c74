// The first half of an online transaction (IC_GenARQC) on simulated cards
// over a PTY: the commands on the wire, field 55 and picData, the card left
// powered, both answer templates, the interfaces, the log, and every result
// code with what it leaves on the card and the link.
#include "control/operations/arqc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "control/kernel/kernel_state.h"
#include "control/link/link_state.h"
#include "control/operations/card_session.h"
#include "control/operations/power_off.h"
#include "sim/card/card_reader.h"
#include "tests/control/online/online_fixture.h"

namespace orva::control {
namespace {

using test::OnlineFixture;

// A data object list is tag and length pairs. These ask for 6+6+2+5+2+3+1+4+3+20 = 52 bytes, which
// is the 0x34 in the GENERATE AC command that the tests expect.
constexpr const char* kCdol1 = "9F02069F03069F1A0295055F2A029A039C019F37049F21039F4E14";
// The list for the second GENERATE AC puts 8A, the host's response code, in front and leaves out
// the time (9F21) and merchant name (9F4E).
constexpr const char* kCdol2 = "8A029F02069F03069F1A0295055F2A029A039C019F3704";
// Each list follows a three-digit decimal count of its hex characters, not of its bytes: CDOL2 has
// 23 bytes, so 046, and CDOL1 has 27, so 054. CDOL2 comes first.
constexpr const char* kPicData =
    "0468A029F02069F03069F1A0295055F2A029A039C019F3704"
    "0549F02069F03069F1A0295055F2A029A039C019F37049F21039F4E14";
// 15 bytes. The fourth to seventh, 03A00000, turn up again at the end of the logged sARQC.
constexpr const char* kIad = "07010103A00000010A010000000000";

// Field 55 of the example transaction on pboc_online, around its
// unpredictable number.
std::string field55(const std::string& un, const std::string& iad = kIad) {
  // The length byte counts bytes while the string holds hex characters, hence the halving: 30
  // characters give 0F.
  const std::string iad_tlv =
      iad.empty() ? "" : "9F10" + test::hex_of({static_cast<std::uint8_t>(iad.size() / 2)}) + iad;
  // The tag order is part of the expectation, because the tests compare the whole text. Apart from
  // the unpredictable number and the issuer application data, the values are fixed by the card
  // profile and the transaction text.
  return "9F26081A2B3C4D5E6F7081" "9F270180" + iad_tlv + "9F3704" + un +
         "9F36020020" "95050000000000" "9A03161228" "9C0160" "9F0206000000001000" "5F2A020156"
         "82027C00" "9F1A020000" "9F0306000000000000" "9F3303000000" "9F34033F0000";
}

// The CDOL1 data of the example transaction: 9F02 9F03 9F1A 95 5F2A 9A 9C
// 9F37 9F21 and the merchant name in 20 bytes.
std::string cdol1_data(const std::string& un) {
  // The order must follow kCdol1 exactly, since the card gets bare values without tags. 54455354
  // is "TEST", and 32 zero characters are the 16 zero bytes that fill the name up to 20.
  return "000000001000" "000000000000" "0000" "0000000000" "0156" "161228" "60" + un + "101530" +
         "54455354" + std::string(32, '0');
}

class ArqcTest : public OnlineFixture {
 public:
  // Makes the contact card answer commands that begin with the prefix with a fixed response, whose
  // last two bytes are the status word. Call it after load(), because the contact slot must hold a
  // card and the step belongs to that card.
  void add_card_script(const char* prefix, const char* response) {
    with_reader([&](sim::CardReader& r) {
      sim::ScriptStep step;
      step.prefix = hex::bytes(prefix);
      step.responses.push_back(*sim::Response::from_bytes(hex::bytes(response)));
      step.repeat_last = true;
      r.cpu(sim::kContactSlot)->data().script.push_back(step);
    });
  }
};

TEST_F(ArqcTest, ExampleTransactionOnTheWireAndInTheAnswers) {
  load("pboc_online.json");
  const test::ArqcOutcome out = gen_arqc();
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.cardtype, 1);
  // The number differs from run to run, so it is fetched after the operation and built into the
  // expected texts.
  const std::string un = unpredictable_number();

  // Power-up, SELECT of the default AID, GET PROCESSING OPTIONS with the
  // PDOL data (9F7A 00, the authorised amount 1000, currency 01 56), the
  // records, then the first GENERATE AC asking for an ARQC with the 52 bytes
  // of CDOL1 data; no power-off.
  EXPECT_EQ(ic_command_texts(), (std::vector<std::string>{
                                    "3222000500",
                                    "32260000A4040008A000000333010101",
                                    "32260080A800000B8309000000000010000156",
                                    "32260000B2010C00",
                                    "32260000B2011400",
                                    "32260080AE800034" + cdol1_data(un),
                                }));
  EXPECT_TRUE(card_powered()) << "the card stays powered for the second half";
  const auto selections = selections_once(2);
  ASSERT_GE(selections.size(), 2u);
  EXPECT_EQ(test::hex_of(selections.back().bytes), "1B2542") << "the link is closed";

  EXPECT_EQ(out.userinfo, field55(un));
  // Two characters a byte: the 15 bytes of issuer application data, and 89 for everything else
  // including the tag and length of 9F10.
  EXPECT_EQ(out.userinfo.size(), 2u * (89 + 15));
  EXPECT_EQ(out.picData, kPicData);
  // Spells out the layout behind the literal, so that a wrong count or swapped lists in kPicData
  // itself would show.
  EXPECT_EQ(out.picData, std::string("046") + kCdol2 + "054" + kCdol1);

  // The session's data stay for the second half.
  EXPECT_EQ(test::hex_of({TermInfo.AmtAuthNum, TermInfo.AmtAuthNum + 6}), "000000001000");
  EXPECT_EQ(test::hex_of({TermInfo.AmtOtherNum, TermInfo.AmtOtherNum + 6}), "000000000000");
  EXPECT_EQ(test::hex_of({TermInfo.TransCurcyCode, TermInfo.TransCurcyCode + 2}), "0156");
  EXPECT_EQ(test::hex_of({TermInfo.TransDate, TermInfo.TransDate + 3}), "161228");
  EXPECT_EQ(TermInfo.TransTypeCode[0], 0x60);
  EXPECT_EQ(test::hex_of({TermInfo.TransTime, TermInfo.TransTime + 3}), "101530");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TermInfo.TermShanghu), 4), "TEST");
  // The mask tests this one bit and leaves the others open.
  EXPECT_EQ(TermInfo.TSI[0] & 0x20, 0x20) << "TSI: the cryptogram was generated";

  // The value of template 80 in its fixed order: cryptogram information data 80, transaction
  // counter 0020, eight bytes of cryptogram, then the issuer application data.
  const std::string ret = "800020" "1A2B3C4D5E6F7081" + std::string(kIad);
  // The CDOL1 values up to the unpredictable number, without time and merchant name, followed by
  // the interchange profile 7C00, the counter 0020 and four bytes out of the issuer application
  // data. That is 29+2+2+4 = 37 bytes, or 74 characters.
  const std::string sarqc = "000000001000" "000000000000" "0000" "0000000000" "0156" "161228" "60" +
                            un + "7C00" "0020" "03A00000";
  EXPECT_TRUE(log_.has("DEBUG: [IC_GenARQC]=======Start====="));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GenARQC]port[1],baud[9600],extport[ext],waittime[5],icflag[1]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GenARQC] init2"));
  EXPECT_TRUE(log_.has(std::string("DEBUG: [IC_GenARQC]aidlist[A000000333010101],txdata[") +
                       test::kArqcText + "]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GenARQC]PowerUp: type=1"));
  EXPECT_TRUE(log_.has("INFO : [IC_GenARQC]DCC_ICC_GetInfo: resu=[0]"));
  EXPECT_TRUE(log_.has("INFO : [Init_for_Load]TermInfo.TermShanghu:[TEST]"));
  EXPECT_TRUE(log_.has("INFO : CardInfo.AIP=[7C]"));
  // The 19-digit PAN keeps its first six and last four digits around nine asterisks. The closing
  // 01 is the sequence number: 622848, nine asterisks, 9012, 01.
  EXPECT_TRUE(log_.has("INFO : [IC_GenARQC][Init_for_Load]resu=0, sPan=[622848*********901201], sARQC=[" +
                       sarqc + "], Ret=[" + ret + "]"))
      << "sPan masked, its sequence number kept";
  EXPECT_EQ(sarqc.size(), 74u);
  EXPECT_TRUE(log_.has("INFO : [IC_GenARQC][Read_IcTLV]resu=0, " + test::gbk_bytes("55域") + "=[" +
                       field55(un) + "]"));
  EXPECT_TRUE(log_.has(std::string("INFO : [IC_GenARQC]picData[") + kPicData + "]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GenARQC]userinfo[" + field55(un) + "]"));
  EXPECT_TRUE(log_.has(std::string("DEBUG: [IC_GenARQC]picData[") + kPicData + "]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GenARQC]=======end====="));
  EXPECT_FALSE(log_contains("6228480123456789012")) << "the full PAN never reaches the log";
}

// Template 77 carries tagged values where template 80 relies on position. Both must fill the same
// CardInfo fields, so that field 55 doesn't depend on the template the card chose.
TEST_F(ArqcTest, TemplateOf77AnswersTheSameFields) {
  load("online_template77.json");
  const test::ArqcOutcome out = gen_arqc();
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.userinfo, field55(unpredictable_number()));
  EXPECT_EQ(CardInfo.CryptInfoData[0], 0x80);
  EXPECT_EQ(test::hex_of({CardInfo.ATC, CardInfo.ATC + 2}), "0020");
}

// The cryptogram succeeds and only the building of field 55 fails, with resu=-1 in the log. Code 0
// is therefore no proof that userinfo is filled, while picData still is.
TEST_F(ArqcTest, CardWithoutIssuerApplicationDataAnswersAnEmptyField55) {
  load("online_no_iad.json");
  const test::ArqcOutcome out = gen_arqc();
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.userinfo, "");
  EXPECT_EQ(out.picData, kPicData);
  EXPECT_TRUE(log_.has("INFO : [IC_GenARQC][Read_IcTLV]resu=-1, " + test::gbk_bytes("55域") + "=[]"));
}

TEST_F(ArqcTest, InterfacesAndTheCardTypeTheyReport) {
  load("pboc_online.json");
  test::ArqcOutcome out = gen_arqc(2);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.cardtype, 2);
  auto commands = ic_command_texts();
  ASSERT_FALSE(commands.empty());
  // The field has its own power-up command, and its card commands carry slot byte FF where the
  // contact slot has 00.
  EXPECT_EQ(commands.front(), "32240005");
  // As this is the last command, it also shows that the contactless card is not powered off after
  // a success.
  EXPECT_EQ(commands.back().substr(0, 10), "3226FF80AE") << "GENERATE AC in the field";

  // Contact first, then the field: the card answers only in the field.
  load("pboc_online.json");
  // With the contact slot empty, the contact attempt fails with -9 and flag 3 has to fall back to
  // the field.
  with_reader([](sim::CardReader& r) { r.remove(sim::kContactSlot); });
  clear_ic_commands();
  log_.clear();
  out = gen_arqc(3);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.cardtype, 2);
  commands = ic_command_texts();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], "3222000500");
  EXPECT_EQ(commands[1], "32240005");
  EXPECT_TRUE(log_.has("INFO : [IC_GenARQC]DCC_ICC_GetInfo: resu=[-9]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GenARQC]DCC_ICC_GetInfo: resu=[0]"));

  // Any other flag powers nothing up and reports no card type.
  load("pboc_online.json");
  // Sets up the next call: this one leaves the contact card powered. Its commands are cleared
  // afterwards, or its power-up would be taken for the first command of flag 0.
  ASSERT_EQ(gen_arqc(1).code, 0);
  clear_ic_commands();
  out = gen_arqc(0);
  EXPECT_EQ(out.code, 0) << "the contact card is still powered from the call before";
  EXPECT_EQ(out.cardtype, 0);
  commands = ic_command_texts();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), "32260000A4040008A000000333010101");
}

// With no second half after the first, the page powers the card off: on the
// interface it names, which the link then records; a port that does not
// open leaves the card as it is.
TEST_F(ArqcTest, PowerOffOfTheCardTheFirstHalfLeftPowered) {
  // Each interface with its slot in the simulator and the one command that must power it off.
  struct Case {
    int icflag;
    std::uint8_t slot;
    const char* power_off;
  };
  const Case cases[] = {{kIcContact, sim::kContactSlot, "322300"},
                        {kIcContactless, sim::kFieldSlot, "32250005"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icflag);
    const int other = c.icflag == kIcContact ? kIcContactless : kIcContact;
    load("pboc_online.json");
    ASSERT_EQ(gen_arqc(c.icflag).code, 0);
    ASSERT_TRUE(card_powered(c.slot));

    // The three calls go from harmless to final. The unopened port and the other interface must
    // leave the card powered, so the call that does power it off has to come last.
    unplug(4);
    clear_ic_commands();
    EXPECT_EQ(IC_PowerOff(4, 9600, 5, c.icflag), kPowerOffPortFailed);
    EXPECT_TRUE(card_powered(c.slot));
    EXPECT_TRUE(ic_command_texts().empty());

    // The other interface: this card stays powered.
    EXPECT_EQ(IC_PowerOff(kReaderPort, 9600, 5, other), 0);
    // The call answers 0 although this card keeps its power, so the result alone doesn't tell
    // which card was switched off. slotType names the interface last addressed.
    EXPECT_TRUE(card_powered(c.slot));
    EXPECT_EQ(slotType, other);

    clear_ic_commands();
    EXPECT_EQ(IC_PowerOff(kReaderPort, 9600, 5, c.icflag), 0);
    EXPECT_FALSE(card_powered(c.slot));
    EXPECT_EQ(slotType, c.icflag);
    EXPECT_EQ(ic_command_texts(), std::vector<std::string>{c.power_off});
    // The port handle is back at -1, so the power-off also closes the link it opened.
    EXPECT_EQ(m_hCom, -1);
  }
}

TEST_F(ArqcTest, TransactionType79GoesOnWithABlockedApplication) {
  load("online_blocked.json");
  EXPECT_EQ(gen_arqc().code, kArqcBlocked);
  // Each field is a letter, a three-digit length and the value, so T00279 is field T with the two
  // characters 79.
  const std::string type79 =
      "P012000000000000Q012000000001000R003156S00820161228T00279U006101530V004TEST";
  // The refused run has already used the card, so the second run starts on a freshly loaded one.
  load("online_blocked.json");
  clear_ic_commands();
  const test::ArqcOutcome out = gen_arqc(1, type79.c_str());
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(TermInfo.TransTypeCode[0], 0x79);
  const auto apdus = apdu_texts();
  ASSERT_GE(apdus.size(), 2u);
  EXPECT_EQ(apdus[1], "00C0000000") << "GET RESPONSE after 62 83";
  EXPECT_EQ(apdus.back().substr(0, 8), "80AE8000");
}

TEST_F(ArqcTest, CdolDataBeyondOneCommandAreRefusedBeforeSending) {
  load("pboc_online.json");
  // A CDOL1 asking for 13 merchant names: 260 bytes of data.
  std::string cdol1;
  // 13 times 20 is 260 bytes, more than the 255 that a one-byte command length can announce.
  for (int i = 0; i < 13; ++i) cdol1 += "9F4E14";
  with_application("A000000333010101", [&](sim::CardFile& app) {
    // The 13 entries take 39 bytes, hence 8C 27, and with that tag and length the record template
    // holds 41, hence 70 29. Change the loop count and both lengths must follow.
    app.records[2][1].data = hex::bytes("70 29 8C 27" + cdol1);
  });
  const test::ArqcOutcome out = gen_arqc();
  EXPECT_EQ(out.code, kArqcGenerateAcFailed);
  const auto apdus = apdu_texts();
  for (const auto& apdu : apdus) EXPECT_NE(apdu.substr(0, 4), "80AE") << "nothing sent";
  ASSERT_FALSE(ic_command_texts().empty());
  EXPECT_EQ(ic_command_texts().back(), "322300");
  // The same -27 that malformed GENERATE AC answers give, though this time no command was sent.
  EXPECT_TRUE(log_.has("INFO : [IC_GenARQC][Init_for_Load]resu=-27, sPan=[], sARQC=[], Ret=[]"));
}

// Every result code of the operation, with what reached the reader and the
// card afterwards.
TEST_F(ArqcTest, FailureCodes) {
  // What the reader has seen by the end: no command, only power-up attempts, or a run that ended
  // with the card powered off.
  enum class After { kNothingSent, kPowerUpOnly, kCardOff };
  struct Case {
    const char* name;
    // Runs after the profile is loaded, as it changes that card or reader. A null entry uses the
    // profile unchanged.
    std::function<void(ArqcTest&)> setup;
    int port;
    int icflag;
    const char* aids;
    const char* txdata;
    int code;
    int cardtype;
    After after;
    // Text starting with "resu=" is only the middle of the Init_for_Load line and is completed by
    // the loop. Other text is the whole line.
    const char* inner_log;  // the inner step's line, when there is one
  };
  auto no_cards = [](ArqcTest& t) {
    t.with_reader([](sim::CardReader& r) {
      r.remove(sim::kContactSlot);
      r.remove(sim::kFieldSlot);
    });
  };
  auto card_answers = [](const char* answer) {
    return [answer](ArqcTest& t) { t.add_card_script("80AE80", answer); };
  };
  const char* kText = test::kArqcText;
  // With no card on either interface the card type is 2, yet 0 when only the field is tried, so a
  // card type doesn't prove that a card answered. In the template 80 rows 18 bytes follow, against
  // announced lengths of 0x13 = 19 and 0x11 = 17. In the template 77 row 9F26 announces eight
  // bytes and two follow.
  const Case cases[] = {
      {"empty transaction text", nullptr, kPort, 1, "", "", kArqcNoTransaction, 0, After::kNothingSent, nullptr},
      {"no transaction text", nullptr, kPort, 1, "", nullptr, kArqcNoTransaction, 0, After::kNothingSent, nullptr},
      {"port out of range", nullptr, 17, 1, "", kText, kArqcPortRejected, 0, After::kNothingSent, nullptr},
      {"port does not open", [](ArqcTest&) { unplug(2); }, 2, 1, "", kText, kArqcPortFailed, 0,
       After::kNothingSent, nullptr},
      {"no contact card", no_cards, kPort, 1, "", kText, kArqcContactFailed, 0, After::kPowerUpOnly, nullptr},
      {"no card in the field", no_cards, kPort, 2, "", kText, kArqcPowerUpFailed, 0, After::kPowerUpOnly, nullptr},
      {"no card on either", no_cards, kPort, 3, "", kText, kArqcPowerUpFailed, 2, After::kPowerUpOnly, nullptr},
      {"application absent", nullptr, kPort, 1, "A000000333010102", kText, kArqcSelectFailed, 1,
       After::kCardOff, nullptr},
      {"processing options refused",
       [](ArqcTest& t) {
         t.with_application("A000000333010101",
                            [](sim::CardFile& app) { app.gpo = sim::Response{{}, 0x6985}; });
       },
       kPort, 1, "", kText, kArqcGpoFailed, 1, After::kCardOff,
       "INFO : [IC_GenARQC][GetProcessOption]error [-11]"},
      {"record refused",
       [](ArqcTest& t) {
         // Record 1 of file 2 is refused after the record of file 1 was read, so the failure comes
         // in the middle of the reading.
         t.with_application("A000000333010101",
                            [](sim::CardFile& app) { app.records[2][1].sw = 0x6A83; });
       },
       kPort, 1, "", kText, kArqcRecordsFailed, 1, After::kCardOff,
       "INFO : [IC_GenARQC][Read_AppData]error [-11]"},
      {"GENERATE AC refused", card_answers("6985"), kPort, 1, "", kText, kArqcGenerateAcFailed, 1,
       After::kCardOff, "resu=-11"},
      {"template 80 one byte too long", card_answers("8013800020 1A2B3C4D5E6F7081 07010103A00000 9000"),
       kPort, 1, "", kText, kArqcGenerateAcFailed, 1, After::kCardOff, "resu=-27"},
      {"template 80 one byte too short", card_answers("8011800020 1A2B3C4D5E6F7081 07010103A00000 9000"),
       kPort, 1, "", kText, kArqcGenerateAcFailed, 1, After::kCardOff, "resu=-27"},
      {"template 80 without a whole cryptogram", card_answers("800A800020 1A2B3C4D5E6F70 9000"), kPort,
       1, "", kText, kArqcGenerateAcFailed, 1, After::kCardOff, "resu=-27"},
      {"template 77 past the answer", card_answers("770B 9F270180 9F36020020 9F2608 1A2B 9000"), kPort,
       1, "", kText, kArqcGenerateAcFailed, 1, After::kCardOff, "resu=-27"},
      {"neither template", card_answers("6F03800020 9000"), kPort, 1, "", kText,
       kArqcGenerateAcFailed, 1, After::kCardOff, "resu=-34"},
      {"GENERATE AC exchange fails", [](ArqcTest& t) { t.fail_apdus_starting_with("80AE"); }, kPort,
       1, "", kText, kArqcGenerateAcFailed, 1, After::kCardOff, "resu=-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the unplugged port, removed cards and failing exchanges of the case before. It has to
    // come before load(), and the setup after it, or a case would inherit or lose its fault.
    restore_reader();
    load("pboc_online.json");
    if (c.setup) c.setup(*this);
    clear_ic_commands();
    log_.clear();
    const test::ArqcOutcome out = gen_arqc(c.icflag, c.txdata, c.aids, c.port);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.cardtype, c.cardtype);
    // Both output texts stay empty on every failure in the table, even where the card had already
    // delivered its lists.
    EXPECT_EQ(out.userinfo, "");
    EXPECT_EQ(out.picData, "");
    const auto commands = ic_command_texts();
    switch (c.after) {
      case After::kNothingSent:
        EXPECT_TRUE(commands.empty());
        break;
      case After::kPowerUpOnly:
        // Flag 3 tries the contact slot and then the field, so two power-ups are seen. The single
        // interfaces give one.
        EXPECT_EQ(commands.size(), c.icflag == 3 ? 2u : 1u);
        break;
      case After::kCardOff:
        ASSERT_FALSE(commands.empty());
        // 322300 is the contact power-off, which fits because the cases that expect it all use
        // flag 1.
        EXPECT_EQ(commands.back(), "322300") << "the card is powered off";
        EXPECT_FALSE(card_powered());
        break;
    }
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    if (c.inner_log != nullptr && std::string(c.inner_log).rfind("resu=", 0) == 0) {
      EXPECT_TRUE(log_.has(std::string("INFO : [IC_GenARQC][Init_for_Load]") + c.inner_log +
                           ", sPan=[], sARQC=[], Ret=[]"));
    } else if (c.inner_log != nullptr) {
      EXPECT_TRUE(log_.has(c.inner_log));
    }
  }
  // The blocked application needs another card profile, so it stands outside the table. Unlike
  // type 79, the default transaction ends with the card powered off.
  load("online_blocked.json");
  clear_ic_commands();
  EXPECT_EQ(gen_arqc().code, kArqcBlocked);
  EXPECT_EQ(ic_command_texts().back(), "322300");
}

}  // namespace
}  // namespace orva::control
