#pragma once
// Offline verification of a plaintext PIN against the PIN a PBOC card holds,
// after a look at the card's PIN try counter (9F17).
#include <array>
#include <cstdint>
#include <span>

namespace orva::control {

// Results besides 4 (PIN correct), 3..1 (wrong; tries left) and 0 (wrong
// and no try left, or the try counter was already 0 so no VERIFY was sent).
inline constexpr int kPinVerifyFailed = -32;     // VERIFY failed otherwise (exchange, 6983,
                                                 // 6984, another status); also a PIN refused
                                                 // before anything is sent (see below)
inline constexpr int kPinNoTryCounter = -50;     // GET DATA 9F17 answered 6A88
inline constexpr int kPinCounterStatus = -51;    // GET DATA answered another status than 9000
inline constexpr int kPinCounterMalformed = -52; // the answer is not 9F 17 01 and one byte
inline constexpr int kPinExchangeFailed = -2;    // the GET DATA exchange failed
inline constexpr int kPinPortRejected = -101;    // the open refused the port number
inline constexpr int kPinPortFailed = -102;      // the open failed otherwise
inline constexpr int kPinNoCard = -105;          // power-up failed
inline constexpr int kPinNoDirectory = -106;     // selection could not read the directory
inline constexpr int kPinSelectFailed = -107;    // selection failed otherwise

// The PIN block holds at most this many digits. A shorter PIN than the
// least a PIN has (4 digits) is refused: a card may count an empty or short
// PIN as a wrong one and spend one of the cardholder's tries on it.
inline constexpr int kMinPinDigits = 4;
inline constexpr int kMaxPinDigits = 14;

// Plaintext PIN block (control nibble 2, the digit count, the digits, F
// padding): 8 bytes.
using PinBlock = std::array<std::uint8_t, 8>;
// Builds the block from digits[0, count); false (block untouched) unless
// count is 4 to 14 and every one of those characters is a digit.
bool build_pin_block(const char* digits, int count, PinBlock& block);

// IC_VerifyOfflinePinCode: opens the link, powers the card up as icflag asks
// (1 contact, 2 contactless, 3 contact then contactless; other values power
// nothing up and are reported as the interface), selects A000000333010101 or
// A000000333010102, reads the try counter and, unless it is 0, sends VERIFY
// 00 20 00 80 08 with the PIN block.
//  pin, pin_length  the PIN's digits (pin must hold pin_length characters
//                   when pin_length is 4 to 14). A PIN of a length outside 4
//                   to 14 or holding a character other than a digit is
//                   refused with kPinVerifyFailed before anything is sent,
//                   without opening the link.
//  used_interface   receives the interface that answered (1 or 2), or icflag
//                   for other values; untouched when nothing was powered up.
// The PIN never reaches the log; the block and every copy made here are
// wiped before returning. The card is powered off after any power-up and the
// link is closed on every way out. An abort during a wait ends the operation
// at once with the code of the step it waited in (-32 during VERIFY).
int IC_VerifyOfflinePinCode(int icflag, int port, int baud, const char* pin, int pin_length,
                            int& used_interface);

}  // namespace orva::control
