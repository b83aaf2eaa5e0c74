#pragma once
// The reader model that offers its modules as USB HID devices, simulated on a
// Unix datagram socket (docs/hid-socket-protocol.md): one datagram per
// report, the device's identity announced in answer to a client's open
// request. Behind it are the simulator's modules, the same that serve the
// PTY: the data of each output report goes to them as bytes from the host,
// and what they answer in one pass goes back cut into input reports of 64
// data bytes, zero-padded.
//
//   sim::HidDevice hid(simulator);
//   hid.start("/run/user/1000/orva-hid.sock");
//   // ORVA_HID_0471_0124=/run/user/1000/orva-hid.sock reaches it
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid.h"
#include "platform/host/hid_socket_server.h"
#include "sim/simulator.h"

namespace orva::sim {

inline constexpr std::uint16_t kHidVendor = 0x0471;
inline constexpr std::uint16_t kHidStripeProduct = 0x0123;  // module 0
inline constexpr std::uint16_t kHidIcProduct = 0x0124;      // module 2

struct HidDeviceSetup {
  std::uint16_t vendor = kHidVendor;
  // The products served; an open request for another is refused.
  std::vector<std::uint16_t> products{kHidStripeProduct, kHidIcProduct};
  std::string manufacturer = "ORVA Simulated Devices";
  // The product string of each product: this text, a space and the product
  // identifier in hex (for example "ORVA T10 HID Reader 0124").
  std::string product_name = "ORVA T10 HID Reader";
  std::size_t input_report_length = platform::kDefaultHidReportLength;
  std::size_t output_report_length = platform::kDefaultHidReportLength;
};

class HidDevice : public HostLink {
 public:
  explicit HidDevice(Simulator& sim, HidDeviceSetup setup = {});
  ~HidDevice() override;
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;

  // Binds the socket at path and serves it on a thread of its own.
  bool start(const std::string& socket_path, std::string* error = nullptr);
  // Stops serving and removes the socket. Idempotent.
  void stop();

  // Thread-safe inspection: every output report received (identifier
  // first, whole) and every input report sent, in order.
  std::vector<std::vector<std::uint8_t>> output_reports() const;
  std::vector<std::vector<std::uint8_t>> input_reports() const;
  // Open requests received, as vendor << 16 | product.
  std::vector<std::uint32_t> open_requests() const;
  void clear_log();

  // Sends data (cut into input reports) delay_ms from now, outside any
  // answer of the modules: for answers the modules cannot give. From any
  // thread but the simulator's own.
  void send_later(int delay_ms, std::vector<std::uint8_t> data);

  // HostLink (simulator's lock held).
  void queue(std::span<const std::uint8_t> bytes) override;
  void flush() override;

 private:
  void serve();
  void send_reports(std::span<const std::uint8_t> data);
  platform::HidIdentity identity(std::uint16_t product) const;

  Simulator& sim_;
  HidDeviceSetup setup_;
  platform::HidSocketServer server_;
  std::thread thread_;
  bool running_ = false;
  std::vector<std::uint8_t> queued_;  // under the simulator's lock
  mutable std::mutex log_mu_;         // guards the logs and sending
  std::vector<std::vector<std::uint8_t>> output_log_;
  std::vector<std::vector<std::uint8_t>> input_log_;
  std::vector<std::uint32_t> opens_;
};

}  // namespace orva::sim
