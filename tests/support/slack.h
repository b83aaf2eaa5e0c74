#pragma once
// Slack on top of an upper time bound. A sanitized build runs several times
// slower on a loaded machine; there a bound only has to tell a wait that
// ended from one that ran on into another time-out, and the plain build
// holds the plain figure.
namespace orva::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizedSlowdown = 4;
#else
inline constexpr int kSanitizedSlowdown = 1;
#endif

constexpr int slack_ms(int plain_ms) { return plain_ms * kSanitizedSlowdown; }

// Milliseconds added to a bound only in a sanitized build, where a bound
// that includes seconds of the reader's own waits cannot be scaled.
constexpr int sanitized_extra_ms(int ms) { return kSanitizedSlowdown > 1 ? ms : 0; }

}  // namespace orva::test
