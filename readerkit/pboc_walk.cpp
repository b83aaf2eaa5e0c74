/*
 * Finds an application on a payment card, selects it and reads its records through the caller's
 * transmit function. Walker::run gathers candidates from the PSE and the directories below it,
 * orders them by priority and tries them in turn until one accepts GET PROCESSING OPTIONS; then it
 * reads the records named by that application's AFL. Everything found is collected in the caller's
 * CardWalk. The order of commands matters, because the card answers READ RECORD and GET PROCESSING
 * OPTIONS for whatever was selected last.
 */
#include "readerkit/pboc_walk.h"

#include <algorithm>
#include <string_view>

namespace orva::readerkit::pboc {
namespace {

constexpr std::string_view kPse = "1PAY.SYS.DDF01";
constexpr std::uint16_t kSwOk = 0x9000;
constexpr std::uint16_t kSwRecordNotFound = 0x6A83;
constexpr std::uint16_t kSwConditions = 0x6985;
// Needs its own constant because select_by_name must tell it apart from the other 62xx warnings.
constexpr std::uint16_t kSwInvalidated = 0x6283;
// Lc is one byte: 83 81 L and the data must fit in it.
constexpr std::size_t kMaxPdolData = 252;

// data excludes the status word, which send has split off.
struct Answer {
  Bytes data;
  std::uint16_t sw = 0;
  std::uint8_t sw1() const { return static_cast<std::uint8_t>(sw >> 8); }
  std::uint8_t sw2() const { return static_cast<std::uint8_t>(sw & 0xFF); }
};

class Walker {
 public:
  Walker(const CardTransmit& transmit, CardWalk& walk) : transmit_(transmit), walk_(walk) {}

  int run() {
    walk_ = CardWalk{};
    const Bytes pse(kPse.begin(), kPse.end());
    // One error anywhere in the directories discards the candidates found before it, so the walk
    // ends with kNoApplication.
    if (!read_directory(pse, 0)) walk_.candidates.clear();
    if (walk_.candidates.empty()) return kNoApplication;
    order_candidates();

    for (;;) {
      // The search restarts from the front each time. It ends because each pass either returns or
      // marks one candidate as tried.
      const auto next = std::find_if(walk_.order.begin(), walk_.order.end(),
                                     [&](std::size_t i) { return !walk_.candidates[i].tried; });
      if (next == walk_.order.end()) return kNoneSelectable;
      Candidate& candidate = walk_.candidates[*next];
      const auto fci = select_by_name(candidate.adf_name);
      if (!fci || !check_fci(*fci, /*directory=*/false, walk_.fci)) {
        candidate.tried = true;
        continue;
      }
      const auto answer = get_processing_options(walk_.fci.pdol);
      // A failed exchange ends the walk, whereas status 6985 below only rules out this candidate
      // and moves to the next.
      if (!answer) return kGpoFailed;
      if (answer->sw == kSwConditions) {
        candidate.tried = true;
        continue;
      }
      if (answer->sw != kSwOk || !check_processing_options(answer->data, walk_.processing_options)) {
        return kGpoFailed;
      }
      // An index into candidates, not a position in order.
      walk_.selected = *next;
      return read_afl_records();
    }
  }

 private:
  // Sends an APDU; nullopt when the exchange failed or the answer carries no
  // status word.
  std::optional<Answer> send(const Bytes& apdu) {
    Bytes response;
    const int rc = transmit_(apdu, response);
    // A bare status word of two bytes is a valid answer with empty data.
    if (rc < 0 || response.size() < 2) return std::nullopt;
    Answer a;
    // Taken before the response is shortened: final bytes 61 1C give 0x611C.
    a.sw = static_cast<std::uint16_t>((response[response.size() - 2] << 8) | response.back());
    response.resize(response.size() - 2);
    a.data = std::move(response);
    return a;
  }

  std::optional<Answer> get_response(std::uint8_t le) { return send({0x00, 0xC0, 0x00, 0x00, le}); }

  // SELECT by name; the FCI on success.
  std::optional<Bytes> select_by_name(const Bytes& name) {
    // The name length is sent as one byte, so a longer name cannot be expressed.
    if (name.size() > 0xFF) return std::nullopt;
    Bytes apdu{0x00, 0xA4, 0x04, 0x00, static_cast<std::uint8_t>(name.size())};
    apdu.insert(apdu.end(), name.begin(), name.end());
    const auto a = send(apdu);
    if (!a) return std::nullopt;
    if (a->sw == kSwOk) return a->data;
    // 61xx means the data is waiting and xx is its length, which becomes the Le of GET RESPONSE.
    if (a->sw1() == 0x61) {
      const auto r = get_response(a->sw2());
      if (r && r->sw == kSwOk) return r->data;
      return std::nullopt;
    }
    // Must precede the next test, which would also match 0x6283 and send a GET RESPONSE.
    if (a->sw == kSwInvalidated) return std::nullopt;
    if (a->sw1() == 0x62 || (a->sw1() == 0x63 && (a->sw2() & 0xF0) == 0xC0)) {
      // Collect what the card holds back; the selection fails all the same.
      const auto r = get_response(a->sw2());
      // 6Cxx names the correct length, so the request is repeated once with it.
      if (r && r->sw1() == 0x6C) get_response(r->sw2());
    }
    return std::nullopt;
  }

  // P2 carries the file number in its upper five bits and 4, meaning P1 is a record number: file 1
  // gives 0x0C.
  std::optional<Answer> read_record(std::uint8_t number, std::uint8_t sfi) {
    const auto p2 = static_cast<std::uint8_t>((sfi << 3) | 0x04);
    auto a = send({0x00, 0xB2, number, p2, 0x00});
    if (a && a->sw1() == 0x6C) a = send({0x00, 0xB2, number, p2, a->sw2()});
    return a;
  }

