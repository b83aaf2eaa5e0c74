#include "control/link/link_state.h"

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
  return hooks;
}

}  // namespace orva::control
