#pragma once
// The table of result codes: every code a method, export or operation of the
// three deliverables can return, with where it comes from, what it means,
// its usual cause and what a support person checks. The log, orva-ctl, the
// bridge and docs/result-codes.md (generated from this table by the build)
// take their wording from here; tests/result_codes holds the table to the
// codes the sources return.
//
// The same number means different things in different places (-1 is "the
// link did not open" for the balance and "the module said failure" for a
// stripe read), so an entry names the members it belongs to and a look-up
// takes the member when it is known.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orva::result_codes {

struct Entry {
  std::int32_t code;
  const char* deliverable;  // "QXB_KRDS_ORVA", "ORVA_ReaderKit" or "WQKT_API"
  const char* layer;        // e.g. "card operation", "reader link", "export"
  const char* members;      // the methods, exports and operations, separated by spaces
  const char* meaning;      // what the code says happened
  const char* cause;        // what usually made it happen
  const char* check;        // what to look at first
  const char* name;         // symbolic name of an automation result, else nullptr
};

// Every entry, ordered by deliverable, then as written in the table.
std::span<const Entry> all();

// Whether entry lists member among its members.
bool has_member(const Entry& entry, std::string_view member);

// The entries of code; with a member, only those that list it.
std::vector<const Entry*> find(std::int32_t code, std::string_view member = {});

// The one entry of code for member, or nullptr when there is none or more
// than one meaning would fit.
const Entry* find_one(std::int32_t code, std::string_view member);

// A code as text: decimal for the small codes, 0x%08X for automation results.
std::string code_text(std::int32_t code);

// A code from its text: decimal ("-102"), hexadecimal ("0x80020003") or the
// symbolic name of an automation result ("DISP_E_TYPEMISMATCH").
std::optional<std::int32_t> parse_code(std::string_view text);

// What `orva-ctl explain CODE [MEMBER]` prints for the entries found: one
// block per entry, empty when there is none.
std::string explain(std::span<const Entry* const> entries);

// docs/result-codes.md.
std::string markdown();

}  // namespace orva::result_codes
