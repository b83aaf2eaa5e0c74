#pragma once
// Selecting the payment application on a powered card: by a caller's AID
// list, or through the card's payment system directory "1PAY.SYS.DDF01".
// Every card command goes through ICC_SendApdu with the caller's time-out in
// seconds.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orva::control {

// Selects the first AID of the "|"-separated list that the card accepts
// (fields trimmed, cut to 63 characters, empty fields skipped), strictly in
// the list's order. With an empty list (or only empty fields) it reads the
// directory and selects its first candidate by priority.
//   0    an application is selected; blocked is 1 when it answered SELECT
//        with 6283, otherwise unchanged;
//   the last SelectADF result when the list held AIDs and none was selected;
//   -99  the directory could not be read;
//   -12  the directory was read but names no application to select;
//   the SelectADF result of the directory's first candidate otherwise.
int lf_MutilSelectADF(std::string_view aid_list, int& blocked, int timeout_s);

// Selects one AID (hexadecimal text; an odd digit count drops the last digit
// and sends a last byte 00) and stores what its FCI carries in CardInfo.
//   0 selected; -2 exchange failed; -4 after 6283, GET RESPONSE answered
//   other than 9000, 6F00 or 6D00; -11 unexpected status word; -12 FCI
//   malformed; -13 FCI without 84 or A5; -16 status 6A81.
// blocked is cleared, and set to 1 when the card answered 6283.
int SelectADF(std::string_view aid, int& blocked, int timeout_s);

// Reads the payment system directory: the candidate AIDs as hexadecimal
// text separated by "|" (by priority 1 to 15, directory order within one
// priority) and the number of directory entries handled.
//   0; -2 exchange failed; -11 unexpected status word; -12 FCI or record
//   malformed; -16 status 6A81.
int SelectPSE(std::string& candidates, int& count, int timeout_s);

// Probe of the debit/credit application's state: 1 blocked (6283), 0 not
// blocked (or another answer), -2 exchange failed, -3 neither
// A000000333010101 nor A000000333010102 exists.
int SelectADFStatus(int timeout_s);

// FCI parsers; each returns 0 or a non-zero failure value.
// The FCI of an application: fills SelectedApp, TransPath and LoadLogEntry.
int ParseADFFci(std::span<const std::uint8_t> fci);
// The FCI of the directory: sfi receives the directory's SFI (tag 88).
int ParsePSEFci(std::span<const std::uint8_t> fci, std::uint8_t& sfi);

// One directory entry as read from a directory record.
struct DirEntry {
  std::uint8_t aid_len = 0;
  std::uint8_t aid[16] = {};
  std::uint8_t label_len = 0;
  std::uint8_t label[16] = {};
  std::uint8_t priority_len = 0;
  std::uint8_t priority = 0;
};
// A directory record (70 template holding 61 entries) into one entry; when
// the record holds several 61 entries each field keeps the last value seen.
int ParseDirRecord(std::span<const std::uint8_t> record, DirEntry& entry);

// The candidate list of a directory: AIDs as hexadecimal text, "|" between
// them, by priority 1 to 15; entries without a priority, with priority 0 or
// with bit 8 of the priority set are never listed.
std::string candidate_list(std::span<const DirEntry> entries);

}  // namespace orva::control
