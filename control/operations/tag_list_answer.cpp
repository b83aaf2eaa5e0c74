// The tag-list answer: the letters and the items built from CardInfo and the
// GET DATA amounts.
#include "control/operations/tag_list_answer.h"

#include <cstdio>
#include <span>
#include <vector>

#include "common/gbk.h"
#include "control/diag/log.h"
#include "control/diag/log_mask.h"
#include "control/kernel/conversions.h"
#include "control/kernel/data_store.h"
#include "control/kernel/get_data.h"

namespace orva::control {
namespace {

// An item's letter and its length in three digits. (Made in one piece: GCC 12
// at -O3 warns about an overlapping copy in "A" + std::string, where there
// is none.)
std::string item_head(char letter, std::size_t n) {
  char text[8];
  std::snprintf(text, sizeof text, "%c%03zu", letter, n % 1000);
  return text;
}

// Characters of a GBK text: a byte of 0x80 or more starts a two-byte
// character, which counts as one.
std::size_t gbk_char_count(std::span<const std::uint8_t> bytes) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < bytes.size(); i += bytes[i] >= 0x80 ? 2 : 1) ++count;
  return count;
}

std::string as_text(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The bytes up to the first zero, for "%s" log arguments.
std::string as_c_text(std::span<const std::uint8_t> bytes) {
  std::string text = as_text(bytes);
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// Hexadecimal text with one final F removed.
std::string hex_without_final_f(std::span<const std::uint8_t> bytes) {
  std::string text = hex_text(bytes);
  if (!text.empty() && text.back() == 'F') text.pop_back();
  return text;
}

// Both forms of the answer grow together; the second is what the log shows.
struct AnswerPair {
  std::string answer;
  std::string for_log;
  void add(std::string_view both) {
    answer += both;
    for_log += both;
  }
  void add(std::string_view head, std::string_view value, std::string_view logged_value) {
    answer += head;
    answer += value;
    for_log += head;
    for_log += logged_value;
  }
};

void add_pan(AnswerPair& out) {
  std::string digits = hex_text(card_value(0x5A, 0x00));
  const std::size_t end = digits.find_first_not_of("0123456789");
  if (end != std::string::npos) digits.resize(end);
  out.add(item_head('A', digits.size()), digits, mask::pan_text(digits));
}

void add_cardholder_name(AnswerPair& out) {
  const auto name = card_value(0x5F, 0x20);
  const auto name_ext = card_value(0x9F, 0x0B);
  WriteLog('I', "[IC_GetInfo]CardHolderName [%s]", mask::holder_name_text(as_c_text(name)).c_str());
  WriteLog('I', "[IC_GetInfo]CardHolderNameExt [%s]",
           mask::holder_name_text(as_c_text(name_ext)).c_str());
  const auto chosen = (name.empty() && !name_ext.empty()) ? name_ext : name;
  out.add(item_head('B', gbk_char_count(chosen)), as_text(chosen),
          mask::holder_name_text(as_text(chosen)));
}

void add_document_number(AnswerPair& out) {
  static const std::string kTitle = gbk::from_utf8(u8"证件号码9F61:");
  const auto number = card_value(0x9F, 0x61);
  std::vector<std::uint8_t> shown(number.begin(), number.end());
  mask::id_number(shown);
  WriteLogHex('I', kTitle.c_str(), shown.data(), static_cast<int>(shown.size()));
  out.add(item_head('D', number.size()), as_text(number), as_text(shown));
}

void add_track2_equivalent(AnswerPair& out) {
  std::string text = hex_without_final_f(card_value(0x57, 0x00));
  for (char& c : text) {
    if (c < '0' || c > '9') c = '=';
  }
  out.add(item_head('E', text.size()), text, mask::track_text(text));
}

void add_track1_discretionary(AnswerPair& out) {
  const std::string text = hex_without_final_f(card_value(0x9F, 0x1F));
  out.add(item_head('F', text.size()), text, std::string(text.size(), '*'));
}

}  // namespace

TagFlags Tag_list_TAVO_JL(std::string_view tag_list) {
  TagFlags flags{};
  for (char c : tag_list) {
    const std::size_t item = (c >= 'B' && c <= 'U') ? static_cast<std::size_t>(c - 'A') : 0;
    flags[item] = 1;
  }
  return flags;
}

int build_tag_list_answer(const TagFlags& flags, int blocked, std::string& answer,
                          std::string& answer_for_log) {
  if (!card_present(0x5F, 0x24)) return -21;

  AnswerPair out;
  char item[32];
  // G, H, K, L: "X012%012d" of a GET DATA amount; a failure ends the answer.
  auto add_amount = [&](char letter, std::uint16_t tag, int failure) {
    std::int32_t amount = 0;
    const int r = GetDataValue(tag, amount);
    if (r != 0) {
      if (letter == 'K') WriteLog('I', "resu:%d", r);
      return failure;
    }
    std::snprintf(item, sizeof item, "%c012%012d", letter, amount);
    out.add(item);
    return 0;
  };

  for (std::size_t i = 0; i < kTagItemCount; ++i) {
    if (flags[i] == 0) continue;
    const char letter = static_cast<char>('A' + i);
    int failure = 0;
    switch (letter) {
      case 'A':
        add_pan(out);
        break;
      case 'B':
        add_cardholder_name(out);
        break;
      case 'C':
        out.add("C002" + hex_text(card_value(0x9F, 0x62)));
        break;
      case 'D':
        add_document_number(out);
        break;
      case 'E':
        add_track2_equivalent(out);
        break;
      case 'F':
        add_track1_discretionary(out);
        break;
      case 'G':
        failure = add_amount('G', 0x9F79, -22);
        break;
      case 'H':
        failure = add_amount('H', 0x9F77, -23);
        break;
      case 'I':
        out.add("I006" + hex_text(card_value(0x5F, 0x24)));
        break;
      case 'J':
        out.add("J0030" + hex_text(card_value(0x5F, 0x34)));
        break;
      case 'K':
        failure = add_amount('K', 0x9F78, -24);
        break;
      case 'L':
        failure = add_amount('L', 0x9F6D, -25);
        break;
      case 'M': {
        std::int32_t count = 0;
        if (GetDataValue(0x9F72, count) != 0) {
          failure = -26;
          break;
        }
        if (count == 0) {
          out.add("M000");
        } else {
          std::snprintf(item, sizeof item, "M002%02d", count);
          out.add(item);
        }
        break;
      }
      case 'Q':
        out.add("Q012000000000000");
        break;
      case 'U':
        out.add(blocked != 0 ? "U0046283" : "U0049000");
        break;
      default:  // N, O, P, R, S, T carry nothing
        out.add(std::string(1, letter) + "000");
        break;
    }
    if (failure != 0) return failure;
  }
  answer = std::move(out.answer);
  answer_for_log = std::move(out.for_log);
  return 0;
}

int ReadIc_data_JL(const TagFlags& flags, int blocked, std::string& answer) {
  std::string for_log;
  return build_tag_list_answer(flags, blocked, answer, for_log);
}

}  // namespace orva::control
