#pragma once
// Tracks 2 and 3 through the reader's magnetic-stripe module: one command
// string out (escape sequences, bank-1 address prefix in front of each), the
// module's answer watched byte by byte for its end characters.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "readerkit/library_state.h"

namespace orva::readerkit {

// Track selectors.
inline constexpr int kTrack2 = 2;
inline constexpr int kTrack3 = 3;
inline constexpr int kTracks23 = 23;

// An answer is collected into this many bytes; a track is never longer.
inline constexpr std::size_t kStripeAnswerSize = 256;
// A write command (prefixes, escapes and track texts) must fit this.
inline constexpr std::size_t kStripeWriteCommandSize = 256;
// Gap after which an answer counts as complete.
inline constexpr int kStripeGapMs = 200;

struct ExtractedTracks {
  std::string track2;
  std::string track3;
};

// Scans an answer for track data: track 2 runs from 's' to '?' (selector 2)
// or to 'A' (selector 23), track 3 from 'A' to '?'. An 'A' that ends track 2
// also starts track 3. Several segments of one track are concatenated; a
// track that is not ended runs to the end of the answer.
ExtractedTracks extract_tracks(std::span<const std::uint8_t> answer, int tracks);

// Reads the selected tracks, waiting up to timeout_s seconds for the swipe
// (0 or less: no limit). Track texts are copied without a terminating NUL
// (never more than 255 bytes). Results:
//   0  read;  2 / 3  (selector 23) only track 2 / track 3 was read and copied
//  -1  the module answered with failure, the answer overflowed its buffer,
//      the selector is invalid or a needed buffer is null (nothing sent then)
//  -2  the port is not open
//  -3  no answer within the time-out (the cancel string was sent)
//  -4  the answer did not start with ESC
int read_mag_card(LibraryState& state, int tracks, int timeout_s, char* track2_out, char* track3_out);

// Writes the selected tracks (NUL-terminated texts). Results as for reading,
// with "written" in place of "read"; -1 also when the command would not fit
// its buffer (nothing sent then).
int write_mag_card(LibraryState& state, int tracks, int timeout_s, const char* track2,
                   const char* track3);

}  // namespace orva::readerkit
