#pragma once
// Reading the application's records named by the AFL and storing their data
// objects in CardInfo.
#include <cstdint>
#include <span>

namespace orva::control {

// Read modes: the first pass reads every record of the AFL except the three
// second-pass records (SFI 2 records 2 and 3, SFI 4 record 1); the second
// pass reads only those three (when the AFL names them).
inline constexpr int kReadFirstPass = 0;
inline constexpr int kReadSecondPass = 1;

// Parses one record of SFI 1 to 10 (00 and FF before it skipped) and stores
// its primitive data objects that ICCDataTable knows with StoreRecordObject.
//   0; -24 not a 70 template; -25 an object against the table's length rule
//   or beyond the received data; -26 an object stored before; -27 lengths
//   that do not add up.
int store_record_objects(std::span<const std::uint8_t> record);

// Read_AFL with the mode.
int Read_AppData(int timeout_s, int mode);

// Reads the records of every AFL entry in order (READ RECORD 00 B2 record
// (first AFL byte | 04) 00). Records of SFI 1 to 10 are parsed and their
// primitive data objects stored with StoreRecordObject; records of SFI 11 to
// 30 are read but not parsed.
//   0; 1 an entry's offline-authentication count exceeds its records (nothing
//   more read); -2 exchange failed; -11 status other than 9000; -21 SFI 0 or
//   31; -22 first record 0; -23 last record below first; -24 a record of SFI
//   1 to 10 is not a 70 template; -25 an object against the table's length
//   rule or beyond the received data; -26 an object repeated; -27 lengths
//   that do not add up; -28 a record of SFI 11 to 30 counted for offline
//   authentication is not a 70 template (reported after all entries).
int Read_AFL(int timeout_s, int mode);

}  // namespace orva::control
