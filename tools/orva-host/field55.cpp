#include "tools/orva-host/field55.h"

#include "common/hex.h"
#include "sim/crypto/cryptogram_input.h"

namespace orva::host {
namespace {

struct Required {
  Tag tag;
  std::size_t min_length;
  std::size_t max_length;
  const char* name;
};

// What the host reads besides the covered terminal data.
constexpr std::array<Required, 5> kCardObjects{{
    {0x9F26, 8, 8, "application cryptogram"},
    {0x9F27, 1, 1, "cryptogram information data"},
    {0x9F36, 2, 2, "application transaction counter"},
    {0x82, 2, 2, "application interchange profile"},
    {0x9F10, crypto::kMinIssuerApplicationDataLength, 32, "issuer application data"},
}};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string describe(const crypto::TlvError& e) {
  const std::string where = " at character " + std::to_string(e.offset * 2 + 1);
  const std::string tag = "tag " + crypto::tag_text(e.tag);
  switch (e.fault) {
    case crypto::TlvFault::kTagCut:
      return "the text ends inside a tag" + where;
    case crypto::TlvFault::kLengthCut:
      return tag + where + ": the text ends before its length";
    case crypto::TlvFault::kLengthForm:
      return tag + where + ": length form not 00-7F, 81 xx or 82 xx xx";
    case crypto::TlvFault::kValueCut:
      return tag + where + ": its " + std::to_string(e.length) + " bytes run past the end of the text";
  }
  return tag + where;
}

bool check(const Field55& f, Tag tag, std::size_t min, std::size_t max, const char* name, std::string& error) {
  const std::string label = "field 55: tag " + crypto::tag_text(tag) + " (" + name + ")";
  const auto it = f.objects.find(tag);
  if (it == f.objects.end()) {
    error = label + " is missing";
    return false;
  }
  const std::size_t n = it->second.size();
  if (n < min || n > max) {
    error = label + " has " + std::to_string(n) + " bytes, expected " +
            (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max));
    return false;
  }
  return true;
}

}  // namespace

bool hex_of_text(std::string_view text, const char* what, Bytes& out, std::string& error) {
  text = trimmed(text);
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hex::digit_value(text[i]) < 0) {
      error = std::string(what) + ": not a hex digit at character " + std::to_string(i + 1);
      return false;
    }
  }
  if (text.size() % 2 != 0) {
    error = std::string(what) + ": odd number of hex digits (" + std::to_string(text.size()) + ")";
    return false;
  }
  for (std::size_t i = 0; i < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>((hex::digit_value(text[i]) << 4) | hex::digit_value(text[i + 1])));
  }
  out = std::move(bytes);
  return true;
}

std::uint16_t Field55::atc() const {
  const Bytes& v = at(0x9F36);
  return static_cast<std::uint16_t>((v[0] << 8) | v[1]);
}

crypto::Block Field55::cryptogram() const {
  crypto::Block b{};
  const Bytes& v = at(0x9F26);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = v[i];
  return b;
}

bool parse_field55(std::string_view text, Field55& out, std::string& error) {
  Bytes data;
  if (!hex_of_text(text, "field 55", data, error)) return false;
  if (data.empty()) {
    error = "field 55: empty (the card gave no issuer application data?)";
    return false;
  }
  crypto::TlvError tlv_error;
  const auto objects = crypto::parse_tlvs(data, &tlv_error);
  if (!objects) {
    error = "field 55: " + describe(tlv_error);
    return false;
  }
  Field55 f;
  for (const auto& o : *objects) {
    if (!f.objects.emplace(o.tag, Bytes(o.value.begin(), o.value.end())).second) {
      error = "field 55: tag " + crypto::tag_text(o.tag) + " appears twice";
      return false;
    }
  }
  for (const auto& r : kCardObjects) {
    if (!check(f, r.tag, r.min_length, r.max_length, r.name, error)) return false;
  }
  for (const auto& t : crypto::kTerminalObjects) {
    if (!check(f, t.tag, t.length, t.length, t.name, error)) return false;
  }
  out = std::move(f);
  return true;
}

const char* cryptogram_type(std::uint8_t cid) {
  switch (cid & 0xC0) {
    case 0x00:
      return "AAC";
    case 0x40:
      return "TC";
    case 0x80:
      return "ARQC";
    default:
      return "RFU";
  }
}

bool parse_final_cryptogram(std::string_view text, FinalCryptogram& out, std::string& error) {
  Bytes data;
  if (!hex_of_text(text, "final cryptogram", data, error)) return false;
  FinalCryptogram fc;
  // Format 2 starts with one of its own tags and is nothing but TLVs.
  const bool tlv_form = data.size() >= 2 && data[0] == 0x9F &&
                        (data[1] == 0x27 || data[1] == 0x36 || data[1] == 0x26 || data[1] == 0x10);
  if (tlv_form) {
    crypto::TlvError tlv_error;
    const auto objects = crypto::parse_tlvs(data, &tlv_error);
    if (!objects) {
      error = "final cryptogram: " + describe(tlv_error);
      return false;
    }
    std::map<Tag, Bytes> by_tag;
    for (const auto& o : *objects) by_tag.emplace(o.tag, Bytes(o.value.begin(), o.value.end()));
    const std::array<std::pair<Tag, std::size_t>, 3> fixed{{{0x9F27, 1}, {0x9F36, 2}, {0x9F26, 8}}};
    for (const auto& [tag, length] : fixed) {
      if (!by_tag.count(tag) || by_tag[tag].size() != length) {
        error = "final cryptogram: tag " + crypto::tag_text(tag) + " missing or not " + std::to_string(length) +
                (length == 1 ? " byte" : " bytes");
        return false;
      }
    }
    fc.cid = by_tag[0x9F27][0];
    fc.atc = static_cast<std::uint16_t>((by_tag[0x9F36][0] << 8) | by_tag[0x9F36][1]);
    for (std::size_t i = 0; i < 8; ++i) fc.cryptogram[i] = by_tag[0x9F26][i];
    fc.issuer_application_data = by_tag[0x9F10];
  } else {
    if (data.size() < 11) {
      error = "final cryptogram: " + std::to_string(data.size()) +
              " bytes, shorter than CID (1), ATC (2) and cryptogram (8)";
      return false;
    }
    fc.cid = data[0];
    fc.atc = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
    for (std::size_t i = 0; i < 8; ++i) fc.cryptogram[i] = data[3 + i];
    fc.issuer_application_data.assign(data.begin() + 11, data.end());
  }
  if (fc.issuer_application_data.size() < crypto::kMinIssuerApplicationDataLength) {
    error = "final cryptogram: issuer application data of " + std::to_string(fc.issuer_application_data.size()) +
            " bytes, needs at least 7 (the CVR is bytes 4 to 7)";
    return false;
  }
  out = std::move(fc);
  return true;
}

}  // namespace orva::host
