/*
 * Decodes the tag-length-value answers of a card and checks their structure. read_element decodes
 * one element, walk steps through a run of them and hands each to a visitor, and a visitor
 * returning false ends the walk. The check functions open the outer template this way and copy the
 * values they need into the caller's result object, since elements are only views of the input.
 * Result objects are reset on entry but may be partly filled when a check returns false, so they
 * count only after true.
 */
#include "readerkit/pboc_checks.h"

namespace orva::readerkit::pboc {
namespace {

// value points into the bytes given to read_element and is valid only as long as they are. end
// counts from the start of those same bytes, not from the element.
struct Element {
  std::uint32_t tag = 0;
  std::span<const std::uint8_t> value;
  std::size_t end = 0;  // offset after the element
};

// Reads the element at pos; nullopt when its tag or length is incomplete,
// its length form unsupported, or its value runs past the end of bytes.
std::optional<Element> read_element(std::span<const std::uint8_t> bytes, std::size_t pos) {
  const std::size_t n = bytes.size();
  if (pos >= n) return std::nullopt;
  Element e;
  e.tag = bytes[pos];
  // Five low bits set announce a longer tag. 9F 38 is read as 0x9F, then 0x38 with bit 8 clear,
  // giving tag 0x9F38.
  if ((bytes[pos++] & 0x1F) == 0x1F) {
    // Subsequent tag bytes: bit 8 set on all but the last; at most 3 of them.
    for (int k = 0;; ++k) {
      // The limit of three further bytes keeps the whole tag within the 32 bits of e.tag.
      if (pos >= n || k == 3) return std::nullopt;
      e.tag = (e.tag << 8) | bytes[pos];
      if (!(bytes[pos++] & 0x80)) break;
    }
  }
  if (pos >= n) return std::nullopt;
  std::size_t length = bytes[pos++];
  // 81 is followed by one length byte and 82 by two, so 82 01 00 means 256.
  if (length == 0x81 || length == 0x82) {
    const std::size_t count = length - 0x80;
    // Written as a subtraction because pos never exceeds n here; adding to pos instead could
    // overflow for large lengths.
    if (n - pos < count) return std::nullopt;
    length = 0;
    for (std::size_t k = 0; k < count; ++k) length = (length << 8) | bytes[pos++];
  } else if (length >= 0x80) {
    // Refuses 80, the indefinite form, and long forms of three or more length bytes.
    return std::nullopt;
  }
  if (n - pos < length) return std::nullopt;
  e.value = bytes.subspan(pos, length);
  // Always past the starting position, even for an empty value, so walk makes progress with each
  // element.
  e.end = pos + length;
  return e;
}

bool is_padding(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

// Visits every element of bytes, skipping padding between them. False when
// an element does not end within bytes or the visitor says so.
template <class Visit>
bool walk(std::span<const std::uint8_t> bytes, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Tested only where an element could begin; 00 and FF inside a value are left alone because
    // the walk jumps to the element's end.
    if (is_padding(bytes[pos])) {
      ++pos;
      continue;
    }
    const auto e = read_element(bytes, pos);
    // Elements before a bad one have already been visited, which is why results can be partly
    // filled on failure.
    if (!e || !visit(*e)) return false;
    pos = e->end;
  }
  return true;
}

Bytes copy(std::span<const std::uint8_t> v) { return Bytes(v.begin(), v.end()); }

// Elements recognised directly in 6F or inside A5.
class FciReader {
 public:
  explicit FciReader(Fci& out) : out_(out) {}

  // Returning false makes the surrounding walk fail, and with it the whole FCI.
  bool element(const Element& e) {
    switch (e.tag) {
      case 0x88:
        // 88 has no seen flag, so it may repeat and the last one counts.
        if (e.value.size() != 1 || e.value[0] < 1 || e.value[0] > 10) return false;
        out_.sfi = e.value[0];
        return true;
      case 0x50: return take_once(seen_label_, e, out_.label);
      case 0x87:
        if (e.value.size() != 1 || !once(seen_priority_)) return false;
        out_.priority = e.value[0];
        return true;
      case 0x9F38: return take_once(seen_pdol_, e, out_.pdol);
      case 0x5F2D: return take_once(seen_language_, e, out_.language);
      case 0x9F11:
        if (e.value.size() != 1 || !once(seen_code_table_)) return false;
        out_.code_table = e.value[0];
        return true;
      case 0x9F12: return take_once(seen_preferred_, e, out_.preferred_name);
      case 0xBF0C:
        out_.issuer_discretionary = copy(e.value);
        // The contents must be well formed as a whole, but only 9F4D has a required length, 2
        // bytes.
        return walk(e.value, [](const Element& inner) { return inner.tag != 0x9F4D || inner.value.size() == 2; });
      default: return true;  // stepped over
    }
  }

 private:
  static bool once(bool& seen) {
    if (seen) return false;
    seen = true;
    return true;
  }
  // A second occurrence of these elements makes the FCI invalid.
  static bool take_once(bool& seen, const Element& e, Bytes& into) {
    if (!once(seen)) return false;
    into = copy(e.value);
    return true;
  }

