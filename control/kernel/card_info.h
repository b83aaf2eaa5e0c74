#pragma once
// Card information: a whole card session (link, power-up, selection,
// processing options, records) that answers with the tag-list answer, each
// requested item a letter, a three-digit length and the item. The answer
// builder, the tag-list letters and the request-string parser are shared with
// the card-number operations.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orva::control {

// All 21 items A to U.
inline constexpr const char* kDefaultTagList = "ABCDEFGHIJKLMNOPQRSTUV";
// The application selected when the caller gives no AID list.
inline constexpr const char* kDefaultAidList = "A000000333010101";
// Defaults of the card-number request string.
inline constexpr const char* kDefaultReadFlag = "210";
inline constexpr const char* kDefaultRequestAid = "A000000333";

inline constexpr std::size_t kTagItemCount = 21;
// Byte i is 1 when item 'A' + i is requested, else 0; a zero byte follows
// the 21 flags so that the flags can be written to the log as a text.
using TagFlags = std::array<std::uint8_t, kTagItemCount + 1>;

// IC_GetInfo results.
inline constexpr int kInfoPortRejected = -101;   // the open reported -1
inline constexpr int kInfoPortFailed = -102;     // the open failed otherwise
inline constexpr int kInfoPowerUpFailed = -105;  // power-up failed (both interfaces for icflag 3)
inline constexpr int kInfoNoDirectory = -106;    // selection could not read the directory
inline constexpr int kInfoSelectFailed = -107;   // selection failed otherwise
inline constexpr int kInfoGpoFailed = -108;      // GetProcessOption failed
inline constexpr int kInfoRecordsFailed = -109;  // Read_AppData failed in the first pass
inline constexpr int kInfoAnswerFailed = -110;   // the answer could not be built after the second pass

// Runs one card-information session and answers with the tag-list answer.
//  port, baud   the reader link (PBOC20_TAVO_OpenCOM)
//  ext_no       not used
//  timeout_s    waiting time of each card command step, in seconds
//  icflag       1 contact, 2 contactless, 3 contact then contactless; any
//               other value powers nothing up and talks to the interface of
//               the last power-up or power-off
//  aid_list     "|"-separated AIDs; nullptr or "" selects A000000333010101
//               (at most 255 characters are used)
//  tag_list     letters of the items; nullptr or "" asks for all of them
//               (at most 255 characters are used)
//  answer       receives the tag-list answer; must be zero-filled by the
//               caller (the answer is cut to answer.size() - 1 characters)
//  never_written  kept for the caller's layout; not written
//  atr          receives the answer to reset as hexadecimal text (cut to
//               atr.size() - 1 characters); keeps what the power-up wrote
//               whatever the result
// Returns 0 or kInfo...: on -101, -102 and -106 to -109 the first four bytes
// of answer are zeroed; on -105 and -110 answer is not touched. The link is
// closed on every way out, the card powered off after any power-up.
int IC_GetInfo(int port, int baud, const char* ext_no, int timeout_s, int icflag,
               const char* aid_list, const char* tag_list, std::span<char> answer,
               int* never_written, std::span<char> atr);

// The flags of a tag list: 'B' to 'U' set their own item, any other
// character (also 'A', 'V', lower case, digits) sets item A.
TagFlags Tag_list_TAVO_JL(std::string_view tag_list);

// The tag-list answer from CardInfo and GET DATA, items in the order A to U.
// blocked: the selection's blocked flag (item U). On success answer holds the
// items and the result is 0; otherwise answer is left unchanged:
//   -21      5F24 (expiration date) has not been read
//   -22..-26 GET DATA failed for 9F79 (G), 9F77 (H), 9F78 (K), 9F6D (L), 9F72 (M)
int ReadIc_data_JL(const TagFlags& flags, int blocked, std::string& answer);

// The same, also giving the answer as the log may show it: PAN, track 2
// equivalent data and track 1 discretionary data masked, lengths and layout
// kept.
int build_tag_list_answer(const TagFlags& flags, int blocked, std::string& answer,
                          std::string& answer_for_log);

// GET DATA of a BCD amount tag (9F79, 9F77, 9F78, 9F6D, 9F72), read as the
// decimal number its hexadecimal digits spell, up to the first other digit
// (00 00 00 01 23 45 gives 12345; values beyond 2147483647 are held there).
// Waits 5 seconds per step whatever the operation's time-out.
//   0    value set; status 6A88 gives 0 for all but 9F72
//   -2   the exchange failed
//   -11  a status other than 9000 (and 6A88 where it is accepted)
//   -13  the answer does not start with the tag, or lacks its length or
//        value bytes
int GetDataValue(std::uint16_t tag, std::int32_t& value);

// Splits a card-number request string [readflag]["|" ICtag]["," ICAid]:
//   readflag  before the first "|" (before the first "," without "|"); "210"
//             when that is empty; a text without "|" and "," is all readflag
//   ICtag     after the "|" up to the next "," or the end; the full tag list
//             when there is no "|" ("|," gives an empty ICtag)
//   ICAid     after the first ","; "A000000333" when there is none
// Each part is copied into its zero-filled buffer, cut to size - 1.
void ParseReadParam(std::string_view text, std::span<char> readflag, std::span<char> ic_tag,
                    std::span<char> ic_aid);

}  // namespace orva::control
