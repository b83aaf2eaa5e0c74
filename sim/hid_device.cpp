#include "sim/hid_device.h"

#include <algorithm>
#include <cstdio>

namespace orva::sim {

HidDevice::HidDevice(Simulator& sim, HidDeviceSetup setup) : sim_(sim), setup_(std::move(setup)) {}

HidDevice::~HidDevice() { stop(); }

bool HidDevice::start(const std::string& socket_path, std::string* error) {
  if (running_) return true;
  if (!server_.open(socket_path, error)) return false;
  running_ = true;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void HidDevice::stop() {
  if (!running_) return;
  server_.interrupt();
  thread_.join();
  running_ = false;
  sim_.detach(*this);
  server_.close();
}

platform::HidIdentity HidDevice::identity(std::uint16_t product) const {
  platform::HidIdentity id;
  id.vendor = setup_.vendor;
  id.product = product;
  id.manufacturer = setup_.manufacturer;
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, " %04X", product);
  id.product_name = setup_.product_name + suffix;
  id.input_report_length = setup_.input_report_length;
  id.output_report_length = setup_.output_report_length;
  return id;
}

void HidDevice::serve() {
  using Kind = platform::HidSocketServer::Event::Kind;
  std::vector<std::uint8_t> report(4096);
  for (;;) {
    const auto event = server_.receive(report, -1);
    switch (event.kind) {
      case Kind::kInterrupted:
      case Kind::kError:
        return;
      case Kind::kTimeout:
        break;
      case Kind::kOpen: {
        {
          std::lock_guard lock(log_mu_);
          opens_.push_back(static_cast<std::uint32_t>(event.vendor) << 16 | event.product);
        }
        const bool served = event.vendor == setup_.vendor &&
                            std::find(setup_.products.begin(), setup_.products.end(), event.product) !=
                                setup_.products.end();
        std::lock_guard lock(log_mu_);
        if (served) {
          server_.announce(identity(event.product));
        } else {
          server_.refuse();
        }
        break;
      }
      case Kind::kReport: {
        const std::span<const std::uint8_t> whole(report.data(), event.length);
        {
          std::lock_guard lock(log_mu_);
          output_log_.emplace_back(whole.begin(), whole.end());
        }
        // The data after the identifier, padding included: the modules
        // ignore bytes that start no command, as a reader does.
        if (whole.size() > 1) sim_.feed(whole.subspan(1), *this);
        break;
      }
    }
  }
}

void HidDevice::send_reports(std::span<const std::uint8_t> data) {
  const std::size_t per_report = setup_.input_report_length - 1;
  std::lock_guard lock(log_mu_);
  for (std::size_t at = 0; at < data.size(); at += per_report) {
    std::vector<std::uint8_t> report(setup_.input_report_length, 0x00);
    const std::size_t n = std::min(per_report, data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, report.begin() + 1);
    server_.send_report(report);
    input_log_.push_back(std::move(report));
  }
}

void HidDevice::queue(std::span<const std::uint8_t> bytes) { queued_.insert(queued_.end(), bytes.begin(), bytes.end()); }

void HidDevice::flush() {
  if (queued_.empty()) return;
  send_reports(queued_);
  queued_.clear();
}

void HidDevice::send_later(int delay_ms, std::vector<std::uint8_t> data) {
  // Called from a test's thread while the simulator thread runs its timed
  // events: the timeline is the simulator's and changes under its lock only.
  sim_.with_lock([&](auto&, auto&) {
    sim_.after(delay_ms, [this, data = std::move(data)](Simulator&) { send_reports(data); });
  });
}

std::vector<std::vector<std::uint8_t>> HidDevice::output_reports() const {
  std::lock_guard lock(log_mu_);
  return output_log_;
}

std::vector<std::vector<std::uint8_t>> HidDevice::input_reports() const {
  std::lock_guard lock(log_mu_);
  return input_log_;
}

std::vector<std::uint32_t> HidDevice::open_requests() const {
  std::lock_guard lock(log_mu_);
  return opens_;
}

void HidDevice::clear_log() {
  std::lock_guard lock(log_mu_);
  output_log_.clear();
  input_log_.clear();
  opens_.clear();
}

}  // namespace orva::sim
