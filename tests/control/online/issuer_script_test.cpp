// The second half of an online transaction (IC_ARPC_ExeICScript) on the card
// that the first half left powered: issuer authentication, the second
// GENERATE AC, the issuer script, the texts and bytes it answers, what it
// writes into TermInfo, and every result code.
#include "control/operations/issuer_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "control/kernel/data_store.h"
#include "control/kernel/kernel_state.h"
#include "control/operations/arqc.h"
#include "sim/card/card_reader.h"
#include "tests/control/online/online_fixture.h"

namespace orva::control {
namespace {

using test::OnlineFixture;

// The host's answer: tag 91 (ARPC 11..88, response code "00").
constexpr const char* kAuth = "910A11223344556677883030";
// A script of a script identifier and the balance load PUT DATA 9F79
// (amount 100.00, then a MAC).
constexpr const char* kLoadScript = "72189F180400000001860F04DA9F790A00000001000011223344";
constexpr const char* kLoadCommand = "04DA9F790A00000001000011223344";
// The same with a second PUT DATA, of 9F77, behind it.
constexpr const char* kTwoCommands =
    "72299F180400000001860F04DA9F790A00000001000011223344860F04DA9F770A00000002000055667788";
constexpr const char* kPicData =
    "0468A029F02069F03069F1A0295055F2A029A039C019F3704"
    "0549F02069F03069F1A0295055F2A029A039C019F37049F21039F4E14";

// The CDOL2 data of the example transaction: 8A, 9F02 9F03 9F1A 95 5F2A 9A
// 9C 9F37.
std::string cdol2_data(const std::string& arc, const std::string& un) {
  return arc + "000000001000" "000000000000" "0156" "0000000000" "0156" "161228" "60" + un;
}

std::string with_type(const char* text, const char* type) {
  std::string t = text;
  t.replace(t.find("T002") + 4, 2, type);
  return t;
}

class IssuerScriptTest : public OnlineFixture {
 public:
  // The first half on a profile's card; the commands and the log start
  // afresh behind it.
  void first_half(const char* profile = "pboc_online.json", const char* txdata = test::kArqcText) {
    restore_reader();
    load(profile);
    ASSERT_EQ(gen_arqc(1, txdata).code, 0);
    clear_ic_commands();
    log_.clear();
  }
  void add_card_script(const char* prefix, const char* response) {
    with_reader([&](sim::CardReader& r) {
      sim::ScriptStep step;
      step.prefix = hex::bytes(prefix);
      step.responses.push_back(*sim::Response::from_bytes(hex::bytes(response)));
      step.repeat_last = true;
      r.cpu(sim::kContactSlot)->data().script.push_back(step);
    });
  }
  std::string balance() {
    return with_application("A000000333010101", [](sim::CardFile& app) {
      return hex::to_hex(app.get_data[0x9F79].value);
    });
  }
};

TEST_F(IssuerScriptTest, AuthenticationFinalCryptogramAndScriptOnTheWire) {
  first_half();
  const std::string un = unpredictable_number();
  const std::string arpc = std::string(kAuth) + kLoadScript;
  const test::ScriptOutcome out = exe_script(arpc.c_str(), test::kScriptText, kPicData);
  EXPECT_EQ(out.code, 0);

  // EXTERNAL AUTHENTICATE with the ten bytes of 91, the second GENERATE AC
  // asking for a TC with the CDOL2 data (8A "00" from 91), the script
  // command unchanged, power-off; no power-up, no selection.
  EXPECT_EQ(ic_command_texts(), (std::vector<std::string>{
                                    "322600008200000A11223344556677883030",
                                    "32260080AE40001F" + cdol2_data("3030", un),
                                    std::string("322600") + kLoadCommand,
                                    "322300",
                                }));
  EXPECT_FALSE(card_powered());
  EXPECT_EQ(out.TC, "400020" "2C3D4E5F60718293" "07010103600000010A010000000000")
      << "CID, the ATC of the first half, the TC, the issuer application data";
  EXPECT_EQ(out.Scriptresult, kScriptResultDone);
  EXPECT_EQ(out.scriptSW, "\x90") << "90 00 read as a text";
  EXPECT_EQ(out.scriptResp, "");
  EXPECT_EQ(balance(), "000000022345") << "the load reached the card";
  EXPECT_EQ(hex::to_hex({TermInfo.IssuAuthData, TermInfo.IssuAuthData + TermInfo.IssuAuthDataLen}),
            "11223344556677883030");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TermInfo.AuthRespCode), 2), "00");

  const std::string enter = test::gbk_bytes("进入");
  const std::string result = test::gbk_bytes("结果");
  for (const std::string& line : std::vector<std::string>{
           "INFO : ==========================================",
           "INFO : IC_ARPC_ExeICScript" + enter + ", port=[1], baud=[9600],extport=[ext],outtime=[5]....",
           "INFO : IC_ARPC_ExeICScript" + enter + ", icflag=[1], txdata=[" + test::kScriptText + "]....",
           "INFO : IC_ARPC_ExeICScript" + enter + ", ARPC=[" + arpc + "]....",
           "INFO : [IC_ARPC_ExeICScript] CardInfo.CDOL2:",
           "INFO : [IC_ARPC_ExeICScript] CardInfo.CDOL1:",
           "INFO : TermInfo.AmtAuthNum",
           "INFO : TermInfo.TransType[60]",
           "INFO : TermInfo.TermShanghu=[TEST]",
           "INFO : Before 55",
           std::string("INFO : End of 55: IssuScript_1=[") + kLoadScript + "],ARPCdata=[11223344556677883030]",
           "INFO : Enter External_Auth: AIP=[7C]",
           "INFO : [External_Auth]TermInfo.TermShanghu:[TEST]",
           "INFO : Auth" + result + "=[0]",
           "INFO : finish_Load" + result + "=[0], TC=[]",
           "INFO : finish_load: AuthRespCode=[00]",
           "INFO : bCmd set to 04 00, reqCrpt=[10]",
           "INFO : Before DOLProcess: CDOL2Len=23",
           "INFO : CardInfo.CDOL2",
           "INFO : Before GenerateAC: nCmdLen=36",
           "INFO : bCmd",
           "INFO : After GenerateAC: nRespLen=28",
           "INFO : bResp",
           "INFO : finish_Load" + result + "=[0], TC=[" + out.TC + "]",
           "INFO : AnlyScript" + result + "=[0]",
           "INFO : Enter ExecScript(): 72, IssuScriptLen=[26][24] ....",
           "INFO : Enter ExecScript:",
           "INFO : Enter ExecScript_cmd:",
           "INFO : Script_SW:",
           "INFO : OK ScriptResutl=[DF31052104DA9F79]",
           "INFO : ExecScript" + result + "=[0]",
           "INFO : TC=[" + out.TC + "]....",
           "INFO : Scriptresult=[DF31052000000000]....",
           "INFO : End ExecScript ok!!",
       }) {
    EXPECT_TRUE(log_.has(line)) << line;
  }
}

