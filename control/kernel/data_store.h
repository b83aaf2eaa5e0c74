#pragma once
// Access to the kernel's records by tag: the tag lookup, the checked store of
// a data object read from a record, the direct stores used by selection and
// processing options, readers, and the transaction reset.
#include <cstdint>
#include <span>
#include <string_view>

#include "control/kernel/kernel_state.h"

namespace orva::control {

// Row of the first table entry for the tag, or -1. The second byte is
// compared only for a two-byte tag (first byte's low five bits all set);
// untagged rows never match. Tags of three or more bytes are not supported.
int FindTagRow(std::span<const TagRow> table, std::uint8_t first, std::uint8_t second);

// Stores a card data object found in a record:
//   0    stored, or the tag is unknown to ICCDataTable (ignored);
//   -26  the tag was stored before in this session (5F34 and 9F10 may repeat:
//        the later value replaces the earlier);
//   -25  the length breaks the row's rule (fixed: exactly Len2; variable: 0,
//        or Len1..Len2), with its log line.
int StoreRecordObject(std::uint8_t first, std::uint8_t second,
                      std::span<const std::uint8_t> value);

// Direct store into CardInfo without the length rule: copies the value (a
// value longer than the field is cut to the field), writes the length byte of
// a variable row and marks the tag present. Returns the number of bytes kept,
// or -1 when ICCDataTable has no row for the tag.
int store_card_object(std::uint8_t first, std::uint8_t second,
                      std::span<const std::uint8_t> value);

// The stored value of a card tag: a fixed row's Len2 bytes, a variable row's
// stored length (never more than its area). Empty for an unknown tag.
std::span<const std::uint8_t> card_value(std::uint8_t first, std::uint8_t second);
// Exist of the card tag's row (false for an unknown tag).
bool card_present(std::uint8_t first, std::uint8_t second);
// The whole value area of a row of either table (Len2 bytes), writable.
std::span<std::uint8_t> card_field(int row);
std::span<std::uint8_t> term_field(int row);
// The value area of a terminal tag (Len2 bytes), empty for an unknown tag.
std::span<std::uint8_t> term_value(std::uint8_t first, std::uint8_t second);

// Puts a merchant name into TermInfo 9F4E (TermShanghu): its first 20
// bytes, the rest of the field zeroed, so that no byte of an earlier, longer
// name stays behind it.
void set_merchant_name(std::string_view name);

// Installed by the card transactions: zeroes their offline-data-
// authentication and script work areas. Called first by every reset.
void set_session_reset_hook(void (*hook)());

// The transaction reset that every application selection starts from:
// CardInfo, the selection's work record, the issuer script store and the
// card transactions' work areas zeroed; the session's TermInfo fields reset (81, 9F04, 9F06, 95, 9B,
// 91, 9F7A zeroed, 8A "00", 9F34's first byte 3F, 9F39 02, 9F66 40000000);
// the amount-filled mark cleared; a fresh unpredictable number 9F37 (four
// values 00..FE from the standard generator seeded with the time in
// seconds); TransPath 1; both tag tables reloaded (every Exist 0); AFLList
// empty. LoadLogEntry and the rest of TermInfo are kept.
void InitTransData();

}  // namespace orva::control
