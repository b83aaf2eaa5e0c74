#pragma once
// Building the data that a card's data object list (DOL) asks for.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orva::control {

enum class DolKind {
  // The PDOL: TermInfo is the only source; 81 and 9F02 are filled from
  // nECCAmt while the amount-filled mark is 0; 9F7A is always sent as 00.
  kPdol,
  // The lists of the card transactions (CDOL1, CDOL2...): TermInfo first,
  // then CardInfo; values taken as stored; tag 98 always gives its 20 bytes.
  kCardList,
};

// The largest data one DOL may produce for a command (a one-byte Lc).
inline constexpr std::size_t kMaxDolData = 255;

// Appends, element by element, exactly the requested number of bytes: 00
// padding bytes in the list are skipped; an unknown tag gives zeros; a known
// one gives its row's whole value area (Len2 bytes) fitted to the requested
// length by its format (n: cut or zero-filled in front; cn: cut or FF-filled
// behind; b: cut or zero-filled behind). An element cut off by the end of the
// list is ignored.
// Returns the data length, or -1 (data emptied) when the data would exceed
// max_len bytes.
int BuildDolData(std::span<const std::uint8_t> dol, DolKind kind, std::vector<std::uint8_t>& data,
                 std::size_t max_len = kMaxDolData);

// Writes nECCAmt into TermInfo 81 (4 binary bytes) and 9F02 (6 BCD bytes) and
// gives the amount-filled mark its value.
void fill_amounts_from_nECCAmt();

}  // namespace orva::control
