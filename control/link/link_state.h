#pragma once
// The module-wide state of the control's reader link: the one place that
// holds it. Everything here lives from load to unload and is used on the
// thread that calls the control; only cancelFlg and the wake-up of a waiting
// receive may be touched from another thread (see host_hooks.h).
#include <atomic>
#include <functional>

#include "control/link/serial_port.h"
#include "platform/wake.h"

namespace orva::control {

// The reader link: every IC command and magnetic-stripe command goes over it.
extern CSerialPort serial;
// Open only for the moment of a gate selection inside CSerialPort::Open.
extern CSerialPort gatePort;

// Set by the Break (and by cancel_wait()), cleared by each card operation at
// its start, read by every pass of RecvCom and MagRecvCom.
extern std::atomic<bool> cancelFlg;

// -1 while the reader link is closed, 0 while it is open.
extern int m_hCom;
// Interface the APDUs go to: 1 contact slot, 2 contactless field.
extern int slotType;
// Status bytes of the last card answer received by ICC_SendApdu.
extern int cardSW1;
extern int cardSW2;

// What a waiting receive consults besides the port (see host_hooks.h).
struct WaitHooks {
  // Called on every pass of a receive loop, on the waiting thread.
  std::function<void()> pump;
  // Wakes a waiting receive from any thread.
  platform::Waker waker;
};
WaitHooks& wait_hooks();

}  // namespace orva::control