TEST_F(IssuerScriptTest, AuthenticationAloneEndsWithoutTheSecondGenerateAc) {
  first_half();
  const test::ScriptOutcome out = exe_script(kAuth);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.Scriptresult, kScriptResultNoScript);
  EXPECT_EQ(out.TC, "");
  EXPECT_EQ(out.scriptSW, "");
  EXPECT_EQ(ic_command_texts(),
            (std::vector<std::string>{"322600008200000A11223344556677883030", "322300"}));
}

// The authorisation response code decides what the second GENERATE AC asks
// for; the card's cryptogram information data answers it.
TEST_F(IssuerScriptTest, ResponseCodeChoosesTcOrAac) {
  struct Case {
    const char* arc;        // as hex of its two characters
    const char* p1;
    const char* reqcrpt;    // the log line, or nullptr
    const char* cid;
  };
  const Case cases[] = {
      {"3030", "40", "bCmd set to 04 00, reqCrpt=[10]", "40"},
      {"3130", "40", "bCmd set to 04 00, reqCrpt=[10]", "40"},
      {"3131", "40", "bCmd set to 04 00, reqCrpt=[10]", "40"},
      {"3031", "00", nullptr, "00"},
      {"3032", "00", nullptr, "00"},
      {"3035", "00", "bCmd set to 00 00, reqCrpt=[13]", "00"},
      {"5A33", "00", "bCmd set to 00 00, reqCrpt=[13]", "00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arc);
    first_half();
    const std::string un = unpredictable_number();
    const std::string arpc = std::string("910A1122334455667788") + c.arc + kLoadScript;
    const test::ScriptOutcome out = exe_script(arpc.c_str());
    EXPECT_EQ(out.code, 0);
    const auto commands = ic_command_texts();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[1], std::string("32260080AE") + c.p1 + "001F" + cdol2_data(c.arc, un));
    EXPECT_EQ(out.TC.substr(0, 2), c.cid);
    EXPECT_EQ(out.TC.substr(6, 16), std::string(c.cid) == "40" ? "2C3D4E5F60718293" : "3E4F5061728394A5");
    const std::string code(reinterpret_cast<const char*>(TermInfo.AuthRespCode), 2);
    EXPECT_TRUE(log_.has("INFO : finish_load: AuthRespCode=[" + code + "]"));
    for (const char* line : {"bCmd set to 04 00, reqCrpt=[10]", "bCmd set to 00 00, reqCrpt=[13]"}) {
      const bool expected = c.reqcrpt != nullptr && std::string(c.reqcrpt) == line;
      EXPECT_EQ(log_.has(std::string("INFO : ") + line), expected) << line;
    }
  }
}

