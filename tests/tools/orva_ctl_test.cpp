// orva-ctl end to end: the program loads the control module, creates the
// control by its ProgID and calls it, against a simulated reader on a real
// PTY (the test's simulator, reached as port 1 through ORVA_COM1, which the
// child process inherits).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "registry/registry.h"

#include "tests/control/card_info/card_info_fixture.h"
#include "tests/support/when_ready.h"
#include "tests/tools/orva_ctl_runner.h"

namespace orva::test {
namespace {

class OrvaCtlTest : public CardInfoFixture {
 protected:
  ProgramRun run(const std::string& command_line) { return runner().run(command_line); }
  std::string script(const std::string& lines) { return runner().script(lines); }
  std::unique_ptr<FedRun> start(const std::string& command_line) { return runner().start(command_line); }

 private:
  OrvaCtlRunner runner() const { return OrvaCtlRunner(log_.directory()); }
};

TEST_F(OrvaCtlTest, OneCallPrintsTheAnswerOnOneLine) {
  load("pboc_debit.json");
  const ProgramRun r = run("\"$ORVA_CTL\" NTgetICCardInfo 1 AIJ \"\" 1 9600 \"\"");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0|A0196228480123456789012I006251231J003001|0\n");
  EXPECT_EQ(r.err, "");
  // The control's own module lines frame the call in the log.
  EXPECT_TRUE(log_.has("INFO : " + gbk_bytes("加载QXB_KRDS_ORVA_OCX成功")));
  EXPECT_TRUE(log_.has("INFO : " + gbk_bytes("卸载QXB_KRDS_ORVA_OCX") + "[0]"));
}

TEST_F(OrvaCtlTest, CallsFromStandardInputShareOneControl) {
  load("pboc_debit.json");
  const std::string calls = script(
      "# the typical request, then its twin with the ATR\n"
      "NTgetICCardInfo 1 AIJ \"\" 1 9600 \"\"\n"
      "\n"
      "NBNTgetICCardInfo 1 'AIJ' '' \"1\" 9600 ''\n"
      "get NBAtrNumber\n"
      "put sAtrNumber \"new value\"\n"
      "get sAtrNumber\n"
      "NTgetICCardInfo 1 AIJ \"\" 17 9600 \"\"\n"
      "AboutBox\n"
      "NtGetBalance 1\n"
      "NoSuchMethod\n"
      "NTgetICCardInfo x AIJ \"\" 1 9600 \"\"\n"
      "NTgetICCardInfo 1 \"AIJ\n");
  const ProgramRun r = run("\"$ORVA_CTL\" - <'" + calls + "'");
  EXPECT_EQ(r.status, 1) << "some calls failed";
  EXPECT_EQ(r.out,
            "0|A0196228480123456789012I006251231J003001|0\n"
            "0|A0196228480123456789012I006251231J003001|0|3B6C00004F5256412050424F43203230\n"
            "\n"
            "\n"
            "\n"
            "-101||0\n"
            "error: AboutBox: 0x80004001 E_NOTIMPL (not implemented)\n"
            "error: NtGetBalance: 0x8002000E DISP_E_BADPARAMCOUNT (wrong number of arguments)\n"
            "error: NoSuchMethod: 0x80020006 DISP_E_UNKNOWNNAME (unknown name)\n"
            "error: NTgetICCardInfo: 0x80020005 DISP_E_TYPEMISMATCH (type mismatch), argument 1\n"
            "error: unterminated \"\n");
}

// An online transaction through the program: the request cryptogram and
// field 55, the host's answer with a balance load script, the TC. Both
// halves run in one control (one process): the second continues the card
// session that the first left in the module.
TEST_F(OrvaCtlTest, OnlineTransactionInOneControl) {
  load("pboc_online.json");
  const std::string pic =
      "0468A029F02069F03069F1A0295055F2A029A039C019F3704"
      "0549F02069F03069F1A0295055F2A029A039C019F37049F21039F4E14";
  const std::string calls = script(
      "NTgenARQC 1 P012000000000000Q012000000001000R003156S00820161228T00260U006101530V004TEST "
      "\"\" 1 9600 \"\"\n"
      "NTARPCICScript 1 P012000000001000Q012000000000000R003156S00820161228T00260U006101530V004TEST "
      "910A1122334455667788303072189F180400000001860F04DA9F790A00000001000011223344 0 1 9600 " +
      pic + " \"\"\n");
  const ProgramRun r = run("\"$ORVA_CTL\" - <'" + calls + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto line_end = r.out.find('\n');
  ASSERT_NE(line_end, std::string::npos) << r.out;
  const std::string first = r.out.substr(0, line_end);
  EXPECT_EQ(first.substr(0, 31), "0|9F26081A2B3C4D5E6F70819F27018") << first;
  EXPECT_EQ(first.substr(first.size() - pic.size() - 5), "|" + pic + "|0|1");
  EXPECT_EQ(r.out.substr(line_end + 1),
            "0|DF31052000000000|4000202C3D4E5F6071829307010103600000010A010000000000|0\n");
  EXPECT_EQ(with_application("A000000333010101",
                             [](sim::CardFile& app) { return test::hex_of(app.get_data[0x9F79].value); }),
            "000000022345")
      << "the balance load reached the card";
}

// Lines that arrive while a call waits run at once from inside that wait,
// each answer printed when it returns: before the answer of the call they
// interrupted. The abort among them ends the waiting call long before its
// time-out; the next call then works normally.
TEST_F(OrvaCtlTest, LinesArrivingDuringAWaitRunInsideIt) {
  load("pboc_debit.json");
  sim().with_lock([](auto&, sim::IcFrames& ic) { ic.set_fault(sim::AnswerFault{.silent = true}); });
  const std::string after = script("NTgetICCardInfo 1 AIJ \"\" 1 9600 \"\"\n");
  ProgramRun r;
  long long ms = 0;
  // The reader answers again once the abort went out.
  std::atomic<bool> healed{false};
  WhenReady heal([&] { return sim().recorder().to_reader().size() >= 4 + 18 + 8; },
                 [&] {
                   sim().with_lock([](auto&, sim::IcFrames& ic) { ic.set_fault(sim::AnswerFault{}); });
                   healed = true;
                 });
  ms = elapsed_ms([&] {
    const auto ctl = start("\"$ORVA_CTL\" -");
    ctl->feed("NTgetICCardInfo 1 AIJ \"\" 1 9600 \"\"\n");
    // The call waits for the power-up's answer: selection and power-up frame sent.
    EXPECT_TRUE(wait_until([&] { return sim().recorder().to_reader().size() >= 4 + 18; }, 10000));
    ctl->feed("get sBalance\nput sBalance 5\nNoSuchMethod\n");
    EXPECT_TRUE(wait_until([&] { return ctl->output_lines() >= 3; }, 10000));
    ctl->feed("NtAbortReadCard\n");
    // The abort's answer and the waiting call's: the wait is over.
    EXPECT_TRUE(wait_until([&] { return ctl->output_lines() >= 5 && healed; }, 10000));
    ctl->feed(read_file(after));
    r = ctl->finish();
  });
  heal.join();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "\n"
            "\n"
            "error: NoSuchMethod: 0x80020006 DISP_E_UNKNOWNNAME (unknown name)\n"
            "\n"
            "-105||0\n"
            "0|A0196228480123456789012I006251231J003001|0\n")
      << "three lines and the abort inside the wait, then the waiting call, then the next";
  EXPECT_LT(ms, 4000) << "the power-up step alone waits 5 s";
  const std::string wire = hex_of(sent_to_reader(4 + 18 + 8));
  EXPECT_NE(wire.find("1B301B25421B2541"), std::string::npos) << "the Break: " << wire;
}

// Lines that are all there before the first call starts run one after the
// other, however long each call waits.
TEST_F(OrvaCtlTest, LinesAlreadyThereWaitTheirTurn) {
  load("pboc_debit.json");
  const std::string calls = script(
      "NTgetICCardInfo 1 AIJ \"\" 1 9600 \"\"\n"
      "NtAbortReadCard\n"
      "NTgetICCardInfo 1 AIJ \"\" 1 9600 \"\"");
  const ProgramRun r = run("\"$ORVA_CTL\" - <'" + calls + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0|A0196228480123456789012I006251231J003001|0\n"
            "\n"
            "0|A0196228480123456789012I006251231J003001|0\n")
      << "the abort ran between the calls, and a last line needs no newline";
}

// Every card query method through the container, on a card with logs, a
// balance and an offline PIN.
TEST_F(OrvaCtlTest, CardQueryMethods) {
  load("card_logs.json");
  const std::string calls = script(
      "NTGetTxDetail 1 \"\" 1 9600 \"\"\n"
      "NTGetQcDetail 1 \"\" 1 9600 \"\"\n"
      "NtGetBalance 1 x\n"
      "get sBalance\n"
      "NtGetAppStatus 1 1 9600 ABC\n"
      "NTVerifyOfflinePinCode 1 1 9600 \"\" 123456 6\n"
      "NTVerifyOfflinePinCode 3 1 9600 \"\" 1234567 4\n"
      "NTPOWEROFF 3 1 9600 0\n"
      "NTPOWEROFF 1 1 9600 0\n"
      "NtAbortReadCard\n");
  const ProgramRun r = run("\"$ORVA_CTL\" - <'" + calls + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0|03094P012000000001234Q012000000000000R0040156S006250102T00200U006101112V0040156W010" +
                gbk_bytes("中国银联商务有限公司") +
                "X00500256P012000000010000Q012000000000050R0040344S006250203T00201U006080910V0040156"
                "W006SHOP 1X00500042P012000000000001Q012000000000000R0040156S006250304T00231U006235959"
                "V0040344W005" + gbk_bytes("超市ABC") + "X00565535|1\n"
            "0|02049S006250105U006093000V0040156W004" + gbk_bytes("银行网点") +
                "X00500003S006250106U006174501V0040156W008ATM 0001X00500004|1\n"
            "0\n"
            "123\n"
            "0\n"
            "4|1\n"
            "2|1\n"
            "-100\n"
            "0\n"
            "\n");
}

// explain answers from the table without loading the control; a one-shot
// call with a negative result keeps its answer and says on standard error
// what the code means for that method.
TEST_F(OrvaCtlTest, ExplainsResultCodesFromTheTable) {
  struct Case {
    const char* arguments;
    int status;
    const char* out_start;   // the output begins with this
    const char* out_holds;   // and holds this
    const char* err;
  };
  const Case cases[] = {
      {"explain -102 NTgetICCardInfo", 0, "-102: the reader link did not open",
       "  check:   the log's WARN line \"[CSerialPort::Open]COM<n>: ...\" gives the OS reason", ""},
      {"explain -1 NtGetBalance", 0, "-1: the reader link did not open\n  from:    QXB_KRDS_ORVA, card operation\n",
       "orva-doctor", ""},
      {"explain -1 MAG_ReadMagCard", 0, "-1: the port number is refused, the module said failure", "", ""},
      {"explain 0x80020005", 0, "0x80020005 DISP_E_TYPEMISMATCH: type mismatch\n", "", ""},
      {"explain DISP_E_TYPEMISMATCH Invoke", 0, "0x80020005 DISP_E_TYPEMISMATCH: type mismatch\n", "", ""},
      {"explain -777", 1, "", "", "orva-ctl: no entry for -777\n"},
      {"explain -102 NtReadCard", 1, "", "", "orva-ctl: no entry for -102 returned by NtReadCard\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(std::string("\"$ORVA_CTL\" ") + c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
    EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << c.arguments << ": " << r.out;
    EXPECT_NE(r.out.find(c.out_holds), std::string::npos) << c.arguments << ": " << r.out;
    EXPECT_EQ(r.err, c.err) << c.arguments;
  }
  // Without a member, every member's meaning of the code.
  ProgramRun r = run("\"$ORVA_CTL\" explain -1");
  EXPECT_EQ(r.status, 0);
  for (const char* member : {"NtGetBalance", "MAG_ReadMagCard", "Open_Com", "Mag_ReadSingleTrk", "ORVA_GetICCardInfo"}) {
    EXPECT_NE(r.out.find(member), std::string::npos) << member;
  }
  r = run("\"$ORVA_CTL\" explain x");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("orva-ctl: not a result code: x\n", 0), 0u) << r.err;

