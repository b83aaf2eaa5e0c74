#pragma once
// Card-information tests: a simulated reader on a PTY (port 1) holding the
// cards of a profile, the control's log in a file of its own, and the
// link's module-wide state reset around each test.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/card/card_reader.h"
#include "tests/control/link_fixture.h"

namespace orva::test {

class CardInfoFixture : public LinkFixture {
 public:
  // The port the simulated reader is reached on.
  static constexpr int kReaderPort = kPort;

  void SetUp() override;
  void TearDown() override;

  // Puts the cards of a profile shipped in sim/profiles into the reader.
  void load(std::string_view profile_name);
  // The reader model, under the simulator's lock.
  template <class F>
  auto with_reader(F&& f) {
    return reader_->with_lock([&](sim::CardReader& r) { return f(r); });
  }
  // The card's application file of this AID (hex text), under the lock.
  template <class F>
  auto with_application(std::string_view aid, F&& f) {
    return with_reader([&](sim::CardReader& r) { return f(application(r, aid)); });
  }

  // IC command payloads the reader received, as upper-case hex text.
  std::vector<std::string> ic_command_texts();
  // Only the APDUs (payload after 32 26 xx), as hex text.
  std::vector<std::string> apdu_texts();
  // The selection sequences the reader recognised, once there are at least
  // `count` of them (the last one, sent without an answer, may still be on
  // its way), or after a second.
  std::vector<sim::ReaderState::SeenSelection> selections_once(std::size_t count);
  // Whether the log holds the text anywhere (raw bytes).
  bool log_contains(std::string_view text) const;

  std::shared_ptr<sim::CardReader> reader_;

 private:
  static sim::CardFile& application(sim::CardReader& r, std::string_view aid);
};

// Hex text of bytes, upper case, no separators.
std::string hex_of(const std::vector<std::uint8_t>& bytes);

}  // namespace orva::test
