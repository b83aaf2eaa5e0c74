// IC_ARPC_ExeICScript: the second half of an online transaction, from link
// open to card off.
#include "control/operations/issuer_script.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/gbk.h"
#include "control/diag/log.h"
#include "control/kernel/data_store.h"
#include "control/kernel/external_auth.h"
#include "control/kernel/generate_ac.h"
#include "control/kernel/kernel_state.h"
#include "control/kernel/script_commands.h"
#include "control/link/ic_commands.h"
#include "control/link/link_state.h"
#include "control/operations/arpc_text.h"
#include "control/operations/arqc.h"
#include "control/operations/card_session.h"
#include "control/operations/pic_data.h"
#include "control/operations/transaction_text.h"

namespace orva::control {
namespace {

constexpr std::size_t kMaxTxdataChars = 255;
constexpr std::size_t kMaxLongChars = 1023;

std::string bounded(const char* text, std::size_t max_chars) {
  return text == nullptr ? std::string() : std::string(text, strnlen(text, max_chars));
}

void copy_bytes(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> bytes) {
  std::fill(buffer.begin(), buffer.end(), 0);
  if (buffer.empty()) return;
  const std::size_t n = std::min(bytes.size(), buffer.size() - 1);
  std::copy_n(bytes.begin(), n, buffer.begin());
}

int leave(int baud, int timeout_s, int code) {
  leave_card_session(baud, timeout_s);
  return code;
}

// The Chinese words of the log lines, as GBK bytes.
struct LogWords {
  std::string enter = gbk::from_utf8("进入");
  std::string result = gbk::from_utf8("结果");
};

const LogWords& words() {
  static const LogWords w;
  return w;
}

}  // namespace

int IC_ARPC_ExeICScript(int port, int baud, const char* extport, int outtime,
                        const char* lpicappdata, int icflag, const char* Txdata,
                        const char* ARPC, int /*status*/, std::span<char> TC,
                        std::span<char> Scriptresult, int* /*spare*/,
                        std::span<std::uint8_t> scriptSW, std::span<std::uint8_t> scriptResp) {
  cancelFlg = false;
  const std::string transaction = bounded(Txdata, kMaxTxdataChars);
  const std::string arpc = bounded(ARPC, kMaxLongChars);
  const std::string pic = bounded(lpicappdata, kMaxLongChars);
  const char* kEquals = "==========================================";
  WriteLog('I', "%s", kEquals);
  WriteLog('I', "IC_ARPC_ExeICScript%s, port=[%d], baud=[%d],extport=[%s],outtime=[%d]....",
           words().enter.c_str(), port, baud, bounded(extport, kMaxTxdataChars).c_str(), outtime);
  WriteLog('I', "IC_ARPC_ExeICScript%s, icflag=[%d], txdata=[%s]....", words().enter.c_str(),
           icflag, transaction.c_str());
  WriteLog('I', "IC_ARPC_ExeICScript%s, ARPC=[%s]....", words().enter.c_str(), arpc.c_str());
  WriteLog('I', "%s", kEquals);

  if (!pic.empty()) {
    std::vector<std::uint8_t> cdol2, cdol1;
    if (!decode_pic_data(pic, cdol2, cdol1)) {
      WriteLog('I', "[IC_ARPC_ExeICScript] lpicappdata refused: [%s]", pic.c_str());
      return kScriptInputRefused;
    }
    store_card_object(0x8D, 0x00, cdol2);
    store_card_object(0x8C, 0x00, cdol1);
    WriteLogHex('I', "[IC_ARPC_ExeICScript] CardInfo.CDOL2:", cdol2.data(),
                static_cast<int>(cdol2.size()));
    WriteLogHex('I', "[IC_ARPC_ExeICScript] CardInfo.CDOL1:", cdol1.data(),
                static_cast<int>(cdol1.size()));
  }

  write_script_transaction(transaction);

  const int opened = PBOC20_TAVO_OpenCOM(port, baud, outtime);
  if (opened != 0) {
    if (opened != -1 && opened != -2) PBOC20_TAVO_CloseCOM(baud);
    return opened == -1 ? kScriptPortRejected : kScriptPortFailed;
  }

  if (arpc.empty()) {
    WriteLog('I', "ARPC=0 return ExecScript");
    return leave(baud, outtime, kScriptNoArpc);
  }

  WriteLog('I', "Before 55");
  ArpcParts parts;
  parse_arpc_text(arpc, parts);
  WriteLog('I', "End of 55: IssuScript_1=[%s],ARPCdata=[%s]", parts.IssuScript_1.c_str(),
           parts.ARPCdata.c_str());
  const bool has_script = !parts.IssuScript_1.empty();
  const bool type_79 = TermInfo.TransType[0] == kTypeBlockedAllowed;

  // A value that is not hex would decode short and reach the card as
  // something the host never sent: refused as a failed authentication,
  // before any command (whatever the transaction type).
  if (!hex_digits_only(parts.ARPCdata)) {
    WriteLog('I', "ARPCdata refused: not hex");
    if (!has_script) copy_text(Scriptresult, kScriptResultAuthFailed);
    return leave(baud, outtime, kScriptAuthFailed);
  }

  const int auth = External_Auth(parts.ARPCdata, outtime);
  WriteLog('I', "Auth%s=[%d]", words().result.c_str(), auth);
  if (auth != 0 && !type_79) {
    if (!has_script) copy_text(Scriptresult, kScriptResultAuthFailed);
    return leave(baud, outtime, kScriptAuthFailed);
  }
  if (!has_script) {
    copy_text(Scriptresult, kScriptResultNoScript);
    return leave(baud, outtime, 0);
  }

  std::string tc;
  WriteLog('I', "finish_Load%s=[%d], TC=[%s]", words().result.c_str(), auth, tc.c_str());
  if (!type_79) {
    const int finished = finish_load(tc);
    WriteLog('I', "finish_Load%s=[%d], TC=[%s]", words().result.c_str(), finished, tc.c_str());
    if (finished < 0) return leave(baud, outtime, kScriptFinishFailed);
    copy_text(TC, tc);
  }

  const int analysed = AnlyScript(parts.IssuScript_1);
  WriteLog('I', "AnlyScript%s=[%d]", words().result.c_str(), analysed);
  if (analysed < 0) return leave(baud, outtime, kScriptMalformed);

  ScriptCommandAnswer last;
  const int executed = ExecScript(outtime, last);
  WriteLog('I', "ExecScript%s=[%d]", words().result.c_str(), executed);
  if (last.answered) {
    copy_bytes(scriptSW, last.sw);
    copy_bytes(scriptResp, last.data);
  }
  if (executed != 0) {
    copy_text(Scriptresult, kScriptResultFailed);
    return leave(baud, outtime, kScriptCommandFailed);
  }
  copy_text(Scriptresult, kScriptResultDone);

  leave(baud, outtime, 0);
  WriteLog('I', "TC=[%s]....", tc.c_str());
  WriteLog('I', "Scriptresult=[%s]....", kScriptResultDone);
  WriteLog('I', "End ExecScript ok!!");
  return 0;
}

}  // namespace orva::control
