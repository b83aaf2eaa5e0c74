// HID devices on Windows: SetupDi enumeration of the HID class, HidD_
// attributes and strings, report lengths from the device's capabilities,
// and overlapped reads and writes that wait on an event with a deadline.
// The simulated device on a Unix socket exists on Linux only.
#include <windows.h>
// The HID headers need windows.h first; mingw-w64's hidsdi.h has no C
// linkage block of its own.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/hid.h"
#include "platform/hid_backend.h"
#include "platform/win32/native.h"

namespace orva::platform {
namespace {

// An open device: its handle for overlapped reports and the event they wait
// on. Windows takes and gives whole reports of the lengths it announced.
class Win32HidBackend final : public detail::HidBackend {
 public:
  Win32HidBackend(HANDLE handle, HANDLE event, const HidIdentity& identity)
      : handle_(handle),
        event_(event),
        input_report_length_(identity.input_report_length),
        output_report_length_(identity.output_report_length) {}
  ~Win32HidBackend() override {
    CancelIoEx(handle_, nullptr);
    CloseHandle(handle_);
    CloseHandle(event_);
  }
  Win32HidBackend(const Win32HidBackend&) = delete;
  Win32HidBackend& operator=(const Win32HidBackend&) = delete;

  // Exactly one output report of the device's length: a shorter report is
  // padded with zeros, a longer one refused.
  bool write_report(std::span<const std::uint8_t> report, std::string& error) override {
    const std::size_t length = std::max(output_report_length_, report.size());
    if (report.empty() || length > output_report_length_) {
      error = "write: report of " + std::to_string(report.size()) + " bytes does not fit";
      return false;
    }
    std::vector<std::uint8_t> buffer(length, 0);
    std::copy(report.begin(), report.end(), buffer.begin());
    OVERLAPPED write{};
    write.hEvent = event_;
    ResetEvent(write.hEvent);
    DWORD n = 0;
    BOOL ok = WriteFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &write);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(write.hEvent, 5000) != WAIT_OBJECT_0) CancelIoEx(handle_, &write);
      ok = GetOverlappedResult(handle_, &write, &n, TRUE);
    }
    if (!ok) {
      error = "write: " + os_reason(GetLastError());
      return false;
    }
    return true;
  }

  HidDevice::ReadResult read_report(std::span<std::uint8_t> out, int timeout_ms, std::string& error) override {
    using End = HidDevice::ReadResult::End;
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(input_report_length_, 2), 0);
    OVERLAPPED read{};
    read.hEvent = event_;
    ResetEvent(read.hEvent);
    DWORD n = 0;
    BOOL ok = ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &read);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      const DWORD wait = WaitForSingleObject(read.hEvent, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
      const bool timed_out = wait != WAIT_OBJECT_0;
      if (timed_out) CancelIoEx(handle_, &read);
      ok = GetOverlappedResult(handle_, &read, &n, TRUE);
      // Only the cancel of a wait that ran out is a time-out; a read the
      // system aborted (the device was pulled out) is the read's failure.
      if (!ok && timed_out && GetLastError() == ERROR_OPERATION_ABORTED) return {End::kTimeout, 0};
    }
    if (!ok) {
      error = "read: " + os_reason(GetLastError());
      return {End::kError, 0};
    }
    // A report read always brings the identifier and the data: one that ends
    // with less came from a device that is going away.
    if (n <= 1) {
      error = "read: the device sent no report";
      return {End::kError, 0};
    }
    // The first byte is the report identifier (0 for a device without numbered reports).
    const std::size_t length = std::min<std::size_t>(n - 1, out.size());
    std::copy_n(buffer.begin() + 1, length, out.begin());
    return {End::kReport, length};
  }

  void discard_input(std::string& /*error*/) override { HidD_FlushQueue(handle_); }

 private:
  HANDLE handle_;
  HANDLE event_;
  std::size_t input_report_length_;
  std::size_t output_report_length_;
};

