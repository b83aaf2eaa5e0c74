// Masking of track data, PANs, ID document numbers and holder names before
// they reach the log.
#include "control/diag/log_mask.h"

#include <gtest/gtest.h>

#include "common/hex.h"

namespace orva::control::mask {
namespace {

struct TextCase {
  std::string in;
  std::string out;
};

TEST(LogMask, PanText) {
  const TextCase cases[] = {
      {"6222021234567890", "622202******7890"},
      {"6222021234567890123", "622202*********0123"},
      {"6222021234567", "622202***4567"},  // 13 digits: the shortest shown in part
      {"622202123456", "************"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pan_text(c.in), c.out) << c.in;
}

TEST(LogMask, IdNumberText) {
  const TextCase cases[] = {
      {"110101199001011234", "110101********1234"},
      {"11010119900101123X", "110101********123X"},
      {"110101900101123", "110101*****1123"},  // 15 characters
      {"1101011990123", "110101***0123"},      // 13: the shortest shown in part
      {"E12345678", "*********"},             // a passport number: all of it
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(id_number_text(c.in), c.out) << c.in;

  auto value = hex::bytes("31 31 30 31 30 31 31 39 39 30 30 31 30 31 31 32 33 34");
  id_number(value);
  EXPECT_EQ(hex::to_hex(value), "3131303130312A2A2A2A2A2A2A2A31323334");
}

TEST(LogMask, HolderNameText) {
  const TextCase cases[] = {
      {"ZHANG/SAN", "*********"},
      {"ZHANGSANFENG/LI XIAOLONG", "ZHANGS**************LONG"},
      {"ZHANG/SAN FEN", "ZHANG/*** FEN"},  // 13: the shortest shown in part
      // Two-byte characters count as one and are kept or starred whole.
      {"\xD5\xC5\xC8\xFD", "****"},
      {"ABCDE\xD5\xC5" "FGHIJK\xC8\xFD" "XYZ", "ABCDE\xD5\xC5" "******\xC8\xFD" "XYZ"},
      {"ABCDEFGHIJKL\xD5", "ABCDEF***JKL\xD5"},  // a lead byte at the end
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(holder_name_text(c.in), c.out) << c.in;

  auto value = hex::bytes("5A 48 41 4E 47 2F 53 41 4E");
  holder_name(value);
  EXPECT_EQ(hex::to_hex(value), "2A2A2A2A2A2A2A2A2A");
}

TEST(LogMask, TrackText) {
  const TextCase cases[] = {
      {"6222021234567890=25121010000012300000", "622202******7890=********************"},
      {"B6222021234567890^ZHANG/SAN^2512101", "B622202******7890^*********^*******"},
      {"996222021234567890123=156000", "996222***********0123=******"},
      {"1234=5678", "****=****"},
      {"=", "="},
      {"", ""},
      {"\x7F", "*"},
  };
  for (const auto& c : cases) EXPECT_EQ(track_text(c.in), c.out) << c.in;
}

TEST(LogMask, StripeBytesKeepFramingAndMaskTracks) {
  using namespace std::string_literals;
  const TextCase cases[] = {
      // A track-2 read answer with the module's verdict.
      {"\x1Bs6222021234567890=2512101?\x1C\x1B" "0p"s, "\x1Bs622202******7890=*******?\x1C\x1B" "0p"s},
      // Three tracks; track 1 may hold 'A' and 's' without ending.
      {"\x1Bs6222021234567890=25A996222021234567890=1%B6222021234567890^SAM AS^25?\x1C\x1B" "0p"s,
       "\x1Bs622202******7890=**A996222********7890=*%B622202******7890^******^**?\x1C\x1B" "0p"s},
      // A write command: the track data follow ESC 't'.
      {"\x1Bt6222021234567890=2512A99123\x1D\x1B\\\x1Bj"s,
       "\x1Bt622202******7890=****A*****\x1D\x1B\\\x1Bj"s},
      // Outside the tracks, letters and digits other than the status
      // characters are masked too.
      {"\x1B" "0x12?-q\x1BTp"s, "\x1B" "0***?-q\x1BTp"s},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string got = stripe_bytes(c.in);
    EXPECT_EQ(got, c.out) << hex::to_hex({reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size()});
    EXPECT_EQ(got.size(), c.in.size());
  }
}

TEST(LogMask, BcdValues) {
  auto pan = hex::bytes("62 22 02 12 34 56 78 90 12 3F");
  bcd_pan(pan);
  EXPECT_EQ(hex::to_hex(pan), "622202FFFFFFFFF0123F");
  auto short_pan = hex::bytes("12 34 56 78");
  bcd_pan(short_pan);
  EXPECT_EQ(hex::to_hex(short_pan), "FFFFFFFF");

  auto track2 = hex::bytes("62 22 02 12 34 56 78 90 D2 51 21 01 00 00 12 3F");
  track2_equivalent(track2);
  EXPECT_EQ(hex::to_hex(track2), "622202FFFFFF7890DFFFFFFFFFFFFFFF");
}

TEST(LogMask, CardAnswerMasksTheSecretObjectsOnly) {
  // READ RECORD answer: 70 { 57 track 2, 5F20 name, 9F1F track 1 data,
  // A5 { 5A PAN } } then the status word; 9F0B (extended name) and 9F08
  // (application version, kept) in a second one.
  auto answer = hex::bytes(
      "70 23 57 08 62 22 02 12 34 56 78 D2 5F 20 03 41 42 43 9F 1F 02 31 32 A5 0C 5A 0A "
      "62 22 02 12 34 56 78 90 12 3F 90 00");
  card_answer(answer);
  EXPECT_EQ(hex::to_hex(answer),
            "7023" "5708622202FFFF5678DF" "5F20032A2A2A" "9F1F02FFFF" "A50C"
            "5A0A622202FFFFFFFFF0123F" "9000");
  auto names = hex::bytes("70 0B 9F 0B 03 41 42 43 9F 08 02 00 30 90 00");
  card_answer(names);
  EXPECT_EQ(hex::to_hex(names), "700B" "9F0B032A2A2A" "9F08020030" "9000");

  // The holder's ID document number (9F61) and its type (9F62, kept).
  auto id_record = hex::bytes(
      "70 19 9F 61 12 31 31 30 31 30 31 31 39 39 30 30 31 30 31 31 32 33 34 9F 62 01 00 90 00");
  card_answer(id_record);
  EXPECT_EQ(hex::to_hex(id_record),
            "7019" "9F6112" "3131303130312A2A2A2A2A2A2A2A31323334" "9F620100" "9000");

  // A record that ends inside an object: from there on, everything is masked.
  auto broken = hex::bytes("70 0A 5F 24 03 25 12 31 5A 08 62 22");
  card_answer(broken);
  EXPECT_EQ(hex::to_hex(broken), "700A5F2403251231FFFFFFFF");
}

}  // namespace
}  // namespace orva::control::mask
