#include "platform/serial_port.h"

#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/win32/native.h"

namespace orva::platform {
namespace {

DWORD queued_bytes(HANDLE handle) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle, &errors, &status)) return 0;
  return status.cbInQue;
}

}  // namespace

void Native::cancel_read(SerialPort::Device& device) {
  if (!device.read_pending) return;
  CancelIoEx(device.handle, &device.read);
  DWORD n = 0;
  if (GetOverlappedResult(device.handle, &device.read, &n, TRUE) && n == 1) device.have_byte = true;
  device.read_pending = false;
}

// The port has no read time-outs, so a read ends only with its byte: one
// that ends without it means the port is gone (a USB adapter pulled out),
// and is reported as an error like a failed read, not as input.
bool Native::settle_read(SerialPort::Device& device) {
  if (device.read_pending) {
    DWORD n = 0;
    if (!GetOverlappedResult(device.handle, &device.read, &n, FALSE)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return true;
      device.read_pending = false;
      // Aborted: the thread that started the read has ended; a new one starts.
      if (error != ERROR_OPERATION_ABORTED) return false;
    } else {
      device.read_pending = false;
      if (n != 1) return false;
      device.have_byte = true;
    }
  }
  if (device.have_byte) return true;
  device.read = OVERLAPPED{};
  device.read.hEvent = device.read_event;
  ResetEvent(device.read_event);
  DWORD n = 0;
  if (ReadFile(device.handle, &device.byte, 1, &n, &device.read)) {
    if (n != 1) return false;
    device.have_byte = true;
    return true;
  }
  if (GetLastError() != ERROR_IO_PENDING) return false;
  device.read_pending = true;
  return true;
}

const char* serial_device_rule() { return "COM<N> is \\\\.\\COM<N>"; }

std::string serial_device_path(int port_number) {
  if (port_number < 1) return {};
  return "\\\\.\\COM" + std::to_string(port_number);
}

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { close(); }

bool SerialPort::open_path(const std::string& path, const LineSettings& settings) {
  close();
  last_error_.clear();
  auto device = std::make_unique<Device>();
  struct Handles {
    Device* device;
    ~Handles() {
      if (device == nullptr) return;
      if (device->handle != INVALID_HANDLE_VALUE) CloseHandle(device->handle);
      if (device->read_event != nullptr) CloseHandle(device->read_event);
    }
  } owned{device.get()};
  auto fail = [&](const std::string& reason) {
    last_error_ = path + ": " + reason;
    return false;
  };

  if (settings.baud <= 0) return fail("baud rate " + std::to_string(settings.baud) + " refused");
  device->handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
  if (device->handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return fail(error == ERROR_ACCESS_DENIED ? "already in use" : os_reason(error));
  }
  device->read_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (device->read_event == nullptr) return fail(os_reason(GetLastError()));

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device->handle, &dcb)) return fail("line settings unreadable: " + os_reason(GetLastError()));
  SetupComm(device->handle, 1024, 1024);  // a first request; the final sizes follow
  dcb.BaudRate = static_cast<DWORD>(settings.baud);
  dcb.fBinary = TRUE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.fParity = FALSE;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = settings.dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fRtsControl = settings.rts_on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(device->handle, &dcb)) {
    return fail("baud rate " + std::to_string(settings.baud) + " refused: " + os_reason(GetLastError()));
  }
  if (!SetupComm(device->handle, 10000, 10000)) return fail("driver buffers refused: " + os_reason(GetLastError()));
  // No time-outs: a read ends when its bytes are there; waits have their own deadline.
  COMMTIMEOUTS timeouts{};
  if (!SetCommTimeouts(device->handle, &timeouts)) return fail("time-outs refused: " + os_reason(GetLastError()));
  PurgeComm(device->handle, PURGE_RXCLEAR);
  device_ = std::move(device);
  owned.device = nullptr;  // the port owns them now
  return true;
}

void SerialPort::close() {
  if (!device_) return;
  Native::cancel_read(*device_);
  CloseHandle(device_->handle);
  CloseHandle(device_->read_event);
  device_.reset();
}

// Only unread input is discarded: clearing the transmit side can drop bytes
// of a command the reader has not taken yet.
void SerialPort::purge() { purge_input(); }

void SerialPort::purge_input() {
  if (!device_) return;
  Native::cancel_read(*device_);
  device_->have_byte = false;
  PurgeComm(device_->handle, PURGE_RXCLEAR);
}

std::size_t SerialPort::bytes_waiting() const {
  if (!device_) return 0;
  Native::settle_read(*device_);
  return (device_->have_byte ? 1u : 0u) + queued_bytes(device_->handle);
}

// The count WriteFile reports is not trusted: on some port drivers (a
// pseudo-terminal behind the port) it says 0 although every byte went out.
// The write's own completion is the outcome.
bool SerialPort::write_all(std::span<const std::uint8_t> bytes, int timeout_ms) {
  if (!device_) return false;
  if (bytes.empty()) return true;
  OVERLAPPED write{};
  write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (write.hEvent == nullptr) return false;
  DWORD n = 0;
  bool ok = WriteFile(device_->handle, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &write) != 0;
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    const DWORD wait = WaitForSingleObject(write.hEvent, timeout_ms < 0 ? 0 : static_cast<DWORD>(timeout_ms));
    if (wait != WAIT_OBJECT_0) CancelIoEx(device_->handle, &write);
    ok = GetOverlappedResult(device_->handle, &write, &n, TRUE) != 0 && wait == WAIT_OBJECT_0;
  }
  CloseHandle(write.hEvent);
  return ok;
}

std::size_t SerialPort::read_available(std::span<std::uint8_t> out) {
  if (!device_ || out.empty()) return 0;
  Device& device = *device_;
  Native::settle_read(device);
  std::size_t stored = 0;
  if (device.have_byte) {
    out[stored++] = device.byte;
    device.have_byte = false;
  }
  if (device.read_pending || stored == out.size()) return stored;
  const DWORD queued = queued_bytes(device.handle);
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(queued, out.size() - stored));
  if (want == 0) return stored;
  OVERLAPPED read{};
  read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (read.hEvent == nullptr) return stored;
  DWORD n = 0;
  // The bytes are queued already, so this read ends at once.
  if (ReadFile(device.handle, out.data() + stored, want, &n, &read) ||
      (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(device.handle, &read, &n, TRUE))) {
    stored += n;
  }
  CloseHandle(read.hEvent);
  return stored;
}

}  // namespace orva::platform