// One enumerated interface, opened for identification only (no access
// rights: keyboards and mice answer that too).
class IdentityProbe {
 public:
  explicit IdentityProbe(HANDLE handle) : handle_(handle) {}

  bool attributes(std::uint16_t& vendor, std::uint16_t& product) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(handle_, &attributes)) return false;
    vendor = attributes.VendorID;
    product = attributes.ProductID;
    return true;
  }

  void describe(HidIdentity& id) {
    wchar_t text[256] = {};
    if (HidD_GetManufacturerString(handle_, text, sizeof text)) id.manufacturer = detail::utf8_of(text, std::size(text));
    std::memset(text, 0, sizeof text);
    if (HidD_GetProductString(handle_, text, sizeof text)) id.product_name = detail::utf8_of(text, std::size(text));
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (HidD_GetPreparsedData(handle_, &preparsed)) {
      HIDP_CAPS caps{};
      if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
        if (caps.InputReportByteLength > 0) id.input_report_length = caps.InputReportByteLength;
        if (caps.OutputReportByteLength > 0) id.output_report_length = caps.OutputReportByteLength;
      }
      HidD_FreePreparsedData(preparsed);
    }
  }

 private:
  HANDLE handle_;
};

// Every HID interface path present, in enumeration order.
std::vector<std::string> hid_paths() {
  std::vector<std::string> paths;
  GUID guid;
  HidD_GetHidGuid(&guid);
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return paths;
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &item); ++index) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &item, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || size > 65536) continue;
    std::vector<std::uint8_t> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &item, detail, size, nullptr, nullptr)) {
      paths.emplace_back(detail->DevicePath);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

// Opened for identification only (no access rights: keyboards and mice
// answer that too), or for reports.
HANDLE open_path(const std::string& path, bool for_reports) {
  return CreateFileA(path.c_str(), for_reports ? GENERIC_READ | GENERIC_WRITE : 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     for_reports ? FILE_FLAG_OVERLAPPED : 0, nullptr);
}

}  // namespace

std::vector<HidIdentity> list_hid_devices(std::uint16_t vendor, std::uint16_t product) {
  std::vector<HidIdentity> found;
  for (const std::string& path : hid_paths()) {
    HANDLE handle = open_path(path, false);
    if (handle == INVALID_HANDLE_VALUE) continue;
    HidIdentity id;
    id.path = path;
    IdentityProbe probe(handle);
    if (detail::identify_if_matching(probe, vendor, product, id)) found.push_back(std::move(id));
    CloseHandle(handle);
  }
  return found;
}

namespace detail {

// Simulated devices live on Unix sockets, which a Windows program cannot reach.
const bool kSimulatedDevices = false;

std::unique_ptr<HidBackend> open_socket_device(const std::string& path, std::uint16_t /*vendor*/,
                                               std::uint16_t /*product*/, HidIdentity& /*identity*/,
                                               std::string& error) {
  error = path + ": simulated HID devices are served on Linux only";
  return nullptr;
}

std::unique_ptr<HidBackend> open_system_device(std::uint16_t vendor, std::uint16_t product,
                                               HidIdentity& identity, std::string& error) {
  for (const HidIdentity& candidate : list_hid_devices(vendor, product)) {
    HANDLE handle = open_path(candidate.path, true);
    if (handle == INVALID_HANDLE_VALUE) {
      error = candidate.path + ": " + os_reason(GetLastError());
      continue;
    }
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
      error = candidate.path + ": " + os_reason(GetLastError());
      CloseHandle(handle);
      return nullptr;
    }
    identity = candidate;
    return std::make_unique<Win32HidBackend>(handle, event, identity);
  }
  if (error.empty()) {
    char text[64];
    std::snprintf(text, sizeof text, "no HID device %04X:%04X is present", vendor, product);
    error = text;
  }
  return nullptr;
}

}  // namespace detail
}  // namespace orva::platform
