// The balance, the application's state and the power-off through
// NtGetBalance, NtGetAppStatus and NTPOWEROFF, on simulated cards over a PTY.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex.h"
#include "control/link/link_state.h"
#include "control/shell/shell_state.h"
#include "platform/clock.h"
#include "tests/control/card_queries/query_fixture.h"

namespace orva::test {
namespace {

class CardQueriesTest : public QueryFixture {};

const std::vector<std::uint8_t> kSelectIc = {0x1B, 0x25, 0x49, 0x34};
const std::vector<std::uint8_t> kSelectStripe = {0x1B, 0x25, 0x42};

TEST_F(CardQueriesTest, BalanceGoesToTheProperty) {
  load("card_logs.json");
  EXPECT_EQ(call("NtGetBalance", {"1", "x"}), "0");
  EXPECT_EQ(property("sBalance"), "123") << "00 00 00 00 01 23";
  const auto apdus = apdu_texts();
  ASSERT_FALSE(apdus.empty());
  EXPECT_EQ(apdus.back(), "80CA9F7900");
  EXPECT_EQ(control::shell_state().lastBaud, 9600) << "no baud recorded yet: 9600, stored";
  EXPECT_EQ(control::shell_state().lastPort, 0) << "the port is not recorded";
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetBalance]sPort[1],baud[9600],sGate[x]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetBalance]nMoney[123]"));
  EXPECT_EQ(log_entries_timed().back(), "DEBUG: [IC_GetBalance]=======end=====") << "no timing line";

  // The card is gone: the method still answers 0, the property reads 0.
  with_reader([](sim::CardReader& r) {
    r.remove(sim::kContactSlot);
    r.remove(sim::kFieldSlot);
  });
  EXPECT_EQ(call("NtGetBalance", {"1", ""}), "0");
  EXPECT_EQ(property("sBalance"), "0");
  EXPECT_TRUE(log_.has("INFO : [IC_GetBalance]DCC_ICC_GetInfo: resu=[-9]"));
}

TEST_F(CardQueriesTest, BalanceOfACardWithout9F79IsZero) {
  load("card_logs_empty.json");
  control::shell_state().sBalance = "77";
  // The last recorded baud rate is used; the port text is cut to 2 characters.
  control::shell_state().lastBaud = 19200;
  EXPECT_EQ(call("NtGetBalance", {"1  ", "g"}), "0");
  EXPECT_EQ(property("sBalance"), "0");
  EXPECT_TRUE(log_.has("INFO : Read_Balance=[0]"));
  const auto seen = selections_once(2);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().baud, 19200);
  EXPECT_EQ(control::shell_state().lastBaud, 19200);
}

TEST_F(CardQueriesTest, ApplicationStatus) {
  struct Case {
    const char* profile;
    std::vector<std::string> args;
    const char* answer;
  };
  const Case cases[] = {
      {"card_info_blocked.json", {"1", "1", "9600", "ABC"}, "1"},   // SELECT answers 62 83
      {"card_logs.json", {"3", "1", "9600", ""}, "0"},
      {"card_logs.json", {"1", "17", "9600", ""}, "-1"},           // port number rejected
      {"card_logs.json", {"1", "x", "9600", ""}, "-1"},            // port 0: no device
  };
  for (const auto& c : cases) {
    load(c.profile);
    EXPECT_EQ(call("NtGetAppStatus", c.args), c.answer) << c.profile << " " << c.args[1];
  }
  EXPECT_TRUE(log_.has("DEBUG: [IC_AppStatus]sPort[1],baud[9600],sGate[A]")) << "ExtNo's first character";
  EXPECT_TRUE(log_.has("INFO : [IC_AppStatus][Icflag=1]DCC_ICC_GetInfo: resu=[0]"));

  // Neither application on the card: the probe cannot tell.
  load("card_logs.json");
  with_application("A000000333010101",
                   [](sim::CardFile& app) { app.name = hex::bytes("A000000333010199"); });
  EXPECT_EQ(call("NtGetAppStatus", {"1", "1", "9600", ""}), "-3");
  with_reader([](sim::CardReader& r) { r.remove(sim::kContactSlot); });
  EXPECT_EQ(call("NtGetAppStatus", {"1", "1", "9600", ""}), "-2");
  EXPECT_EQ(control::m_hCom, -1);
}

TEST_F(CardQueriesTest, PowerOffOnTheChosenInterface) {
  // Icflag 3 is refused before anything is touched.
  EXPECT_EQ(call("NTPOWEROFF", {"3", "1", "9600", "5"}), "-100");
  platform::sleep_ms(50);
  EXPECT_TRUE(sim().recorder().to_reader().empty());
  EXPECT_TRUE(log_.has("DEBUG: [IC_PowerOff]icflag err:3"));

  struct Case {
    const char* icflag;
    const char* timeout;
    std::vector<std::string> payloads;
  };
  // No card is powered: the reader refuses, the contactless halt is tried
  // twice, and the power-off still reports 0.
  const Case cases[] = {{"1", "0", {"322300"}}, {"2", "-7", {"32250005", "32250005"}}};
  for (const auto& c : cases) {
    clear_traffic();
    sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
    EXPECT_EQ(call("NTPOWEROFF", {c.icflag, "1", "9600", c.timeout}), "0") << c.icflag;
    EXPECT_EQ(ic_command_texts(), c.payloads) << c.icflag;
    const auto seen = selections_once(2);
    ASSERT_EQ(seen.size(), 2u) << c.icflag;
    EXPECT_EQ(seen[0].bytes, kSelectIc);
    EXPECT_EQ(seen[1].bytes, kSelectStripe);
    sim().with_lock([](sim::ReaderState& s, auto&) { s.selections.clear(); });
  }
  EXPECT_EQ(call("NTPOWEROFF", {"1", "17", "9600", "0"}), "-101");
  EXPECT_EQ(log_.timing_lines("NTPOWEROFF"), 4);
  EXPECT_EQ(control::shell_state().result_text, "-101");
  EXPECT_EQ(control::shell_state().lastPort, 0) << "not recorded";
}

}  // namespace
}  // namespace orva::test
