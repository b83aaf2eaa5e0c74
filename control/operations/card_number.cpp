// IC_GetCardNumber: the card number from a swipe, an inserted or a tapped
// card, whichever the read order reaches first.
#include "control/operations/card_number.h"

#include <array>
#include <cstring>

#include "control/diag/log.h"
#include "control/diag/version.h"
#include "control/kernel/processing_options.h"
#include "control/kernel/records.h"
#include "control/kernel/selection.h"
#include "control/kernel/short_read.h"
#include "control/link/ic_commands.h"
#include "control/link/link_state.h"
#include "control/link/magstripe.h"
#include "control/operations/card_session.h"
#include "control/operations/operations_state.h"
#include "control/operations/read_param.h"
#include "control/operations/stripe_sessions.h"
#include "control/operations/tag_list_answer.h"

namespace orva::control {
namespace {

constexpr int kLinkBaud = kCardNumberBaud;
// Chip reads wait 1 s for the power-up and 2 s for every later step.
constexpr int kPowerUpWaitSeconds = 1;
constexpr int kChipStepWaitSeconds = 2;

constexpr int kStripeAllTracks = 123;
constexpr int kStripeTracks23 = 23;

// Room for each part of the request (a request holds at most 9 characters
// when it comes through the dispatch interface).
constexpr std::size_t kRequestPartSize = 256;

std::string cut(std::string text, std::size_t max_chars) {
  if (text.size() > max_chars) text.resize(max_chars);
  return text;
}

std::string part_text(const std::array<char, kRequestPartSize>& part) {
  return std::string(part.data(), strnlen(part.data(), part.size()));
}

// Clears the busy flag on every way out.
class BusyGuard {
 public:
  BusyGuard() { operations_state().card_number_busy = true; }
  ~BusyGuard() { operations_state().card_number_busy = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
};

std::string flags_text(const TagFlags& flags) {
  return std::string(reinterpret_cast<const char*>(flags.data()));
}

// Steps 3 on of the full read: processing options, records, tag-list answer.
int read_tag_list(std::string_view ic_tag, int blocked, int wait_s, std::string& answer,
                  std::string& answer_for_log) {
  const TagFlags flags = Tag_list_TAVO_JL(ic_tag);
  WriteLog('I', "[Read_12] [%s]", flags_text(flags).c_str());

  const ProcessOptionInput no_transaction{};
  int resu = GetProcessOption(no_transaction, wait_s);
  if (resu != 0) {
    WriteLog('I', "[Read_12][GetProcessOption]error [%d]", resu);
    return kChipGpoFailed;
  }
  resu = Read_AppData(wait_s, kReadFirstPass);
  if (resu != 0) {
    WriteLog('I', "[Read_12][Read_AppData]error [%d]", resu);
    return kChipRecordsFailed;
  }
  resu = build_tag_list_answer(flags, blocked, answer, answer_for_log);
  if (resu != 0) {
    // Some items live in the records the first pass leaves out.
    Read_AppData(wait_s, kReadSecondPass);
    resu = build_tag_list_answer(flags, blocked, answer, answer_for_log);
    if (resu != 0) {
      WriteLog('I', "[Read_12][ReadIc_data_JL]error [%d]", resu);
      return kChipAnswerFailed;
    }
  }
  return 0;
}

}  // namespace

bool card_number_read_running() { return operations_state().card_number_busy; }

int Read_12(ChipRead variant, std::string_view ic_tag, std::string_view aid_list, int icflag,
            int wait_s, std::string& answer, std::string& answer_for_log, std::string& atr) {
  std::string atr_text;
  int atr_len = 0;
  int resu = DCC_ICC_GetInfo(icflag, atr_len, atr_text, kPowerUpWaitSeconds);
  WriteLog('I', "[Read_12]PBOC20_TAVO_PowerUp: resu=[%d]", resu);
  if (resu != 0) return kChipPowerUpFailed;
  atr = cut(std::move(atr_text), kMaxAtrText);

  int blocked = 0;
  resu = lf_MutilSelectADF(aid_list, blocked, wait_s);
  WriteLog('I', "[Read_12]lf_MutilSelectADF_JL: resu=[%d]", resu);
  if (resu != 0) {
    DCC_ICC_PowerOff(wait_s);
    return kChipSelectFailed;
  }

  if (variant == ChipRead::kFull) {
    resu = read_tag_list(ic_tag, blocked, wait_s, answer, answer_for_log);
  } else {
    resu = Read_myzhxx(answer, answer_for_log, wait_s);
    if (resu != 0) {
      WriteLog('I', "[Read_12][Read_myzhxx]error [%d]", resu);
      resu = kChipShortReadFailed;
    }
  }
  DCC_ICC_PowerOff(wait_s);
  return resu;
}

int IC_GetCardNumber(ChipRead variant, std::string_view request, std::string_view port_text,
                     int waittime, std::string& card_text, std::string& atr) {
  // A call that arrives while another waits on the reader touches nothing.
  if (card_number_read_running()) return kCardNumberBusyOrCancelled;
  const BusyGuard busy;
  cancelFlg = false;

  const std::string port_shown = cut(std::string(port_text), 31);
  const std::string request_shown = cut(std::string(request), kRequestPartSize - 1);
  const int port = port_number(port_shown.c_str(), port_shown.size());
  if (variant == ChipRead::kFull) WriteVersionBanner();
  WriteLog('D', "[IC_GetCardNumber]=======Start=====");
  WriteLog('D', "[IC_GetCardNumber]taglist[%s],port[%s],waittime[%d]", request_shown.c_str(),
           port_shown.c_str(), waittime);
  WriteLog('D', "[IC_GetCardNumber]port[%d],baud[%d]", port, kLinkBaud);

  std::array<char, kRequestPartSize> readflag_part{};
  std::array<char, kRequestPartSize> ic_tag_part{};
  std::array<char, kRequestPartSize> ic_aid_part{};
  ParseReadParam(request, readflag_part, ic_tag_part, ic_aid_part);
  const std::string readflag = part_text(readflag_part);
  const std::string ic_tag = part_text(ic_tag_part);
  const std::string ic_aid = part_text(ic_aid_part);
  WriteLog('D', "[IC_GetCardNumber]readflag[%s],ICtag[%s],ICAid[%s]", readflag.c_str(),
           ic_tag.c_str(), ic_aid.c_str());

  const int opened = OpenCOMNoSelect(port, kLinkBaud, waittime);
  if (opened != 0) return opened == -1 ? kCardNumberPortRejected : kCardNumberPortFailed;

  bool answered = false;
  int last = 0;
  std::string text;
  std::string text_for_log;
  for (const char source : readflag) {
    if (source == '0' || source == '4') {
      WriteLog('D', "[IC_GetCardNumber]%c", source);
      Sel_Module(0);
      last = MAG_ReadTrackText(source == '0' ? kStripeAllTracks : kStripeTracks23, port, kLinkBaud,
                               waittime, text);
      if (last == 0) {
        text_for_log = track_text_for_log(text);
        answered = true;
        break;
      }
      // The abort ended the wait and closed the link: no further source is
      // tried (a stripe wait on the closed link could last forever).
      if (last == kStripeCancelled) break;
    } else if (source == '1' || source == '2') {
      WriteLog('D', "[IC_GetCardNumber]%c", source);
      Sel_Module(2);
      std::string answer;
      std::string answer_for_log;
      last = Read_12(variant, ic_tag, kDebitCreditAids, source - '0', kChipStepWaitSeconds,
                     answer, answer_for_log, atr);
      if (last == 0) {
        text = source + answer;
        text_for_log = source + answer_for_log;
        answered = true;
        break;
      }
      if (cancelFlg) {
        PBOC20_TAVO_CloseCOM(kLinkBaud);
        cancelFlg = false;
        return kCardNumberBusyOrCancelled;
      }
    }
  }

  PBOC20_TAVO_CloseCOM(kLinkBaud);
  if (!answered) return last == kStripeCancelled ? kCardNumberBusyOrCancelled : kCardNumberNoData;
  card_text = cut(std::move(text), kMaxCardNumberText);
  WriteLog('D', "[IC_GetCardNumber]cardBuff[%s]", cut(text_for_log, kMaxCardNumberText).c_str());
  WriteLog('D', "[IC_GetCardNumber]=======end=====");
  return 0;
}

}  // namespace orva::control
