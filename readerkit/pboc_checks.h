#pragma once
// Checks of a PBOC card's answers during the library's card walk: file
// control information, directory records, the processing-options answer and
// the records the AFL names. Lengths use the one-byte form or the 81 / 82
// long forms; 00 and FF bytes between elements are padding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orva::readerkit::pboc {

using Bytes = std::vector<std::uint8_t>;

// What an FCI carried (each element at most once where that is checked).
struct Fci {
  Bytes df_name;
  std::optional<std::uint8_t> sfi;  // 88, 1 to 10
  Bytes label;                      // 50
  std::optional<std::uint8_t> priority;  // 87
  Bytes pdol;                       // 9F38
  Bytes language;                   // 5F2D
  std::optional<std::uint8_t> code_table;  // 9F11
  Bytes preferred_name;             // 9F12
  Bytes issuer_discretionary;       // BF0C
};

// A 6F template with 84 and a well-formed A5; with `directory`, 88 too.
bool check_fci(std::span<const std::uint8_t> fci, bool directory, Fci& out);

struct DirectoryEntry {
  enum class Kind { kNone, kApplication, kDirectory };
  Kind kind = Kind::kNone;
  Bytes name;  // ADF name (4F) or DDF name (9D)
  bool has_label = false;
  Bytes label;
  Bytes preferred_name;
  std::optional<std::uint8_t> priority;
};

// A 70 template exactly as long as the record, its 61 entries well formed.
bool check_directory_record(std::span<const std::uint8_t> record, std::vector<DirectoryEntry>& out);

struct ProcessingOptions {
  Bytes aip;
  Bytes afl;  // whole 4-byte entries
};

// Template 80 (AIP, AFL) or 77 (82 then 94, nothing else but padding).
bool check_processing_options(std::span<const std::uint8_t> answer, ProcessingOptions& out);

// A record beginning (after padding) with 70 must hold well-formed elements
// within the record; any other record passes.
bool check_afl_record(std::span<const std::uint8_t> record);

// The total of the lengths a data object list asks for (an incomplete last
// entry is ignored).
std::size_t dol_data_length(std::span<const std::uint8_t> dol);

}  // namespace orva::readerkit::pboc
