#pragma once
// The kernel's one way to the card: an APDU through the reader link's
// ICC_SendApdu, on the interface the last power-up chose.
#include <cstdint>
#include <span>
#include <vector>

namespace orva::control {

// Sends the APDU and collects the card's response data (without SW1 SW2).
// ICC_SendApdu's result: 0 on success, with card_sw() holding the status
// word; -102 when the exchange failed (the steps turn that into their -2).
int card_exchange(std::span<const std::uint8_t> apdu, std::vector<std::uint8_t>& response,
                  int timeout_s);

// SW1 SW2 of the last card answer as one number (SW1 high).
int card_sw();
inline int card_sw1() { return card_sw() >> 8; }

}  // namespace orva::control
