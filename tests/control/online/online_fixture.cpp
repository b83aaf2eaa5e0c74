#include "tests/control/online/online_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/hex.h"
#include "control/kernel/kernel_state.h"
#include "control/link/link_state.h"
#include "control/operations/arqc.h"
#include "control/operations/issuer_script.h"

namespace orva::test {

void OnlineFixture::SetUp() {
  CardInfoFixture::SetUp();
  // TermInfo as at load: the country code, the merchant name and the amounts
  // of another test's transaction must not leak into this one.
  control::TermInfo = {};
}

ArqcOutcome OnlineFixture::gen_arqc(int icflag, const char* txdata, const char* aids, int port) {
  std::array<char, 1024> userinfo{};
  std::array<char, 1024> pic{};
  ArqcOutcome out;
  out.code = control::IC_GenARQC(port, 9600, "ext", 5, icflag, aids, txdata, userinfo, pic,
                                 &out.cardtype);
  out.userinfo = userinfo.data();
  out.picData = pic.data();
  EXPECT_EQ(control::m_hCom, -1) << "the link is closed on every way out";
  return out;
}

ScriptOutcome OnlineFixture::exe_script(const char* arpc, const char* txdata, const char* picdata,
                                        int port) {
  std::array<char, 1024> tc{};
  std::array<char, 1024> result{};
  std::array<std::uint8_t, 128> sw{};
  std::array<std::uint8_t, 1024> resp{};
  int spare = 777;
  ScriptOutcome out;
  out.code = control::IC_ARPC_ExeICScript(port, 9600, "ext", 5, picdata, 1, txdata, arpc, 0, tc,
                                          result, &spare, sw, resp);
  EXPECT_EQ(spare, 777) << "never written";
  out.TC = tc.data();
  out.Scriptresult = result.data();
  out.scriptSW = reinterpret_cast<const char*>(sw.data());
  out.scriptResp = reinterpret_cast<const char*>(resp.data());
  EXPECT_EQ(control::m_hCom, -1) << "the link is closed on every way out";
  return out;
}

void OnlineFixture::fail_apdus_starting_with(std::string_view hex_prefix) {
  const std::vector<std::uint8_t> prefix = hex::bytes(hex_prefix);
  sim::CardReader* reader = reader_.get();
  sim().with_lock([&](auto&, sim::IcFrames& ic) {
    ic.set_handler(0x3226, [reader, prefix](std::span<const std::uint8_t> payload,
                                            sim::Simulator&) -> std::optional<sim::IcAnswer> {
      const auto apdu = payload.subspan(3);
      if (apdu.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), apdu.begin())) {
        return sim::IcAnswer{0x0001, {}};
      }
      sim::CpuCard* card = reader->cpu(payload[2]);
      if (card == nullptr) return sim::IcAnswer{0x0001, {}};
      return sim::IcAnswer{0x0000, card->process(apdu)};
    });
  });
}

void OnlineFixture::restore_reader() { reader_ = sim::CardReader::install(sim()); }

void OnlineFixture::clear_ic_commands() {
  sim().with_lock([](sim::ReaderState& state, sim::IcFrames& ic) {
    ic.clear_commands();
    state.selections.clear();
  });
}

std::string OnlineFixture::unpredictable_number() {
  return hex::to_hex(control::TermInfo.UnpredictNum);
}

bool OnlineFixture::card_powered(std::uint8_t slot) {
  return with_reader([slot](sim::CardReader& r) { return r.powered(slot); });
}

}  // namespace orva::test
