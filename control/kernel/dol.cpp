#include "control/kernel/dol.h"

#include <algorithm>

#include "control/kernel/conversions.h"
#include "control/kernel/data_store.h"
#include "control/kernel/kernel_state.h"

namespace orva::control {
namespace {

// The requested length from a row's whole value area, by the row's format.
void append_fitted(std::vector<std::uint8_t>& data, std::span<const std::uint8_t> area,
                   std::uint8_t format, std::size_t want) {
  const std::size_t have = area.size();
  if (format == kFormatNumeric) {
    if (want >= have) {
      data.insert(data.end(), want - have, 0x00);
      data.insert(data.end(), area.begin(), area.end());
    } else {
      data.insert(data.end(), area.end() - static_cast<std::ptrdiff_t>(want), area.end());
    }
    return;
  }
  const std::uint8_t fill = format == kFormatCompressed ? 0xFF : 0x00;
  const std::size_t take = std::min(want, have);
  data.insert(data.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(take));
  data.insert(data.end(), want - take, fill);
}

}  // namespace

void fill_amounts_from_nECCAmt() {
  IntToBytes(static_cast<std::uint32_t>(nECCAmt), TermInfo.AmtAuthBin);
  IntToBcd(nECCAmt, TermInfo.AmtAuthNum);
  AmountFilled = nECCAmt;
}

int BuildDolData(std::span<const std::uint8_t> dol, DolKind kind, std::vector<std::uint8_t>& data,
                 std::size_t max_len) {
  data.clear();
  bool too_long = false;
  std::size_t pos = 0;
  while (pos < dol.size() && !too_long) {
    if (dol[pos] == 0x00 || dol[pos] == 0xFF) {
      ++pos;
      continue;
    }
    const std::uint8_t first = dol[pos++];
    std::uint8_t second = 0x00;
    if ((first & 0x1F) == 0x1F) {
      if (pos >= dol.size()) break;
      second = dol[pos++];
    }
    if (pos >= dol.size()) break;
    const std::size_t want = dol[pos++];

    std::size_t added = want;
    const int term_row = FindTagRow(TermDataTable, first, second);
    if (term_row >= 0) {
      const TagRow& row = TermDataTable[term_row];
      if (kind == DolKind::kPdol) {
        if ((row.Tag[0] == 0x81 || (row.Tag[0] == 0x9F && row.Tag[1] == 0x02)) &&
            AmountFilled == 0) {
          if (nECCAmt < 0) nECCAmt = 0;
          fill_amounts_from_nECCAmt();
        }
        if (row.Tag[0] == 0x9F && row.Tag[1] == 0x7A) TermInfo.ECTermSupportInd[0] = 0x00;
      }
      if (kind == DolKind::kCardList && row.Tag[0] == 0x98) {
        added = sizeof TermInfo.TCHashValue;
        too_long = data.size() + added > max_len;
        if (!too_long) {
          data.insert(data.end(), std::begin(TermInfo.TCHashValue),
                      std::end(TermInfo.TCHashValue));
        }
        continue;
      }
      too_long = data.size() + added > max_len;
      if (!too_long) append_fitted(data, term_field(term_row), row.Format, want);
      continue;
    }
    const int card_row =
        kind == DolKind::kCardList ? FindTagRow(ICCDataTable, first, second) : -1;
    too_long = data.size() + added > max_len;
    if (too_long) continue;
    if (card_row >= 0) {
      append_fitted(data, card_field(card_row), ICCDataTable[card_row].Format, want);
    } else {
      data.insert(data.end(), want, 0x00);
    }
  }
  if (too_long) {
    data.clear();
    return -1;
  }
  return static_cast<int>(data.size());
}

}  // namespace orva::control
