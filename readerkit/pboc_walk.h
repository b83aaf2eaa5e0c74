#pragma once
// The library's PBOC card walk: application selection through the card's
// payment system directory, GET PROCESSING OPTIONS with zero-filled PDOL
// data, and reading every record the AFL names. It tells only whether the
// card got through; what it gathers stays in the walk's own record.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "readerkit/pboc_checks.h"

namespace orva::readerkit::pboc {

// Results of run_card_walk.
inline constexpr int kWalkOk = 0;
inline constexpr int kNoApplication = -1;   // no PSE, a bad directory, or no entry
inline constexpr int kNoneSelectable = -2;  // every candidate failed SELECT or said 69 85 to GPO
inline constexpr int kGpoFailed = -3;       // GPO failed or its answer lacks AIP or AFL
inline constexpr int kRecordsFailed = -4;   // a bad AFL entry, or a record not read or malformed

// Capacities: further applications and priority values are ignored.
inline constexpr std::size_t kMaxCandidates = 20;
inline constexpr std::size_t kMaxPriorityValues = 8;
// Directories nested deeper than this count as a broken directory.
inline constexpr int kMaxDirectoryDepth = 8;

struct Candidate {
  Bytes adf_name;
  Bytes label;
  Bytes preferred_name;
  std::optional<std::uint8_t> priority;
  bool tried = false;
};

struct CardWalk {
  std::vector<Candidate> candidates;
  std::vector<std::size_t> order;  // indices into candidates, in trying order
  std::optional<std::size_t> selected;
  Fci fci;  // of the selected application
  ProcessingOptions processing_options;
  std::size_t records_read = 0;
};

// Sends one command APDU and stores the card's answer (data, SW1 SW2) in
// response. Returns the answer length or a negative result.
using CardTransmit = std::function<int(std::span<const std::uint8_t> apdu, Bytes& response)>;

// Runs the walk on the powered card behind transmit. kWalkOk or one of the
// negative results above; walk holds what was gathered.
int run_card_walk(const CardTransmit& transmit, CardWalk& walk);

}  // namespace orva::readerkit::pboc
