#pragma once
// The control's serial port. Two module-wide instances exist (link_state.h):
// `serial`, the reader link, and `gatePort`, used for the gate selection.
//
// Port numbers: 1 to 10 name a COM port (mapped to a device by
// platform::serial_device_path). A number above 10 is tens = COM port, units
// = gate digit: before the port is opened, the gate digit's selection
// sequence is sent on that COM port at 9600 baud through gatePort, which is
// then closed, followed by a pause of 100 ms.
#include <cstdint>

#include "platform/serial_port.h"

namespace orva::control {

class CSerialPort {
 public:
  CSerialPort() = default;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens the port at the baud rate, 8N1, no flow control, DTR and RTS held
  // on, and discards anything buffered. 1 on success, 0 on failure. An open
  // object returns 1 at once (after the gate step, which runs in any case).
  int Open(int port, int baud);
  // Closes the port if it is open. Always 1.
  int Close();
  // Number of received bytes waiting in the driver; 0 when closed.
  int GetInQueue();
  // Reads, without waiting, what is waiting, at most `maximum` bytes; returns
  // the number read (0 when closed or nothing waits).
  int ReadAvailable(unsigned char* buffer, int maximum);
  // Discards received bytes not yet read, then writes the bytes. 1 when the
  // port is open (the write itself is not examined), else 0.
  int SendCom(const unsigned char* bytes, int count);
  // Waits until exactly `count` bytes are in `buffer`. -1 on cancel or
  // time-out; 0 or 1 on completion (1 when the last read took everything
  // still missing). timeout_ms <= 0 waits without limit.
  int RecvCom(unsigned char* buffer, int count, int timeout_ms);
  // The same wait with other results: -1 on cancel, 0 on time-out (bytes
  // received before stay in the buffer but are not counted), count on
  // completion.
  int MagRecvCom(unsigned char* buffer, int count, int timeout_ms);

  bool IsOpen() const { return port_.is_open(); }

 private:
  enum class WaitEnd { kComplete, kCompleteInOneRead, kTimeout, kCancelled };
  WaitEnd wait_for(unsigned char* buffer, int count, int timeout_ms);

  platform::SerialPort port_;
  int number_ = 0;  // the port number it was opened with, for the log
};

// Gate digit -> selection sequence sent on gatePort (empty for 0, 7, 8, 9).
struct GateSequence {
  const unsigned char* bytes;
  int length;
};
GateSequence gate_sequence(int gate_digit);

}  // namespace orva::control