  Fci& out_;
  // Separate flags are needed because an empty Bytes cannot tell an absent element from one with
  // no value. They cover 6F and A5 together: a label in each is a repeat and fails.
  bool seen_label_ = false;
  bool seen_priority_ = false;
  bool seen_pdol_ = false;
  bool seen_language_ = false;
  bool seen_code_table_ = false;
  bool seen_preferred_ = false;
};

}  // namespace

bool check_fci(std::span<const std::uint8_t> fci, bool directory, Fci& out) {
  out = Fci{};
  if (fci.empty() || fci[0] != 0x6F) return false;
  const auto templ = read_element(fci, 0);
  if (!templ) return false;
  FciReader reader(out);
  bool have_name = false;
  bool have_a5 = false;
  const bool ok = walk(templ->value, [&](const Element& e) {
    if (e.tag == 0x84) {
      // With several 84 elements the first name is kept and later ones are ignored.
      if (!have_name) out.df_name = copy(e.value);
      have_name = true;
      return true;
    }
    if (e.tag == 0xA5) {
      have_a5 = true;
      return walk(e.value, [&](const Element& inner) { return reader.element(inner); });
    }
    return reader.element(e);
  });
  return ok && have_name && have_a5 && (!directory || out.sfi.has_value());
}

bool check_directory_record(std::span<const std::uint8_t> record, std::vector<DirectoryEntry>& out) {
  out.clear();
  if (record.empty() || record[0] != 0x70) return false;
  const auto templ = read_element(record, 0);
  // The template must fill the record, so even padding after it fails the check.
  if (!templ || templ->end != record.size()) return false;
  return walk(templ->value, [&](const Element& e) {
    if (e.tag != 0x61) return true;  // stepped over
    DirectoryEntry entry;
    // Held apart until the entry is complete, so that 4F wins over 9D whichever comes first.
    std::optional<Bytes> adf;
    std::optional<Bytes> ddf;
    const bool ok = walk(e.value, [&](const Element& f) {
      switch (f.tag) {
        case 0x4F: adf = copy(f.value); return true;
        case 0x9D: ddf = copy(f.value); return true;
        case 0x50:
          entry.has_label = true;
          entry.label = copy(f.value);
          return true;
        case 0x9F12: entry.preferred_name = copy(f.value); return true;
        case 0x87:
          if (f.value.size() != 1) return false;
          entry.priority = f.value[0];
          return true;
        default: return true;  // 73 and the rest: stepped over
      }
    });
    if (!ok) return false;
    if (adf) {
      entry.kind = DirectoryEntry::Kind::kApplication;
      entry.name = std::move(*adf);
    } else if (ddf) {
      entry.kind = DirectoryEntry::Kind::kDirectory;
      entry.name = std::move(*ddf);
    }
    // An entry with neither 4F nor 9D is still added, with kind kNone.
    out.push_back(std::move(entry));
    return true;
  });
}

bool check_processing_options(std::span<const std::uint8_t> answer, ProcessingOptions& out) {
  out = ProcessingOptions{};
  if (answer.empty()) return false;
  const auto templ = read_element(answer, 0);
  if (!templ) return false;

  if (answer[0] == 0x80) {
    const auto v = templ->value;
    // The value is 2 AIP bytes and at least one 4-byte AFL entry: 6 or 10 bytes pass, 8 does not.
    if (templ->end != answer.size() || answer.size() < 8 || v.size() < 6 || (v.size() - 2) % 4 != 0) {
      return false;
    }
    for (std::size_t i = 2; i < v.size(); i += 4) {
      // The second and third bytes of an entry are its first and last record numbers, and
      // numbering starts at 1.
      if (v[i + 1] == 0 || v[i + 2] == 0) return false;
    }
    out.aip = copy(v.first(2));
    out.afl = copy(v.subspan(2));
    return true;
  }

  if (answer[0] == 0x77) {
    bool have_aip = false;
    bool have_afl = false;
    const bool ok = walk(templ->value, [&](const Element& e) {
      if (e.tag == 0x82) {
        // Together with the test for 94 below, this forces exactly one 82 followed by exactly one
        // 94.
        if (have_aip || have_afl || e.value.size() != 2) return false;
        have_aip = true;
        out.aip = copy(e.value);
        return true;
      }
      if (e.tag == 0x94) {
        if (!have_aip || have_afl || e.value.empty() || e.value.size() % 4 != 0) return false;
        have_afl = true;
        out.afl = copy(e.value);
        return true;
      }
      return false;
    });
    return ok && have_aip && have_afl;
  }
  return false;
}

bool check_afl_record(std::span<const std::uint8_t> record) {
  std::size_t pos = 0;
  while (pos < record.size() && is_padding(record[pos])) ++pos;
  // An empty record or one of padding alone passes here too.
  if (pos == record.size() || record[pos] != 0x70) return true;
  const auto templ = read_element(record, pos);
  if (!templ) return false;
  // Only the elements directly inside 70 are decoded; nested templates are not opened.
  return walk(templ->value, [](const Element&) { return true; });
}

// A data object list holds tags and lengths without values. 9F 02 06 5F 2A 02 asks for 6 and 2
// bytes, so the result is 8.
std::size_t dol_data_length(std::span<const std::uint8_t> dol) {
  std::size_t total = 0;
  std::size_t i = 0;
  while (i < dol.size()) {
    if ((dol[i++] & 0x1F) == 0x1F) {
      while (i < dol.size() && (dol[i] & 0x80)) ++i;
      ++i;  // the last tag byte
    }
    if (i >= dol.size()) break;
    // Each length is taken as one plain byte; the 81 and 82 forms do not apply here.
    total += dol[i++];
  }
  return total;
}

}  // namespace orva::readerkit::pboc