TEST_F(IssuerScriptTest, CardWithoutIssuerAuthenticationUnlessType79) {
  // Without a script: "ARPC0100"; with one: an empty result. Nothing is sent
  // to the card but the power-off.
  first_half("online_no_issuer_auth.json");
  test::ScriptOutcome out = exe_script(kAuth);
  EXPECT_EQ(out.code, kScriptAuthFailed);
  EXPECT_EQ(out.Scriptresult, kScriptResultAuthFailed);
  EXPECT_EQ(ic_command_texts(), (std::vector<std::string>{"322300"}));
  EXPECT_TRUE(log_.has("INFO : Enter External_Auth: AIP=[78]"));
  EXPECT_TRUE(log_.has("INFO : Auth" + test::gbk_bytes("结果") + "=[-15]"));

  first_half("online_no_issuer_auth.json");
  out = exe_script((std::string(kAuth) + kLoadScript).c_str());
  EXPECT_EQ(out.code, kScriptAuthFailed);
  EXPECT_EQ(out.Scriptresult, "");
  EXPECT_EQ(out.TC, "");

  // Type 79 goes on: no second GENERATE AC, the script runs.
  const std::string type79 = with_type(test::kScriptText, "79");
  first_half("online_no_issuer_auth.json");
  out = exe_script((std::string(kAuth) + kLoadScript).c_str(), type79.c_str());
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.Scriptresult, kScriptResultDone);
  EXPECT_EQ(out.TC, "");
  EXPECT_EQ(ic_command_texts(),
            (std::vector<std::string>{std::string("322600") + kLoadCommand, "322300"}));

  first_half("online_no_issuer_auth.json");
  out = exe_script(kAuth, type79.c_str());
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.Scriptresult, kScriptResultNoScript);
}

TEST_F(IssuerScriptTest, ScriptWhoseSecondCommandFails) {
  first_half("online_script_fails.json");
  const test::ScriptOutcome out = exe_script((std::string(kAuth) + kTwoCommands).c_str());
  EXPECT_EQ(out.code, kScriptCommandFailed);
  EXPECT_EQ(out.Scriptresult, kScriptResultFailed);
  EXPECT_EQ(out.TC.substr(0, 2), "40") << "the TC came before the script";
  EXPECT_EQ(out.scriptSW, "\x6A\x80");
  const auto commands = ic_command_texts();
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[2], std::string("322600") + kLoadCommand);
  EXPECT_EQ(commands[3], "32260004DA9F770A00000002000055667788");
  EXPECT_EQ(commands[4], "322300");
  EXPECT_TRUE(log_.has("INFO : " + test::gbk_bytes("返回应答错:SW=") + "[6A][80]"));
  EXPECT_TRUE(log_.has("INFO :  error ScriptResutl=[DF31051104DA9F77]"));
}

