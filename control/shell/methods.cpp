#include "control/shell/methods.h"

#include "control/shell/abort_method.h"
#include "control/shell/card_info_methods.h"
#include "control/shell/card_number_methods.h"
#include "control/shell/card_query_methods.h"
#include "control/shell/dispatch_interface.h"
#include "control/shell/offline_pin_method.h"
#include "control/shell/stripe_methods.h"
#include "control/shell/transaction_methods.h"

namespace orva::control {
namespace {

struct Binding {
  std::int32_t dispid;
  MethodHandler handler;
};

// Every method of the interface but AboutBox, which shows a window: the
// Windows control serves it itself; elsewhere it answers E_NOTIMPL.
constexpr Binding kBindings[] = {
    {kDispNTgetICCardInfo, &NTgetICCardInfo},
    {kDispNBNTgetICCardInfo, &NBNTgetICCardInfo},
    {kDispNtAbortReadCard, &NtAbortReadCard},
    {kDispNTGetTxDetail, &NTGetTxDetail},
    {kDispNTGetQcDetail, &NTGetQcDetail},
    {kDispNtGetBalance, &NtGetBalance},
    {kDispNtGetAppStatus, &NtGetAppStatus},
    {kDispNTVerifyOfflinePinCode, &NTVerifyOfflinePinCode},
    {kDispNTPOWEROFF, &NTPOWEROFF},
    {kDispNtReadCard, &NtReadCard},
    {kDispNtWriteCard, &NtWriteCard},
    {kDispNtGetCardNumber, &NtGetCardNumber},
    {kDispNBNtGetCardNumber, &NtGetCardNumber},
    {kDispNtGGetCardNumber, &NtGGetCardNumber},
    {kDispNBNtGGetCardNumber, &NtGGetCardNumber},
    {kDispNTgenARQC, &NTgenARQC},
    {kDispNTARPCICScript, &NTARPCICScript},
    {kDispNBNTARPCICScript, &NBNTARPCICScript},
};

}  // namespace

MethodHandler find_method_handler(std::int32_t dispid) {
  for (const auto& b : kBindings) {
    if (b.dispid == dispid) return b.handler;
  }
  return nullptr;
}

}  // namespace orva::control
