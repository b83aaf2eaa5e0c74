#pragma once
// The card number from whichever medium the customer presents: the sources
// that a read order names (contactless chip, contact chip, magnetic stripe)
// are tried one after the other on one reader link, and the first that gives
// card data answers.
//
// Request text: [readflag]["|" ICtag]["," ICAid] (ParseReadParam,
// control/operations/read_param.h), by default "210", all tags,
// "A000000333". Each character of readflag names a source:
//   '0' stripe, tracks 1 to 3     '4' stripe, tracks 2 and 3
//   '1' contact chip              '2' contactless chip
// any other character is skipped. ICAid is logged and not used: chips are
// always selected from "A000000333010101|A000000333010102" (kDebitCreditAids).
#include <cstddef>
#include <string>
#include <string_view>

namespace orva::control {

// How a chip is read.
enum class ChipRead {
  // Selection, processing options, records, then the tag-list answer for
  // ICtag (NtGetCardNumber).
  kFull,
  // Selection, then record 1 of SFI 2: "A%03d" PAN "J003" "0" PSN
  // (NtGGetCardNumber).
  kShort,
};

// The baud rate of the card-number read's link.
inline constexpr int kCardNumberBaud = 9600;

// IC_GetCardNumber results.
inline constexpr int kCardNumberBusyOrCancelled = 1;
inline constexpr int kCardNumberNoData = -9;
inline constexpr int kCardNumberPortRejected = -101;
inline constexpr int kCardNumberPortFailed = -102;

// Read_12 results (logged only; IC_GetCardNumber goes on with the next source).
inline constexpr int kChipPowerUpFailed = -105;
inline constexpr int kChipSelectFailed = -106;
inline constexpr int kChipShortReadFailed = -107;
inline constexpr int kChipGpoFailed = -108;
inline constexpr int kChipRecordsFailed = -109;
inline constexpr int kChipAnswerFailed = -110;

// Longest texts handed out: the card text (a chip answer of every tag with
// its source character fits) and the answer-to-reset text.
inline constexpr std::size_t kMaxCardNumberText = 1023;
inline constexpr std::size_t kMaxAtrText = 127;

// Tries the sources of the request in order until one gives card data.
//   request    the request text (callers pass at most 9 characters; longer
//              parts are cut to 255)
//   port_text  the reader's port number as decimal text; the link runs at
//              9600 baud
//   waittime   time-out of a stripe read in seconds (0: no limit, only the
//              abort ends it); chip reads use fixed waits
//   card_text  on 0: for a stripe source the track text
//              "0B%03d%sC%03d%sD%03d%s" (tracks 2, 3, 1), for a chip source
//              its character ('1' or '2') followed by the chip answer
//   atr        the answer to reset of the last chip that powered up during
//              the call (hex text; left as it was when none did)
// Returns
//   0     card data in card_text
//   1     another card-number read is running (nothing else is done), or the
//         read was cancelled (NtAbortReadCard during a wait)
//   -9    every source named failed, or the request names none
//   -101  the port number is outside 0 to 16; -102 the port did not open
// card_text is written only on 0. The link is closed on every way out but
// the busy answer, each chip powered off after its read.
int IC_GetCardNumber(ChipRead variant, std::string_view request, std::string_view port_text,
                     int waittime, std::string& card_text, std::string& atr);

// Whether a card-number read is running (the busy flag).
bool card_number_read_running();

// One chip source on the link the caller opened and switched to the IC
// module: power-up on icflag (1 contact, 2 contactless) with a 1-second
// wait, selection from aid_list, then the read of the variant, each step
// waiting wait_s seconds. answer and answer_for_log (the PAN and track data
// masked) are written on 0; atr after every successful power-up.
//   0; -105 power-up; -106 selection; -107 short read; -108 processing
//   options; -109 records; -110 tag-list answer.
int Read_12(ChipRead variant, std::string_view ic_tag, std::string_view aid_list, int icflag,
            int wait_s, std::string& answer, std::string& answer_for_log, std::string& atr);

}  // namespace orva::control
