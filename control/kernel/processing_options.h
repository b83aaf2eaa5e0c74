#pragma once
// Initiating the selected application: the operation's terminal data into
// TermInfo, the PDOL data, GET PROCESSING OPTIONS and its answer (AIP, AFL).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orva::control {

// Terminal data of one operation, as GetProcessOption receives it.
struct ProcessOptionInput {
  std::int32_t amount_other = 0;         // into 9F03 as 6 BCD bytes
  std::int32_t aTradeMoney = 0;          // becomes nECCAmt
  std::uint8_t trans_type = 0;           // 9C and TransType
  std::uint8_t trans_date[3] = {};       // 9A, BCD YYMMDD
  std::uint8_t trans_time[3] = {};       // 9F21, BCD HHMMSS
  std::string_view merchant_name;        // bytes for 9F4E (TermShanghu)
  std::string_view currency_code;        // hexadecimal text for 5F2A; empty: 5F2A kept
  int merchant_name_len = 0;             // bytes of merchant_name copied (at most 20)
};

// Puts the terminal data into TermInfo, builds the PDOL data, sends GET
// PROCESSING OPTIONS and takes its answer apart.
//   0; -2 exchange failed; -11 status other than 9000; -12, -15, -27, -34
//   from Emv_getGPOResp; -27 also when the PDOL asks for more data than one
//   command can carry.
int GetProcessOption(const ProcessOptionInput& input, int timeout_s);

// The PDOL data: empty without a PDOL (CardInfo 9F38), else Emv_PDOLProcess.
// 0, or -27 when the data would not fit into the command.
int Emv_getPDOL(std::vector<std::uint8_t>& data);
// BuildDolData over the stored PDOL with TermInfo as the only source.
// 0, or -27 when the data would not fit into the command.
int Emv_PDOLProcess(std::vector<std::uint8_t>& data);

// Takes the answer to GET PROCESSING OPTIONS apart (format 80 or 77): AIP
// into CardInfo 82, AFL into AFLList and CardInfo 94, and the other objects
// format 77 carries.
//   0; -12 format 80 shorter than 8 bytes; -15 no AIP or an empty AFL;
//   -27 lengths that do not add up (also 5F34 not one byte, an AFL of more
//   than 32 entries); -34 neither 80 nor 77.
int Emv_getGPOResp(std::span<const std::uint8_t> answer);

}  // namespace orva::control
