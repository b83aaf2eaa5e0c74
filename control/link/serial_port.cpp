#include "control/link/serial_port.h"

#include <span>

#include "control/diag/log.h"
#include "control/link/link_state.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/receive.h"

namespace orva::control {
namespace {

constexpr int kGateBaud = 9600;
constexpr int kGatePauseMs = 100;
constexpr int kWriteTimeoutMs = 5000;

constexpr unsigned char kGate1[] = {0x1B, 0x25, 0x42};        // "\e%B"
constexpr unsigned char kGate2[] = {0x1B, 0x25, 0x43};        // "\e%C"
constexpr unsigned char kGate3[] = {0x1B, 0x25, 0x4B};        // "\e%K"
constexpr unsigned char kGate4[] = {0x1B, 0x25, 0x41};        // "\e%A"
constexpr unsigned char kGate5[] = {0x1B, 0x25, 0x44};        // "\e%D"
constexpr unsigned char kGate6[] = {0x1B, 0x25, 0x53, 0x31};  // "\e%S1"

}  // namespace

GateSequence gate_sequence(int gate_digit) {
  switch (gate_digit) {
    case 1: return {kGate1, sizeof kGate1};
    case 2: return {kGate2, sizeof kGate2};
    case 3: return {kGate3, sizeof kGate3};
    case 4: return {kGate4, sizeof kGate4};
    case 5: return {kGate5, sizeof kGate5};
    case 6: return {kGate6, sizeof kGate6};
    default: return {nullptr, 0};
  }
}

int CSerialPort::Open(int port, int baud) {
  if (port > 10) {
    const int com = port / 10;
    const GateSequence gate = gate_sequence(port % 10);
    gatePort.Open(com, kGateBaud);
    if (gate.length > 0) gatePort.SendCom(gate.bytes, gate.length);
    gatePort.Close();
    platform::sleep_ms(kGatePauseMs);
    port = com;
  }
  if (IsOpen()) return 1;
  const platform::LineSettings settings{baud, /*dtr_on=*/true, /*rts_on=*/true};
  if (!port_.open(port, settings)) {
    // The one place the system's reason is kept for a support person.
    WriteLog('W', "[CSerialPort::Open]COM%d: %s", port, port_.last_error().c_str());
    return 0;
  }
  number_ = port;
  return 1;
}

int CSerialPort::Close() {
  port_.close();
  return 1;
}

int CSerialPort::GetInQueue() {
  if (!IsOpen()) return 0;
  return static_cast<int>(port_.bytes_waiting());
}

int CSerialPort::ReadAvailable(unsigned char* buffer, int maximum) {
  if (!IsOpen() || buffer == nullptr || maximum <= 0) return 0;
  return static_cast<int>(port_.read_available(std::span(buffer, static_cast<std::size_t>(maximum))));
}

int CSerialPort::SendCom(const unsigned char* bytes, int count) {
  if (!IsOpen()) return 0;
  // Unread input goes; output does not: a write here is complete when it
  // returns, so all an output purge could still drop is the previous
  // command on its way (two sends in a row, as in the Break).
  port_.purge_input();
  if (bytes != nullptr && count > 0) {
    port_.write_all(std::span(bytes, static_cast<std::size_t>(count)), kWriteTimeoutMs);
  }
  return 1;
}

CSerialPort::WaitEnd CSerialPort::wait_for(unsigned char* buffer, int count, int timeout_ms) {
  WaitHooks& hooks = wait_hooks();
  platform::ReceiveHooks receive_hooks;
  receive_hooks.cancelled = [] { return cancelFlg.load(); };
  receive_hooks.pump = [&hooks] {
    // Wake-ups are consumed here, before the host's hook runs, so one that
    // arrives while the hook runs still makes the next pass happen.
    hooks.waker.drain();
    // The container's window messages keep flowing, one per pass: a page's
    // script (the abort) runs from inside this wait on Windows.
    platform::dispatch_one_message();
    if (hooks.pump) hooks.pump();
  };
  receive_hooks.waker = &hooks.waker;
  receive_hooks.wake_on_messages = true;

  const std::size_t wanted = (buffer != nullptr && count > 0) ? static_cast<std::size_t>(count) : 0;
  const auto result =
      platform::receive_exact(port_, std::span(buffer, wanted), timeout_ms, &receive_hooks);
  switch (result.end) {
    case platform::ReceiveResult::End::kComplete:
      return result.completed_in_one_read ? WaitEnd::kCompleteInOneRead : WaitEnd::kComplete;
    case platform::ReceiveResult::End::kCancelled: return WaitEnd::kCancelled;
    case platform::ReceiveResult::End::kPortError:
      // Reported to the caller as a time-out, as ever; the log keeps why
      // (a pulled-out adapter is a hang-up).
      WriteLog('W', "[CSerialPort::Recv]COM%d: %s", number_, result.port_error.c_str());
      break;
    case platform::ReceiveResult::End::kTimeout: break;
  }
  return WaitEnd::kTimeout;
}

int CSerialPort::RecvCom(unsigned char* buffer, int count, int timeout_ms) {
  switch (wait_for(buffer, count, timeout_ms)) {
    case WaitEnd::kCompleteInOneRead: return 1;
    case WaitEnd::kComplete: return 0;
    case WaitEnd::kCancelled: WriteLog('D', "[RecvCom]cancelFlg=true"); return -1;
    case WaitEnd::kTimeout: break;
  }
  return -1;
}

int CSerialPort::MagRecvCom(unsigned char* buffer, int count, int timeout_ms) {
  switch (wait_for(buffer, count, timeout_ms)) {
    case WaitEnd::kCompleteInOneRead:
    case WaitEnd::kComplete: return count;
    case WaitEnd::kCancelled: WriteLog('D', "[MagRecvCom]cancelFlg=true"); return -1;
    case WaitEnd::kTimeout: break;
  }
  return 0;
}

}  // namespace orva::control