TEST_F(IssuerScriptTest, ArpcTextRulesSeenOnTheWire) {
  // Lower-case tags; template 71 passed over (its command is never sent).
  first_half();
  std::string arpc = "910a1122334455667788303071079F1804000000027206860480CA9F79";
  test::ScriptOutcome out = exe_script(arpc.c_str());
  EXPECT_EQ(out.code, 0);
  auto commands = ic_command_texts();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0], "322600008200000A11223344556677883030");
  EXPECT_EQ(commands[2], "32260080CA9F79") << "only the command of template 72";
  EXPECT_EQ(out.scriptResp, "\x9F\x79\x06") << "the answer's data up to its first zero byte";

  // Tag 91 longer than 10 bytes ends the parse: nothing behind it is seen,
  // and the card refuses the empty authentication data.
  first_half();
  arpc = std::string("910B112233445566778830303F") + kLoadScript;
  out = exe_script(arpc.c_str());
  EXPECT_EQ(out.code, kScriptAuthFailed);
  EXPECT_EQ(out.Scriptresult, kScriptResultAuthFailed) << "no script was seen";
  EXPECT_TRUE(log_.has("INFO : End of 55: IssuScript_1=[],ARPCdata=[]"));
}

// A tag 91 value with a character that is not hex would decode short: it
// is refused as a failed authentication before any card command, whatever
// the transaction type; only the power-off reaches the card.
TEST_F(IssuerScriptTest, ArpcDataThatIsNotHexIsRefusedBeforeAnythingIsSent) {
  const std::string type79 = with_type(test::kScriptText, "79");
  struct Case {
    std::string arpc;
    std::string txdata;
    const char* script_result;
  };
  const Case cases[] = {
      {"910A11223344556677883G30", test::kScriptText, kScriptResultAuthFailed},
      {"910A1122334455667788 030", test::kScriptText, kScriptResultAuthFailed},
      {"910A112233445566778830-3", test::kScriptText, kScriptResultAuthFailed},
      {std::string("910A11223344556677883Z30") + kLoadScript, test::kScriptText, ""},
      {std::string("910A112233445566778830ZZ") + kLoadScript, type79, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arpc);
    first_half();
    const std::string before = balance();
    const test::ScriptOutcome out = exe_script(c.arpc.c_str(), c.txdata.c_str());
    EXPECT_EQ(out.code, kScriptAuthFailed);
    EXPECT_EQ(out.Scriptresult, c.script_result);
    EXPECT_EQ(out.TC, "");
    EXPECT_EQ(ic_command_texts(), (std::vector<std::string>{"322300"}));
    EXPECT_FALSE(card_powered());
    EXPECT_EQ(balance(), before);
    EXPECT_TRUE(log_.has("INFO : ARPCdata refused: not hex"));
  }
}

TEST_F(IssuerScriptTest, PicDataReplacesTheListsOrIsRefused) {
  first_half();
  // CardInfo no longer holds the lists: the text brings them back.
  store_card_object(0x8D, 0x00, std::vector<std::uint8_t>{});
  store_card_object(0x8C, 0x00, std::vector<std::uint8_t>{});
  const std::string un = unpredictable_number();
  test::ScriptOutcome out = exe_script((std::string(kAuth) + kLoadScript).c_str(), test::kScriptText,
                                       kPicData);
  EXPECT_EQ(out.code, 0);
  const auto commands = ic_command_texts();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[1], "32260080AE40001F" + cdol2_data("3030", un));
  EXPECT_EQ(hex::to_hex(card_value(0x8C, 0x00)),
            "9F02069F03069F1A0295055F2A029A039C019F37049F21039F4E14");

  // Malformed texts are refused before anything is opened or written.
  const char* refused[] = {
      "0468A029F02069F03069F1A0295055F2A029A039C019F3704",        // CDOL1 missing
      "0478A029F02069F03069F1A0295055F2A029A039C019F3704A000",    // odd length
      "5068A02" "000",                                            // above 504
      "04X8A029F02069F03069F1A0295055F2A029A039C019F3704000",     // not digits
      "0048A0G000",                                               // not hex
      "0048A02000X",                                              // text behind it
      "0088A02",                                                  // shorter than announced
  };
  for (const char* pic : refused) {
    SCOPED_TRACE(pic);
    first_half();
    TermInfo.TermCountryCode[0] = 0x00;
    TermInfo.TermCountryCode[1] = 0x00;
    out = exe_script(kAuth, test::kScriptText, pic);
    EXPECT_EQ(out.code, kScriptInputRefused);
    EXPECT_TRUE(ic_command_texts().empty());
    for (const auto& seen : selections_once(0)) {
      // Only the first half's closing selection may still be on its way.
      EXPECT_NE(test::hex_of(seen.bytes), "1B254934") << "the link was not opened";
    }
    EXPECT_EQ(TermInfo.TermCountryCode[1], 0x00) << "TermInfo untouched";
    EXPECT_TRUE(card_powered());
  }
}

