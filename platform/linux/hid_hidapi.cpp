// USB HID devices through hidapi's hidraw backend.
#include <hidapi.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/hid_backend.h"

namespace orva::platform {
namespace {

// hid_init once per process; hid_exit is left to process end, since several
// libraries in one process may share hidapi.
bool hidapi_ready() {
  // The static is set on the first call, and a failed hid_init is remembered as well, so later
  // calls do not try again.
  static const bool ready = hid_init() == 0;
  return ready;
}

// A null device asks hidapi for the error of calls that had no device, such as a failed open.
std::string error_of(hid_device* device) {
  const wchar_t* text = hid_error(device);
  return text != nullptr ? detail::utf8_of(text) : std::string("unknown error");
}

// The report descriptor: from hidapi where it offers it, else from the
// hidraw node's sysfs entry. Empty when neither is readable.
std::vector<std::uint8_t> report_descriptor([[maybe_unused]] hid_device* device, const std::string& path) {
#if defined(HID_API_VERSION) && HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0)
  std::vector<std::uint8_t> buffer(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
  const int n = hid_get_report_descriptor(device, buffer.data(), buffer.size());
  // A failure or an empty answer falls through to sysfs.
  if (n > 0) {
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
#endif
  const std::string prefix = "/dev/";
  // Only a path under /dev/ yields a node name to look up: "/dev/hidraw3" leads to
  // /sys/class/hidraw/hidraw3/device/report_descriptor.
  if (path.rfind(prefix, 0) != 0) return {};
  std::ifstream file("/sys/class/hidraw/" + path.substr(prefix.size()) + "/device/report_descriptor",
                     std::ios::binary);
  if (!file) return {};
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Owns an open hid_device from construction to destruction; copying is deleted because two owners
// would close it twice. open_system_device passes in a device already checked for null.
class HidapiBackend final : public detail::HidBackend {
 public:
  explicit HidapiBackend(hid_device* device) : device_(device) {}
  ~HidapiBackend() override { hid_close(device_); }
  HidapiBackend(const HidapiBackend&) = delete;
  HidapiBackend& operator=(const HidapiBackend&) = delete;

  // hid_write expects the report identifier as the first byte, so the caller must put it in
  // report, zero for a device without numbered reports.
  bool write_report(std::span<const std::uint8_t> report, std::string& error) override {
    if (hid_write(device_, report.data(), report.size()) < 0) {
      error = "write: " + error_of(device_);
      return false;
    }
    return true;
  }

  HidDevice::ReadResult read_report(std::span<std::uint8_t> out, int timeout_ms, std::string& error) override {
    using End = HidDevice::ReadResult::End;
    // hidraw hands over a report of a device without numbered reports
    // without its identifier byte, which is what the caller wants.
    const int n = hid_read_timeout(device_, out.data(), out.size(), timeout_ms < 0 ? -1 : timeout_ms);
    if (n < 0) {
      error = "read: " + error_of(device_);
      return {End::kError, 0};
    }
    // Zero is hidapi's sign that the time ran out, not an empty report.
    if (n == 0) return {End::kTimeout, 0};
    return {End::kReport, static_cast<std::size_t>(n)};
  }

 private:
  hid_device* device_;
};

}  // namespace

// Opens no device, so the report lengths, which open_system_device takes from the descriptor, are
// not filled in here.
std::vector<HidIdentity> list_hid_devices(std::uint16_t vendor, std::uint16_t product) {
  std::vector<HidIdentity> found;
  if (!hidapi_ready()) return found;
  // hidapi takes a zero vendor or product as a wildcard, so zero for both lists every HID device
  // it finds.
  hid_device_info* all = hid_enumerate(vendor, product);
  for (const hid_device_info* d = all; d != nullptr; d = d->next) {
    HidIdentity id;
    id.vendor = d->vendor_id;
    id.product = d->product_id;
    id.manufacturer = detail::utf8_of(d->manufacturer_string);
    id.product_name = detail::utf8_of(d->product_string);
    id.path = d->path != nullptr ? d->path : "";
    found.push_back(std::move(id));
  }
  hid_free_enumeration(all);
  return found;
}

namespace detail {

// Takes the first device hidapi lists for the pair, opens it by path and then fills in identity.
// Until the open has succeeded, identity is left as it was.
std::unique_ptr<HidBackend> open_system_device(std::uint16_t vendor, std::uint16_t product,
                                               HidIdentity& identity, std::string& error) {
  if (!hidapi_ready()) {
    error = "hidapi could not be initialised";
    return nullptr;
  }
  hid_device_info* all = hid_enumerate(vendor, product);
  if (all == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "no HID device %04X:%04X is present", vendor, product);
    error = text;
    return nullptr;
  }
  // Copied out because freeing the list frees its path strings too.
  const std::string path = all->path != nullptr ? all->path : "";
  hid_free_enumeration(all);

  hid_device* device = hid_open_path(path.c_str());
  if (device == nullptr) {
    error = path + ": " + error_of(nullptr);
    return nullptr;
  }
  identity = HidIdentity{};
  identity.vendor = vendor;
  identity.product = product;
  identity.path = path;
  wchar_t text[256] = {};
  // A string that cannot be read does not fail the open; the name is just left empty.
  if (hid_get_manufacturer_string(device, text, std::size(text)) == 0) identity.manufacturer = detail::utf8_of(text);
  text[0] = L'\0';
  if (hid_get_product_string(device, text, std::size(text)) == 0) identity.product_name = detail::utf8_of(text);
  report_lengths_from_descriptor(report_descriptor(device, path), identity);
  return std::make_unique<HidapiBackend>(device);
}

}  // namespace detail
}  // namespace orva::platform
