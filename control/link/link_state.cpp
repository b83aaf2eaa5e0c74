#include "control/link/link_state.h"

#include "control/diag/log.h"

namespace orva::control {

CSerialPort serial;
CSerialPort gatePort;
std::atomic<bool> cancelFlg{false};
int m_hCom = -1;
int slotType = 1;
int cardSW1 = 0;
int cardSW2 = 0;

WaitHooks& wait_hooks() {
  static WaitHooks hooks;
  // Without its wake-up, a cancel or pump request from another thread is
  // seen only when the wait ends for another reason: say so once.
  static const bool reported = [] {
    if (!hooks.waker.error().empty()) {
      WriteLog('W', "[WaitHooks]wake-ups unavailable: %s", hooks.waker.error().c_str());
    }
    return true;
  }();
  (void)reported;
  return hooks;
}

}  // namespace orva::control