TEST_F(IssuerScriptTest, TransactionTextGoesIntoTermInfoBeforeTheLinkOpens) {
  load("pboc_online.json");
  struct Case {
    const char* txdata;
    const char* amount_authorised;  // 9F02 afterwards, from 11 22 33 44 55 66
    const char* amount_other;       // 9F03 afterwards, from 11 22 33 44 55 66
    const char* currency;
    const char* date;
    std::uint8_t type;
    const char* time;
  };
  const Case cases[] = {
      {test::kScriptText, "000000001000", "000000000000", "0156", "161228", 0x60, "101530"},
      // A missing P or Q clears only the first byte; R uses three characters.
      {"R0041560S00820170101T00279U0041015", "002233445566", "002233445566", "0156", "170101", 0x79,
       "101500"},
      // A short amount leaves a zero byte behind its last decoded byte.
      // A missing S clears the first byte of the date the same way.
      {"P0041234Q0000R003840", "123400445566", "002233445566", "0840", "002233", 0x00, "000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.txdata);
    const std::uint8_t filler[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::copy(filler, filler + 6, TermInfo.AmtAuthNum);
    std::copy(filler, filler + 6, TermInfo.AmtOtherNum);
    TermInfo.TransTypeCode[0] = 0x31;
    std::copy(filler, filler + 3, TermInfo.TransDate);
    // Port 17 is refused: only the writes before the link opens happen.
    const test::ScriptOutcome out = exe_script(kAuth, c.txdata, "", 17);
    EXPECT_EQ(out.code, kScriptPortRejected);
    EXPECT_EQ(out.Scriptresult, "");
    EXPECT_EQ(hex::to_hex(TermInfo.AmtAuthNum), c.amount_authorised);
    EXPECT_EQ(hex::to_hex(TermInfo.AmtOtherNum), c.amount_other);
    EXPECT_EQ(hex::to_hex(TermInfo.TransCurcyCode), c.currency);
    EXPECT_EQ(hex::to_hex(TermInfo.TermCountryCode), "0156");
    EXPECT_EQ(hex::to_hex(TermInfo.TransDate), c.date);
    EXPECT_EQ(TermInfo.TransType[0], c.type);
    EXPECT_EQ(TermInfo.TransTypeCode[0], 0x31) << "9C keeps the value of the first half";
    EXPECT_EQ(hex::to_hex(TermInfo.TransTime), c.time);
  }
}

// A merchant name replaces the whole field: a shorter one leaves nothing of
// an earlier, longer one behind it; no V keeps the field as it is.
TEST_F(IssuerScriptTest, MerchantNameReplacesTheWholeField) {
  load("pboc_online.json");
  const std::string field_before = "A LONGER SHOP NAME 1";  // 20 bytes
  struct Case {
    const char* txdata;
    std::string field;
  };
  const Case cases[] = {
      {"V004TEST", std::string("TEST") + std::string(16, '\0')},
      {"V001X", std::string("X") + std::string(19, '\0')},
      {"P0041234", field_before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.txdata);
    std::copy(field_before.begin(), field_before.end(), TermInfo.TermShanghu);
    EXPECT_EQ(exe_script(kAuth, c.txdata, "", 17).code, kScriptPortRejected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TermInfo.TermShanghu), 20), c.field);
  }
}

