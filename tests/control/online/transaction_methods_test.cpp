// The online transaction's methods through the control's dispatch
// interface, as a container calls them with text arguments: the answer
// texts of both halves, the status word of NBNTARPCICScript, failures, the
// frame (lastPort/lastBaud, the argument cuts) and the timing lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/include/orva_automation.h"
#include "control/kernel/kernel_state.h"
#include "control/shell/linux/automation_objects.h"
#include "control/shell/shell_state.h"
#include "tests/control/control_instance.h"
#include "tests/control/online/online_fixture.h"

namespace orva::control {
namespace {

constexpr std::int32_t kNTgenARQC = 7;
constexpr std::int32_t kNTARPCICScript = 8;
constexpr std::int32_t kNBNTARPCICScript = 19;

constexpr const char* kAuth = "910A11223344556677883030";
constexpr const char* kLoadScript = "72189F180400000001860F04DA9F790A00000001000011223344";
constexpr const char* kPicData =
    "0468A029F02069F03069F1A0295055F2A029A039C019F3704"
    "0549F02069F03069F1A0295055F2A029A039C019F37049F21039F4E14";
constexpr const char* kTc = "4000202C3D4E5F6071829307010103600000010A010000000000";

class TransactionMethodsTest : public test::OnlineFixture {
 protected:
  void SetUp() override {
    OnlineFixture::SetUp();
    shell_state().lastPort = 0;
    shell_state().lastBaud = 0;
    ASSERT_EQ(test::create_control(&control_), ORVA_S_OK);
  }
  void TearDown() override {
    if (control_ != nullptr) control_->vtbl->Release(control_);
    OnlineFixture::TearDown();
  }

  // A call with text arguments (the I2 ones converted by the dispatcher).
  std::string call(std::int32_t dispid, const std::vector<std::string>& texts) {
    const test::Invoked r = test::invoke_with_texts(control_, dispid, ORVA_DISPATCH_METHOD, texts);
    EXPECT_EQ(r.result, ORVA_S_OK);
    return r.answer;
  }
  std::string gen_arqc_call(const std::string& icflag = "1", const std::string& port = "1",
                            const std::string& text = test::kArqcText) {
    return call(kNTgenARQC, {icflag, text, "", port, "9600", "ext"});
  }
  std::string script_call(std::int32_t method, const std::string& arpc,
                          const std::string& pic = kPicData, const std::string& port = "1") {
    return call(method, {"1", test::kScriptText, arpc, "0", port, "115200", pic, "ext"});
  }
  OrvaDispatch* control_ = nullptr;
};

TEST_F(TransactionMethodsTest, BothHalvesAnswerTheirTexts) {
  load("pboc_online.json");
  const std::string first = gen_arqc_call();
  const std::string un = unpredictable_number();
  EXPECT_EQ(first, "0|9F26081A2B3C4D5E6F70819F2701809F100F07010103A00000010A010000000000"
                   "9F3704" + un + "9F36020020950500000000009A031612289C01609F0206000000001000"
                   "5F2A02015682027C009F1A0200009F03060000000000009F33030000009F34033F0000|" +
                       kPicData + "|0|1");
  EXPECT_EQ(shell_state().result_text, first);
  EXPECT_EQ(shell_state().lastPort, 1);
  EXPECT_EQ(shell_state().lastBaud, 9600);

  // The picData field goes back as lpicappdata.
  const std::string pic = first.substr(first.find('|', 2) + 1, std::string(kPicData).size());
  EXPECT_EQ(script_call(kNTARPCICScript, std::string(kAuth) + kLoadScript, pic),
            std::string("0|DF31052000000000|") + kTc + "|0");
  EXPECT_EQ(shell_state().lastBaud, 115200);

  // Again with the longer answer: the status word 90 00 reads as the one
  // byte 90, the response data as an empty text. The ATC counts on.
  ASSERT_EQ(gen_arqc_call().substr(0, 2), "0|");
  EXPECT_EQ(script_call(kNBNTARPCICScript, std::string(kAuth) + kLoadScript),
            "0|DF31052000000000|4000212C3D4E5F6071829307010103600000010A010000000000|0|\x90|");
  EXPECT_EQ(log_.timing_lines("NTgenARQC"), 2);
  EXPECT_EQ(log_.timing_lines("NTARPCICScript"), 2) << "both script methods log under one name";
}

TEST_F(TransactionMethodsTest, FailuresKeepTheLayoutOfTheAnswers) {
  load("pboc_online.json");
  EXPECT_EQ(gen_arqc_call("1", "1", ""), "-100|||0|0");
  EXPECT_EQ(gen_arqc_call("1", "17"), "-101|||0|0");
  EXPECT_EQ(shell_state().lastPort, 17);
  with_reader([](sim::CardReader& r) {
    r.remove(sim::kContactSlot);
    r.remove(sim::kFieldSlot);
  });
  EXPECT_EQ(gen_arqc_call("3"), "-105|||0|2") << "both interfaces tried: card type 2";
  EXPECT_EQ(gen_arqc_call("1"), "-9|||0|0");

  load("online_script_fails.json");
  ASSERT_EQ(gen_arqc_call().substr(0, 2), "0|");
  EXPECT_EQ(script_call(kNBNTARPCICScript, ""), "-182|||0||");
  load("online_no_issuer_auth.json");
  ASSERT_EQ(gen_arqc_call().substr(0, 2), "0|");
  EXPECT_EQ(script_call(kNTARPCICScript, kAuth), "-185|ARPC0100||0");
  EXPECT_EQ(script_call(kNTARPCICScript, kAuth, "0048A02"), "-100|||0");
  EXPECT_EQ(script_call(kNBNTARPCICScript, kAuth, "", "17"), "-101|||0||");
}

TEST_F(TransactionMethodsTest, LongArgumentsAreCutToTheirBuffers) {
  load("pboc_online.json");
  ASSERT_EQ(gen_arqc_call().substr(0, 2), "0|");
  // An ARPC text is cut after 1023 characters: a script behind that is not seen.
  const std::string arpc = std::string(kAuth) + std::string(1000, 'X') + kLoadScript;
  EXPECT_EQ(script_call(kNTARPCICScript, arpc), "0|ARPC0101||0");

  // The transaction text is cut after 127 characters: a field behind that
  // is missing (here the currency, so 5F2A keeps what it held).
  TermInfo.TransCurcyCode[0] = 0x09;
  TermInfo.TransCurcyCode[1] = 0x78;
  const std::string text = "V020" + std::string(20, 'M') + std::string(103, '-') + "R003156";
  ASSERT_EQ(gen_arqc_call("1", "1", text).substr(0, 2), "0|");
  EXPECT_EQ(TermInfo.TransCurcyCode[0], 0x09);
  EXPECT_EQ(TermInfo.TransCurcyCode[1], 0x78);
}

}  // namespace
}  // namespace orva::control
