#pragma once
// A simulated reader with its card module on a PTY, the library's port open
// on it (bank mode 0), and helpers that show what crossed the line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/hex.h"
#include "readerkit/ORVA_ReaderKit.h"
#include "sim/card/card_reader.h"
#include "tests/support/sim_fixture.h"

namespace orva::test {

using Bytes = std::vector<std::uint8_t>;

class CardFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    reader_ = sim::CardReader::install(sim());
    Set_Bank(0);
    ASSERT_EQ(Open_Com(kPort, 9600), 0);
  }
  void TearDown() override {
    Close_Com();
    Set_Bank(0);
    reader_.reset();
    SimFixture::TearDown();
  }

  void load(const char* profile) {
    std::string error;
    ASSERT_TRUE(reader_->load_profile(sim::profile_path(profile), &error)) << error;
  }
  void load_text(const std::string& json) {
    std::string error;
    ASSERT_TRUE(reader_->load_profile_text(json, &error)) << error;
  }

  // Command payloads the reader received since the last forget().
  std::vector<Bytes> payloads() {
    return sim().with_lock([](auto&, sim::IcFrames& ic) { return ic.commands(); });
  }
  // The payloads as spaced hex, one string each.
  std::vector<std::string> wire() {
    std::vector<std::string> out;
    for (const auto& p : payloads()) out.push_back(spaced(p));
    return out;
  }
  // APDUs sent to a slot byte (payload 32 26 slot APDU), as spaced hex.
  std::vector<std::string> apdus(std::uint8_t slot = 0x00) {
    std::vector<std::string> out;
    for (const auto& p : payloads()) {
      if (p.size() >= 3 && p[0] == 0x32 && p[1] == 0x26 && p[2] == slot) {
        out.push_back(spaced(Bytes(p.begin() + 3, p.end())));
      }
    }
    return out;
  }
  void forget() {
    sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
    clear_traffic();
  }
  void fault(sim::AnswerFault f) {
    sim().with_lock([&](auto&, sim::IcFrames& ic) { ic.queue_fault(std::move(f)); });
  }
  void answer(std::uint16_t command, sim::IcAnswer a) {
    sim().with_lock([&](auto&, sim::IcFrames& ic) { ic.set_answer(command, std::move(a)); });
  }

  static std::string spaced(const Bytes& b) {
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (i) out += ' ';
      out += hex::to_hex(std::span(&b[i], 1));
    }
    return out;
  }

  std::shared_ptr<sim::CardReader> reader_;
};

}  // namespace orva::test