// Every result code of the operation with its texts and the card afterwards.
TEST_F(IssuerScriptTest, FailureCodes) {
  struct Case {
    const char* name;
    const char* profile;
    std::function<void(IssuerScriptTest&)> setup;
    std::string arpc;
    int port;
    int code;
    const char* result;
    bool tc_set;
    bool card_off;
  };
  const std::string full = std::string(kAuth) + kLoadScript;
  const Case cases[] = {
      {"port out of range", "pboc_online.json", nullptr, full, 17, kScriptPortRejected, "", false, false},
      {"port does not open", "pboc_online.json", [](IssuerScriptTest&) { unplug(2); }, full, 2,
       kScriptPortFailed, "", false, false},
      {"empty ARPC", "pboc_online.json", nullptr, "", kPort, kScriptNoArpc, "", false, true},
      {"card refuses the authentication", "online_auth_refused.json", nullptr, kAuth, kPort,
       kScriptAuthFailed, kScriptResultAuthFailed, false, true},
      {"authentication exchange fails", "pboc_online.json",
       [](IssuerScriptTest& t) { t.fail_apdus_starting_with("0082"); }, full, kPort,
       kScriptAuthFailed, "", false, true},
      {"second GENERATE AC refused", "pboc_online.json",
       [](IssuerScriptTest& t) { t.add_card_script("80AE40", "6985"); }, full, kPort,
       kScriptFinishFailed, "", false, true},
      {"second GENERATE AC in template 80 one byte off", "pboc_online.json",
       [](IssuerScriptTest& t) { t.add_card_script("80AE40", "8012400020 2C3D4E5F60718293 9000"); },
       full, kPort, kScriptFinishFailed, "", false, true},
      {"second GENERATE AC in neither template", "pboc_online.json",
       [](IssuerScriptTest& t) { t.add_card_script("80AE40", "6F0140 9000"); }, full, kPort,
       kScriptFinishFailed, "", false, true},
      {"second GENERATE AC exchange fails", "pboc_online.json",
       [](IssuerScriptTest& t) { t.fail_apdus_starting_with("80AE"); }, full, kPort,
       kScriptFinishFailed, "", false, true},
      {"script not a template 72", "pboc_online.json", nullptr, std::string(kAuth) + "7202!!!!",
       kPort, kScriptMalformed, "", true, true},
      {"script command without an answer", "pboc_online.json",
       [](IssuerScriptTest& t) { t.fail_apdus_starting_with("04DA"); }, full, kPort,
       kScriptCommandFailed, kScriptResultFailed, true, true},
      {"script command cut off", "pboc_online.json", nullptr,
       std::string(kAuth) + "72099F180400000001860F04", kPort, kScriptCommandFailed,
       kScriptResultFailed, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    first_half(c.profile);
    if (c.setup) c.setup(*this);
    const test::ScriptOutcome out = exe_script(c.arpc.c_str(), test::kScriptText, "", c.port);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.Scriptresult, c.result);
    EXPECT_EQ(!out.TC.empty(), c.tc_set) << out.TC;
    EXPECT_EQ(!card_powered(), c.card_off);
    const auto commands = ic_command_texts();
    if (c.card_off) {
      ASSERT_FALSE(commands.empty());
      EXPECT_EQ(commands.back(), "322300");
    } else {
      EXPECT_TRUE(commands.empty());
    }
  }
}

TEST_F(IssuerScriptTest, EmptyArpcPowersTheCardOff) {
  first_half();
  const test::ScriptOutcome out = exe_script("");
  EXPECT_EQ(out.code, kScriptNoArpc);
  EXPECT_EQ(ic_command_texts(), (std::vector<std::string>{"322300"}));
  EXPECT_TRUE(log_.has("INFO : ARPC=0 return ExecScript"));
}

}  // namespace
}  // namespace orva::control