  load("pboc_debit.json");
  r = run("\"$ORVA_CTL\" NTgetICCardInfo 1 AIJ \"\" 17 9600 \"\"");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-101||0\n");
  EXPECT_EQ(r.err,
            "orva-ctl: NTgetICCardInfo: -101: the reader link refused the port number (outside 0 to 16); "
            "nothing was opened (orva-ctl explain -101 NTgetICCardInfo)\n");
}

TEST_F(OrvaCtlTest, ReportsUsageAndModuleProblems) {
  ProgramRun r = run("\"$ORVA_CTL\" --module /nonexistent/libQXB_KRDS_ORVA.so NTgetICCardInfo");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "orva-ctl: cannot load /nonexistent/libQXB_KRDS_ORVA.so (/nonexistent/libQXB_KRDS_ORVA.so: cannot open shared object file: No such file or directory)\n");
  r = run("\"$ORVA_CTL\" --progid Other.Control.1 get sBalance");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "orva-ctl: the ProgID Other.Control.1 is not registered (orva-ctl register registers "
            "the control)\n");
  r = run("\"$ORVA_CTL\"");
  EXPECT_EQ(r.status, 2);
  r = run("\"$ORVA_CTL\" AboutBox");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orva-ctl: AboutBox: 0x80004001 E_NOTIMPL (not implemented)\n");
  r = run("\"$ORVA_CTL\" --list");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("6 BSTR NTgetICCardInfo(I2 Icflag, BSTR TagList, BSTR AIDList, BSTR Port, "
                       "BSTR Brate, BSTR ExtNo)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(OrvaCtlTest, AboutPrintsTheAboutText) {
  const ProgramRun r = run("\"$ORVA_CTL\" about");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "QXB_KRDS_ORVA Control, Version 1.0.0.2\nQXB_KRDS_ORVA ActiveX Control Module\n");
  EXPECT_EQ(r.err, "");
}

