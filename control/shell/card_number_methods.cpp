#include "control/shell/card_number_methods.h"

#include <string>

#include "control/operations/card_number.h"
#include "control/shell/method_frame.h"
#include "control/shell/shell_state.h"

namespace orva::control {
namespace {

MethodAnswer card_number(const MethodArgs& args, ChipRead variant, const char* timing_name) {
  const MethodTimer timer;
  const std::string request = copy_argument(args.text(0), kMaxNumberText);
  const std::string port_text = copy_argument(args.text(1), kMaxShortPortText);
  const std::int32_t timeout = decimal_value(copy_argument(args.text(3), kMaxNumberText));
  // The link an abort breaks, as the IC methods record it: once the read
  // has closed its link, NtAbortReadCard opens this port again.
  ShellState& state = shell_state();
  state.lastPort = decimal_value(port_text);
  state.lastBaud = kCardNumberBaud;

  std::string card_text;
  std::string atr;
  const int rc = IC_GetCardNumber(variant, request, port_text, timeout, card_text, atr);
  // Busy, cancelled and failed calls carry no card data: the texts of the
  // last successful read stay.
  if (rc != 0) return static_cast<std::int16_t>(rc);
  state.sCardNumber = std::move(card_text);
  state.sAtrNumber = std::move(atr);
  timer.write_timing_line(timing_name);
  return std::int16_t{0};
}

}  // namespace

MethodAnswer NtGetCardNumber(const MethodArgs& args) {
  return card_number(args, ChipRead::kFull, "NtGetCardNumber");
}

MethodAnswer NtGGetCardNumber(const MethodArgs& args) {
  return card_number(args, ChipRead::kShort, "NtGGetCardNumber");
}

}  // namespace orva::control
