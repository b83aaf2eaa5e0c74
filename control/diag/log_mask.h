#pragma once
// Masking of card secrets and the holder's personal data before they reach
// the log. Every helper keeps the length and the layout of what it masks, so
// log lines keep their formats:
//  - a PAN keeps its first 6 and last 4 digits (PANs shorter than 13 digits
//    are masked completely), the other digits become '*';
//  - the holder's ID document number (tag 9F61, text) keeps its first 6 and
//    last 4 characters the same way (shorter than 13 characters: masked
//    completely), the other characters become '*', also as bytes in dumps;
//  - the cardholder's name (tags 5F20, 9F0B) by the ID number's rule on its
//    characters, a GBK double-byte character counting as one; each byte of
//    a masked character becomes '*', also as bytes in dumps;
//  - every other character of track data becomes '*', except the field
//    separators '=' and '^' and the stripe module's framing bytes;
//  - in binary card data (BCD), masked digits become the nibble F.
// PINs are never passed to the log at all; there is no helper for them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orva::control::mask {

// Digits of a PAN as text: "6222021234567890" -> "622202******7890".
std::string pan_text(std::string_view pan);

// The holder's ID document number as text:
//   "110101199001011234" -> "110101********1234".
std::string id_number_text(std::string_view number);

// The cardholder's name (5F20 or 9F0B) as text, GBK: a byte of 0x80 or
// more starts a two-byte character, which counts as one. Names of fewer than
// 13 characters are masked completely:
//   "ZHANG/SAN" -> "*********"
//   "ZHANGSANFENG/LI XIAOLONG" -> "ZHANGS**************LONG"
std::string holder_name_text(std::string_view name);

// One track as text, without the module's marker characters:
//   track 2 "6222021234567890=25121010000012300000"
//        -> "622202******7890=********************"
//   track 1 "B6222021234567890^ZHANG/SAN^2512101" -> "B622202******7890^*********^*******"
// A leading letter (track 1's format code) is kept, then the first run of
// digits is taken as the PAN.
std::string track_text(std::string_view track);

// Raw bytes of the magnetic-stripe protocol (a read answer, a write command,
// an echo): the track texts behind the markers 's', 'A', '%' (and behind
// ESC 't' in a write command) are masked with track_text; outside them ESC
// with the byte after it, control bytes, punctuation and the status
// characters 'p' and 'q' stay, other letters and digits become '*'.
std::string stripe_bytes(std::string_view raw);

// A PAN in BCD, padded with F (the value of tag 5A), in place.
void bcd_pan(std::span<std::uint8_t> value);

// The value of tag 9F61 (the ID document number as text bytes), in place:
// the bytes masked by id_number_text become '*' (2A).
void id_number(std::span<std::uint8_t> value);

// The value of tag 5F20 or 9F0B (the cardholder's name), in place: the bytes
// masked by holder_name_text become '*' (2A).
void holder_name(std::span<std::uint8_t> value);

// Track 2 equivalent data in BCD (tag 57 or 9F6B): PAN, separator D, expiry,
// service code, discretionary data, F padding. Keeps the PAN's first 6 and
// last 4 digits, the separator and the padding; masks the rest, in place.
void track2_equivalent(std::span<std::uint8_t> value);

// The value of one data object with tag `tag` (one to three bytes, as a
// number: 0x5A, 0x9F6B...), in place, by the rules above: 5A as a PAN, 57 and
// 9F6B as track 2 equivalent data, 9F61 as the ID document number, 5F20 and
// 9F0B as the cardholder's name, 56 and 9F1F (track 1 data) completely
// (nibbles F). True when the tag is one of them; any other value is left as
// it is.
bool tagged_value(std::uint32_t tag, std::span<std::uint8_t> value);

// A card answer made of BER-TLV objects (for example a READ RECORD answer
// without its status word): walks the objects, descending into constructed
// ones, and masks in place the values of 5A (PAN), 57 and 9F6B (track 2
// data), 9F61 (ID document number), 5F20 and 9F0B (cardholder's name) and,
// completely, 56 and 9F1F (track 1 data). Bytes after an object
// that does not parse are masked completely (F), since what they hold is
// unknown.
void card_answer(std::span<std::uint8_t> answer);

}  // namespace orva::control::mask