  // Reads a directory (the PSE or a DDF) and adds its applications to the
  // candidates. False when anything in it is wrong.
  bool read_directory(const Bytes& name, int depth) {
    const auto fci = select_by_name(name);
    Fci directory;
    if (!fci || !check_fci(*fci, /*directory=*/true, directory)) return false;
    // Local to each call, so reading a nested directory does not disturb the loop over this one's
    // entries.
    std::vector<DirectoryEntry> entries;
    // An int, since an 8-bit counter would wrap from 255 to 0 and never end the loop.
    for (int number = 1; number <= 0xFF; ++number) {
      // The sfi can be dereferenced because check_fci was asked for a directory and fails without
      // it.
      const auto a = read_record(static_cast<std::uint8_t>(number), *directory.sfi);
      if (!a) return false;
      // The regular end of a directory, even at record 1.
      if (a->sw == kSwRecordNotFound) return true;
      if (a->sw != kSwOk || !check_directory_record(a->data, entries)) return false;
      for (auto& e : entries) {
        if (e.kind == DirectoryEntry::Kind::kApplication) {
          if (!e.has_label) return false;
          // Once the list is full, further applications are dropped without an error, but their
          // records are still read and checked.
          if (walk_.candidates.size() < kMaxCandidates) {
            walk_.candidates.push_back({std::move(e.name), std::move(e.label), std::move(e.preferred_name),
                                        e.priority, false});
          }
        } else if (e.kind == DirectoryEntry::Kind::kDirectory) {
          // The depth is tested before recursing, which also ends a chain of directories that
          // refer back to each other.
          if (depth + 1 > kMaxDirectoryDepth || !read_directory(e.name, depth + 1)) return false;
          // Back to this directory to go on with its records; its answer
          // shows in the next READ RECORD.
          select_by_name(name);
        }
      }
    }
    return true;  // no record number left
  }

  void order_candidates() {
    const auto value = [&](std::size_t i) {
      const auto& p = walk_.candidates[i].priority;
      // Only the low four bits rank a candidate: 0x81 counts as 1. A missing priority counts as 0
      // and sorts first.
      return p ? (*p & 0x0F) : 0;
    };
    const std::size_t n = walk_.candidates.size();
    if (n == 1) {
      walk_.order = {0};
      return;
    }
    std::vector<int> values;
    for (std::size_t i = 0; i < n; ++i) {
      // Once kMaxPriorityValues different values are held, a candidate with yet another value
      // never enters order and is not tried.
      if (std::find(values.begin(), values.end(), value(i)) == values.end() &&
          values.size() < kMaxPriorityValues) {
        values.push_back(value(i));
      }
    }
    std::sort(values.begin(), values.end());
    for (int v : values) {
      // Going through the indices upwards keeps equal priorities in directory order: priorities 2,
      // 1, 2 give the order 1, 0, 2.
      for (std::size_t i = 0; i < n; ++i) {
        if (value(i) == v) walk_.order.push_back(i);
      }
    }
  }

  // GET PROCESSING OPTIONS with as many zero bytes as the PDOL asks for.
  std::optional<Answer> get_processing_options(const Bytes& pdol) {
    const std::size_t length = dol_data_length(pdol);
    if (length > kMaxPdolData) return std::nullopt;
    const auto l = static_cast<std::uint8_t>(length);
    Bytes apdu{0x80, 0xA8, 0x00, 0x00};
    // An empty PDOL still sends the template: 80 A8 00 00 02 83 00 00. From 128 bytes the length
    // needs the 81 form, so 130 bytes give Lc 85, then 83 81 82.
    if (length < 0x80) {
      apdu.insert(apdu.end(), {static_cast<std::uint8_t>(l + 2), 0x83, l});
    } else {
      apdu.insert(apdu.end(), {static_cast<std::uint8_t>(l + 3), 0x83, 0x81, l});
    }
    apdu.insert(apdu.end(), length, 0x00);
    // The closing Le; it is not part of the data Lc counts.
    apdu.push_back(0x00);
    auto a = send(apdu);
    if (a && a->sw1() == 0x61) a = get_response(a->sw2());
    return a;
  }

  int read_afl_records() {
    const Bytes& afl = walk_.processing_options.afl;
    // An entry 10 01 03 01 means file 2 (0x10 >> 3), records 1 to 3, one of them for offline
    // authentication.
    for (std::size_t i = 0; i + 4 <= afl.size(); i += 4) {
      const std::uint8_t sfi_byte = afl[i];
      const std::uint8_t first = afl[i + 1];
      const std::uint8_t last = afl[i + 2];
      const std::uint8_t offline = afl[i + 3];
      // 8 to 247 keeps the file number within 1 to 30 after the shift. The offline count may not
      // exceed the number of records in the entry.
      if (sfi_byte < 8 || sfi_byte > 247 || first == 0 || last < first || offline > last - first + 1) {
        return kRecordsFailed;
      }
      // An int again, so that a last record of 255 ends the loop.
      for (int number = first; number <= last; ++number) {
        const auto a = read_record(static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(sfi_byte >> 3));
        if (!a || a->sw != kSwOk || !check_afl_record(a->data)) return kRecordsFailed;
        // Counts across all entries and keeps its value when a later record fails.
        ++walk_.records_read;
      }
    }
    return kWalkOk;
  }

  // Both are references to the caller's objects, which must outlive the Walker; run_card_walk uses
  // it for a single run.
  const CardTransmit& transmit_;
  CardWalk& walk_;
};

}  // namespace

int run_card_walk(const CardTransmit& transmit, CardWalk& walk) { return Walker(transmit, walk).run(); }

}  // namespace orva::readerkit::pboc
