#pragma once
// The resident ID card module: its own frame (AA AA AA 96 69, length, command,
// XOR check) sent raw on the serial port, never with an address prefix; the
// card's UCS-2 text record converted into GBK text fields.
#include <array>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <span>

#include "readerkit/library_state.h"

namespace orva::readerkit {

inline constexpr std::size_t kIdTextRecordSize = 256;
inline constexpr std::size_t kIdPhotoSize = 1024;
// Frames longer than this are not sent.
inline constexpr std::size_t kIdMaxCommandFrame = 50;
// An answer body longer than this is refused unread.
inline constexpr std::size_t kIdMaxAnswerBody = 2041;

// What ReadCard hands out: each text NUL-terminated within its size, GBK.
struct IdCardRecord {
  std::array<char, 31> name{};
  std::array<char, 6> sex{};
  std::array<char, 11> nation{};
  std::array<char, 9> birth{};
  std::array<char, 71> address{};
  std::array<char, 19> id_number{};
  std::array<char, 31> authority{};
  std::array<char, 9> valid_from{};
  std::array<char, 9> valid_until{};
  std::array<char, 37> reserved{};
  std::array<char, 71> spare{};                      // always zero
  std::array<std::uint8_t, kIdPhotoSize + 1> photo{};  // photo, then one zero byte
};

// Writes the frame for the command bytes into out and returns its length
// (command size + 8), or 0 when it would be longer than kIdMaxCommandFrame.
std::size_t id_command_frame(std::span<const std::uint8_t> command,
                             std::array<std::uint8_t, kIdMaxCommandFrame>& out);

// Converts the 256-byte text record (UCS-2 little-endian, space-padded
// fields) into the text fields of out: GBK, trailing spaces removed, the sex
// and nationality codes replaced by their names. Code units without a GBK
// code are dropped; a character that no longer fits its field whole ends
// the field. The spare field and the photo are left as they are.
void convert_text_record(std::span<const std::uint8_t, kIdTextRecordSize> text, IdCardRecord& out);

// How long the header of the base information's answer is awaited.
inline constexpr int kIdReadHeaderTimeoutMs = 3000;

// Finds and selects the card (their outcome does not matter), then reads the
// base information. Results:
//   0   out holds the card's fields and photo
//  -11  the answer's header did not arrive within read_header_timeout_ms (or could not be
//       asked for: the port is not open)
//  -21  its body did not arrive within 2000 ms
//  -41  the answer failed its check, or is malformed: longer than 2041
//       bytes (refused unread) or too short for what its status promises
//  -51  the module's status was not 00 00 90
// out is written only on success.
int read_id_card(LibraryState& state, IdCardRecord& out,
                 int read_header_timeout_ms = kIdReadHeaderTimeoutMs);

// Judges the base information's answer once its body has arrived: length is
// the header's length field, body the bytes it announced (ending with the
// check byte). 0 with out written, -41 a length that does not match, a
// failed check or a body too short for its status, -51 a module status other
// than 00 00 90; out is written only on success.
int take_base_info_answer(std::uint16_t length, std::span<const std::uint8_t> body, IdCardRecord& out);

// The caller's buffers of the ReadCard export, in its order: name, sex,
// nation, birth, address, id_number, authority, valid_from, valid_until,
// reserved, spare, photo. Each is as large as the record's field.
using IdCardOutputs = std::array<void*, 12>;

// ReadCard of both libraries: -1 when an output is null (nothing read), else
// read(record)'s result; on 0 every field is copied to its buffer.
int read_id_card_out(const IdCardOutputs& outputs, const std::function<int(IdCardRecord&)>& read);

}  // namespace orva::readerkit