// register and unregister run the module's own entry points, as a
// registration tool does; creation by ProgID follows what the registry says.
TEST_F(OrvaCtlTest, RegistersAndUnregistersTheControl) {
  const std::string not_registered =
      "orva-ctl: the ProgID JQWKRDSORVA.JQWKRDSORVACtrl.1 is not registered (orva-ctl register "
      "registers the control)\n";
  ProgramRun r = run("\"$ORVA_CTL\" unregister");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("DllUnregisterServer in /", 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 12), " succeeded.\n") << r.out;
  EXPECT_EQ(registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA).status,
            registry::Status::not_found);
  r = run("\"$ORVA_CTL\" get sBalance");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, not_registered);
  // The development override loads another module, still by the ProgID.
  r = run("\"$ORVA_CTL\" --module '" ORVA_CONTROL_MODULE_PATH "' get sBalance");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, not_registered);

  r = run("\"$ORVA_CTL\" register");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("DllRegisterServer in /", 0), 0u) << r.out;
  const auto found = registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA);
  ASSERT_EQ(found.status, registry::Status::ok);
  EXPECT_TRUE(std::filesystem::equivalent(found.module, ORVA_CONTROL_MODULE_PATH)) << found.module;
  r = run("\"$ORVA_CTL\" get sBalance");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n");

  // Failures: a module that does not load, a registry that cannot be written.
  r = run("\"$ORVA_CTL\" --module /nonexistent/libQXB_KRDS_ORVA.so register");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orva-ctl: cannot load /nonexistent/libQXB_KRDS_ORVA.so (/nonexistent/libQXB_KRDS_ORVA.so: cannot open shared object file: No such file or directory)\n");
  r = run("ORVA_REGISTRY_DIR=/dev/null \"$ORVA_CTL\" --module '" ORVA_CONTROL_MODULE_PATH
          "' register");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orva-ctl: DllRegisterServer in " ORVA_CONTROL_MODULE_PATH
                   " failed: 0x80040200 SELFREG_E_TYPELIB (type library registration failed)\n");
  r = run("\"$ORVA_CTL\" register now");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("orva-ctl: nothing may follow register\n", 0), 0u) << r.err;
}

