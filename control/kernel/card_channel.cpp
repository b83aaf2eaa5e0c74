#include "control/kernel/card_channel.h"

#include "control/link/ic_commands.h"
#include "control/link/ic_exchange.h"
#include "control/link/link_state.h"

namespace orva::control {

int card_exchange(std::span<const std::uint8_t> apdu, std::vector<std::uint8_t>& response,
                  int timeout_s) {
  IcAnswerBuffer buffer{};
  int len = 0;
  const int rc = ICC_SendApdu(apdu, buffer, len, timeout_s);
  response.assign(buffer.begin(), buffer.begin() + (rc == 0 ? len : 0));
  return rc;
}

int card_sw() { return (cardSW1 & 0xFF) << 8 | (cardSW2 & 0xFF); }

}  // namespace orva::control
