// The simulated ID card module, driven with raw frames over a PTY.
#include "sim/id_card_module.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "platform/receive.h"
#include "platform/serial_port.h"
#include "sim/simulator.h"
#include "tests/support/sim_fixture.h"

namespace orva::sim {
namespace {

using hex::bytes;

class IdCardModuleTest : public test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    IdCardData card;
    card.name = "张三";
    module_ = IdCardModule::install(sim(), card);
    ASSERT_TRUE(port_.open(kPort, {115200}));
  }
  std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& frame, std::size_t answer_size) {
    EXPECT_TRUE(port_.write_all(frame));
    std::vector<std::uint8_t> buf(answer_size);
    const auto r = platform::receive_exact(port_, buf, 1000);
    buf.resize(r.stored);
    return buf;
  }
  std::shared_ptr<IdCardModule> module_;
  platform::SerialPort port_;
};

TEST_F(IdCardModuleTest, AnswersFindSelectAndReadAndCheckTheirFrames) {
  EXPECT_EQ(exchange(bytes("AA AA AA 96 69 00 03 20 01 22"), 15),
            bytes("AA AA AA 96 69 00 08 00 00 9F 00 00 00 00 97"));
  EXPECT_EQ(exchange(bytes("AA AA AA 96 69 00 03 20 02 21"), 19),
            bytes("AA AA AA 96 69 00 0C 00 00 90 00 00 00 00 00 00 00 00 9C"));
  const auto read = exchange(bytes("AA AA AA 96 69 00 03 30 01 32"), 7 + 1288);
  ASSERT_EQ(read.size(), 7u + 1288u);
  EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 18),
            bytes("AA AA AA 96 69 05 08 00 00 90 01 00 04 00 20 5F 09 4E"));  // 张 三
  EXPECT_EQ(read[18], 0x20) << "padded with spaces";
  std::uint8_t x = 0;
  for (std::size_t i = 5; i < read.size(); ++i) x ^= read[i];
  EXPECT_EQ(x, 0);

  EXPECT_EQ(exchange(bytes("AA AA AA 96 69 00 03 30 01 33"), 11), bytes("AA AA AA 96 69 00 04 00 00 10 14"))
      << "a frame with a wrong check byte";
  EXPECT_EQ(exchange(bytes("AA AA AA 96 69 00 03 99 01 9B"), 11), bytes("AA AA AA 96 69 00 04 00 00 21 25"));
  sim().with_lock([&](auto&, auto&) {
    module_->set_card(std::nullopt);
    EXPECT_EQ(module_->commands().size(), 5u);
    EXPECT_EQ(module_->commands()[2], bytes("30 01"));
  });
  EXPECT_EQ(exchange(bytes("AA AA AA 96 69 00 03 20 01 22"), 11), bytes("AA AA AA 96 69 00 04 00 00 80 84"));
  EXPECT_EQ(exchange(bytes("AA AA AA 96 69 00 03 30 01 32"), 11), bytes("AA AA AA 96 69 00 04 00 00 41 45"));
}

TEST(IdCardDataJson, ReadsAProfileSectionIntoTheTextRecord) {
  const auto section = nlohmann::json::parse(R"({
    "name": "王小明", "sex": "2", "nation": "01", "birth": "19900101",
    "id_number": "110101199001011234", "photo_hex": "0102"
  })");
  const IdCardData card = IdCardData::from_json(section);
  const auto record = card.text_record();
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.begin() + 8), bytes("8B 73 0F 5C 0E 66 20 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 30, record.begin() + 36), bytes("32 00 30 00 31 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 122, record.begin() + 124), bytes("31 00"));
  EXPECT_EQ(record[52], 0x20) << "an empty address is all spaces";
  const auto photo = card.photo_record();
  EXPECT_EQ(photo[0], 0x01);
  EXPECT_EQ(photo[1], 0x02);
  EXPECT_EQ(photo[2], 0x00) << "zero-padded to 1024 bytes";
  EXPECT_THROW(IdCardData::from_json(nlohmann::json::parse(R"({"photo_hex": "xyz"})")), std::invalid_argument);
}

}  // namespace
}  // namespace orva::sim
