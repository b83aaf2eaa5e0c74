#pragma once
// The second half of an online transaction: the host's answer handed to the
// card that the first half (arqc.h) left powered: issuer authentication, the
// second GENERATE AC and the issuer script.
#include <cstdint>
#include <span>

namespace orva::control {

// IC_ARPC_ExeICScript results besides 0.
inline constexpr int kScriptInputRefused = -100;  // lpicappdata malformed: nothing opened or sent
inline constexpr int kScriptPortRejected = -101;  // the open reported -1
inline constexpr int kScriptPortFailed = -102;    // the open failed otherwise
inline constexpr int kScriptNoArpc = -182;        // ARPC empty
inline constexpr int kScriptAuthFailed = -185;    // issuer authentication failed, type not 79;
                                                  // also the value of tag 91 not hex (any type)
inline constexpr int kScriptFinishFailed = -186;  // the second GENERATE AC failed
inline constexpr int kScriptMalformed = -187;     // the script is not a well-formed template 72
inline constexpr int kScriptCommandFailed = -188; // a script command failed

// Script results (Scriptresult).
inline constexpr const char* kScriptResultAuthFailed = "ARPC0100";
inline constexpr const char* kScriptResultNoScript = "ARPC0101";
inline constexpr const char* kScriptResultDone = "DF31052000000000";
inline constexpr const char* kScriptResultFailed = "DF31051100000000";

// Completes the online transaction on the card the first half left powered,
// on the interface it used; never powers up or selects.
//  port, baud   the reader link (PBOC20_TAVO_OpenCOM)
//  extport      only logged (nullptr logs as empty)
//  outtime      waiting time of the card steps, in seconds (the GENERATE AC
//               always waits 5)
//  lpicappdata  the first half's picData text, or nullptr / "": when given,
//               CardInfo's CDOL2 and CDOL1 are replaced from it (at most
//               1023 characters are used); a malformed text gives -100
//  icflag       only logged
//  Txdata       the transaction text; its fields are written into TermInfo
//               before the link is opened (transaction_text.h, at most 255
//               characters are used)
//  ARPC         the host's answer (arpc_text.h, at most 1023 characters); a
//               tag 91 value that is not hex is refused with -185 before
//               any card command
//  status       not used
//  TC           receives the hex of the second GENERATE AC answer from its
//               third byte on
//  Scriptresult receives "ARPC0100", "ARPC0101", "DF31052000000000" or
//               "DF31051100000000" as the result table says
//  spare        never written
//  scriptSW     receives the status word of the last script command (2 bytes)
//  scriptResp   receives the response data of the last script command
// The output buffers must be zero-filled by the caller; texts and data are
// cut to their size - 1. Every exit after the link was opened powers the card
// off and closes the link.
int IC_ARPC_ExeICScript(int port, int baud, const char* extport, int outtime,
                        const char* lpicappdata, int icflag, const char* Txdata,
                        const char* ARPC, int status, std::span<char> TC,
                        std::span<char> Scriptresult, int* spare,
                        std::span<std::uint8_t> scriptSW, std::span<std::uint8_t> scriptResp);

}  // namespace orva::control
