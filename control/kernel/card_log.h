#pragma once
// Hex dumps of card answers for the log, with the card's secrets masked.
#include <cstdint>
#include <span>

namespace orva::control {

// WriteLogHex of a card answer (or of data taken from one) after masking the
// PAN and track data objects it may carry; the dump keeps its length.
void log_card_answer(char level, const char* title, std::span<const std::uint8_t> answer);

}  // namespace orva::control