// A command line that cannot be understood exits with 2 and the usage on
// standard error, before the module is loaded; --help prints the usage on
// standard output and exits with 0.
TEST_F(OrvaCtlTest, UsageErrorsExitWithTwoAndHelpWithZero) {
  struct Case {
    const char* arguments;
    int status;
    const char* first_error_line;  // nullptr: the usage goes to standard output
  };
  const Case cases[] = {
      {"", 2, "usage: orva-ctl"},
      {"--bogus NTgetICCardInfo 1 AIJ \"\" 1 9600 \"\"", 2, "orva-ctl: unknown option --bogus"},
      {"-x get sBalance", 2, "orva-ctl: unknown option -x"},
      {"--module", 2, "orva-ctl: option --module needs a value"},
      {"--list --progid", 2, "orva-ctl: option --progid needs a value"},
      {"- NtGetBalance 1", 2, "orva-ctl: nothing may follow -"},
      {"--help", 0, nullptr},
      {"-h NTgetICCardInfo", 0, nullptr},
  };
  const std::string loaded = "INFO : " + gbk_bytes("加载QXB_KRDS_ORVA_OCX成功");
  for (const auto& c : cases) {
    log_.clear();
    const ProgramRun r = run(std::string("\"$ORVA_CTL\" ") + c.arguments + " </dev/null");
    EXPECT_EQ(r.status, c.status) << c.arguments;
    const std::string& usage_stream = c.first_error_line == nullptr ? r.out : r.err;
    EXPECT_NE(usage_stream.find("usage: orva-ctl [--module PATH]"), std::string::npos)
        << c.arguments;
    if (c.first_error_line == nullptr) {
      EXPECT_EQ(r.err, "") << c.arguments;
    } else {
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')).rfind(c.first_error_line, 0), 0u)
          << c.arguments << ": " << r.err;
      EXPECT_EQ(r.out, "") << c.arguments;
    }
    EXPECT_FALSE(log_.has(loaded)) << c.arguments << ": the module was not loaded";
  }
}

}  // namespace
}  // namespace orva::test
