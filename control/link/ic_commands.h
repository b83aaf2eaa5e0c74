#pragma once
// The command layer the card operations use: opening and closing the reader
// link with the right module of the reader selected, the Break, powering a
// card up and off, and APDU exchange. Link state (m_hCom, slotType,
// cardSW1/cardSW2, cancelFlg) is in link_state.h.
//
// Time arguments `t` are whole seconds; every receive step of an exchange
// waits t * 1000 ms (0: without limit, except where stated).
#include <cstdint>
#include <span>
#include <string>

#include "control/link/ic_exchange.h"

namespace orva::control {

// Opens `serial` (port 0 to 16; above 10 with the gate step) and selects the
// IC module. 0; -1 port outside 0 to 16 (nothing touched); -2 the port did
// not open; -3 the selection was not sent (the link stays open). A link left
// open is closed first, with a warning in the log. t is not used.
int PBOC20_TAVO_OpenCOM(int port, int baud, int t);
// The same without the module selection: 0, -1 or -2.
int OpenCOMNoSelect(int port, int baud, int t);
// Selects the magnetic-stripe module (if the link is open) and closes the
// link. Always 0; baud is not used.
int PBOC20_TAVO_CloseCOM(int baud);
// Sends the selection sequence of module n: 0 or 1 the magnetic-stripe
// module ("\e%B"), 2 the IC module ("\e%I4"), other values nothing. 0, or -1
// when n is negative or the sequence could not be sent (link not open).
int Sel_Module(int n);
// Abort: opens the link if it is closed, sends "\e0" and "\e%B\e%A", sets
// cancelFlg and closes the link. 0, or -1 when a sequence was not sent (then
// cancelFlg is left as it was).
int PBOC20_TAVO_Break(int port, int baud);

// Contact power-on: payload 32 22 T 00 with T = t (16 bits), waiting 1 s per
// step for t 0, 10000 s for t 65535, else t s. Returns the number of answer
// bytes (answer to reset and two more) copied into buffer, -119 for a reader
// status other than 0, or the exchange's negative result.
int ICC_PowerOn(int t, IcAnswerBuffer& buffer);
// Contact power-off (32 23 00): 0, -9 for a reader status other than 0, or
// the exchange's negative result.
int ICC_PowerOff(int t);
// Contactless activation (32 24 00 05): the number of answer bytes copied
// into buffer, -9, or the exchange's negative result.
int ActiveCard_TypeA_CPU(IcAnswerBuffer& buffer, int t);
// Contactless halt (32 25 00 05): 0, -9, or the exchange's negative result.
int HaltCard_TypeA_CPU(int t);

// Sends an APDU to the interface in slotType (1: 32 26 00 + APDU, 2: 32 26 FF
// + APDU). 0 on success: cardSW1/cardSW2 hold the card's status bytes and
// response/response_len the response without them. -102 when the exchange
// failed in any way: not sent, no valid answer, a reader status other than
// 0, an answer shorter than the two status bytes, a response that does not
// fit `response`, or a slotType other than 1 and 2 (nothing sent then).
// cardSW1/cardSW2 keep their values on failure.
int ICC_SendApdu(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> response,
                 int& response_len, int t);

// Powers a card up (type 1 contact, 2 contactless; slotType = type) and
// returns its answer to reset, without the last two answer bytes, as upper-case
// hex text. 0, or -9 when the power-up failed; other types do nothing and
// return 0 (slotType is still set).
int DCC_ICC_GetInfo(int type, int& text_len, std::string& text, int t);
// Powers the card off on the interface in slotType (contactless: the halt is
// tried twice). 0 or -1.
int DCC_ICC_PowerOff(int t);

}  // namespace orva::control
