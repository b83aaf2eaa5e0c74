#pragma once
// Online transaction tests: the card-information fixture (a simulated reader
// on a PTY holding a profile's cards, the control's log in a file of its
// own) with both halves of the transaction as calls, TermInfo as at load,
// and a way to make chosen APDU exchanges fail at the reader.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/control/card_info/card_info_fixture.h"

namespace orva::test {

// The transaction text example: amount other 0, authorised amount 1000,
// currency 156, 2016-12-28, type 60, 10:15:30, merchant "TEST".
inline constexpr const char* kArqcText =
    "P012000000000000Q012000000001000R003156S00820161228T00260U006101530V004TEST";
// The same for the second half, where P is the amount authorised and Q the
// amount other.
inline constexpr const char* kScriptText =
    "P012000000001000Q012000000000000R003156S00820161228T00260U006101530V004TEST";

struct ArqcOutcome {
  int code = 0;
  std::string userinfo;
  std::string picData;
  int cardtype = 0;
};

struct ScriptOutcome {
  int code = 0;
  std::string TC;
  std::string Scriptresult;
  std::string scriptSW;    // the status-word buffer read as a text
  std::string scriptResp;  // the response buffer read as a text
};

class OnlineFixture : public CardInfoFixture {
 public:
  void SetUp() override;

  ArqcOutcome gen_arqc(int icflag = 1, const char* txdata = kArqcText, const char* aids = "",
                       int port = kReaderPort);
  ScriptOutcome exe_script(const char* arpc, const char* txdata = kScriptText,
                           const char* picdata = "", int port = kReaderPort);

  // From now on the reader answers APDUs that start with this hex prefix
  // with status 00 01 (no card) instead of passing them to the card.
  void fail_apdus_starting_with(std::string_view hex_prefix);
  // A fresh card module on the reader (undoes fail_apdus_starting_with);
  // load a profile after it.
  void restore_reader();
  // Forgets the IC commands and the module selections the reader received
  // so far.
  void clear_ic_commands();
  // The unpredictable number of the session as hex text.
  static std::string unpredictable_number();
  // Whether the card in a slot (the contact slot by default) is powered.
  bool card_powered(std::uint8_t slot = sim::kContactSlot);
};

}  // namespace orva::test
