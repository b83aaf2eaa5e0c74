#include "tests/control/card_info/card_info_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/hex.h"
#include "platform/clock.h"

namespace orva::test {

void CardInfoFixture::SetUp() {
  LinkFixture::SetUp();
  reader_ = sim::CardReader::install(sim());
}

void CardInfoFixture::TearDown() {
  reader_.reset();
  LinkFixture::TearDown();
}

void CardInfoFixture::load(std::string_view profile_name) {
  std::string error;
  ASSERT_TRUE(reader_->load_profile(sim::profile_path(profile_name), &error)) << error;
}

sim::CardFile& CardInfoFixture::application(sim::CardReader& r, std::string_view aid) {
  sim::CpuCard* card = r.cpu(sim::kContactSlot);
  if (card == nullptr) throw std::logic_error("no card in the contact slot");
  const std::vector<std::uint8_t> name = hex::bytes(aid);
  for (auto& file : card->data().files) {
    if (file.name == name) return file;
  }
  throw std::logic_error("no such application");
}

std::vector<std::string> CardInfoFixture::ic_command_texts() {
  std::vector<std::string> out;
  for (const auto& c : ic_commands()) out.push_back(hex_of(c));
  return out;
}

std::vector<std::string> CardInfoFixture::apdu_texts() {
  std::vector<std::string> out;
  for (const auto& c : ic_commands()) {
    if (c.size() > 3 && c[0] == 0x32 && c[1] == 0x26) {
      out.push_back(hex_of(std::vector<std::uint8_t>(c.begin() + 3, c.end())));
    }
  }
  return out;
}

std::vector<sim::ReaderState::SeenSelection> CardInfoFixture::selections_once(std::size_t count) {
  for (int waited_ms = 0;; waited_ms += 5) {
    auto seen = selections();
    if (seen.size() >= count || waited_ms >= 1000) return seen;
    platform::sleep_ms(5);
  }
}

bool CardInfoFixture::log_contains(std::string_view text) const {
  return log_.contents().find(text) != std::string::npos;
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) { return hex::to_hex(bytes); }

}  // namespace orva::test
