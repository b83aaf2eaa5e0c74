// The HID part of the demo: the HID reader model's USB devices present on
// this machine, then WQKT_API calls over the simulated HID device. The
// library is loaded at run time, as a host application loads it, since its
// names are the same as ORVA_ReaderKit's.
#include "tools/orva-demo/hid_demo.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/hex.h"
#include "platform/dynamic_library.h"
#include "platform/hid.h"
#include "platform/module_file.h"
#include "platform/host/environment.h"
#include "platform/host/library_dir.h"
#include "sim/hid_device.h"
#include "sim/stripe_module.h"

namespace {

using SelModule = int32_t (*)(int32_t, int32_t);
using GetVersion = int32_t (*)(int32_t, int32_t, unsigned char*);
using PowerOn = int32_t (*)(int32_t, int32_t, int32_t, unsigned char*);
using PowerOff = int32_t (*)(int32_t, int32_t);
using Exchange = int32_t (*)(int32_t, int32_t, const unsigned char*, int32_t, unsigned char*, int32_t*);
using ReadTrack = int32_t (*)(int32_t, int32_t, unsigned char*, int32_t);
using Disable = int32_t (*)();

std::string spaced(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ' ';
    text += orva::hex::to_hex(std::span(&bytes[i], 1));
  }
  return text;
}

// A report without its trailing zero padding, for printing.
std::string report_text(std::vector<std::uint8_t> report) {
  std::size_t end = report.size();
  while (end > 1 && report[end - 1] == 0) --end;
  const std::size_t padding = report.size() - end;
  report.resize(end);
  return spaced(report) + (padding ? " + " + std::to_string(padding) + " zero bytes" : "");
}

std::string library_path() {
  static const char kHere = 0;
  const std::string self = orva::platform::module_file_path(&kHere);
  if (!self.empty()) {
    const auto found = orva::platform::find_library_beside(self, "libWQKT_API.so.1");
    if (!found.empty()) return found.string();
  }
  return "libWQKT_API.so.1";
}

void show_reports(orva::sim::HidDevice* hid) {
  if (hid == nullptr) return;
  for (const auto& r : hid->output_reports()) std::printf("    host -> device: %s\n", report_text(r).c_str());
  for (const auto& r : hid->input_reports()) std::printf("    device -> host: %s\n", report_text(r).c_str());
  hid->clear_log();
}

void forget_reports(orva::sim::HidDevice* hid) {
  if (hid != nullptr) hid->clear_log();
}

void run_calls(orva::sim::HidDevice* hid);

}  // namespace

void run_hid_demo(orva::sim::Simulator* sim) {
  std::printf("\n== HID readers (vendor 0471) on this machine ==\n");
  const auto found = orva::platform::list_hid_devices(0x0471, 0);
  if (found.empty()) std::printf("none\n");
  for (const auto& d : found) {
    std::printf("%04X:%04X %s %s (%s)\n", d.vendor, d.product, d.manufacturer.c_str(), d.product_name.c_str(),
                d.path.c_str());
  }
  if (sim == nullptr) {
    std::printf("\n== WQKT_API over HID ==\n");
    run_calls(nullptr);
    return;
  }

  orva::sim::StripeSetup stripe;
  stripe.card = {"", "6222020000000000=49121010000012345", "996222020000000000=1561560500050000001012345=000000"};
  orva::sim::StripeModule::install(*sim, stripe);
  orva::sim::HidDevice hid(*sim);
  const std::string socket =
      (std::filesystem::temp_directory_path() / ("orva-demo-hid-" + std::to_string(::getpid()) + ".sock")).string();
  std::string error;
  if (!hid.start(socket, &error)) {
    std::printf("cannot serve the simulated HID device: %s\n", error.c_str());
    return;
  }
  orva::platform::set_environment("ORVA_HID_0471_0123", socket);
  orva::platform::set_environment("ORVA_HID_0471_0124", socket);
  std::printf("\n== WQKT_API over the simulated HID device (ORVA_HID_0471_0123/0124=%s) ==\n", socket.c_str());
  run_calls(&hid);
  hid.stop();
}

namespace {

void run_calls(orva::sim::HidDevice* hid) {
  orva::platform::DynamicLibrary wqkt;
  if (!wqkt.open(library_path())) {
    std::printf("cannot load libWQKT_API.so\n");
    return;
  }
  auto sel_module = reinterpret_cast<SelModule>(wqkt.symbol("Sel_Module"));
  auto get_version = reinterpret_cast<GetVersion>(wqkt.symbol("Get_Version"));
  auto power_on = reinterpret_cast<PowerOn>(wqkt.symbol("ContactCard_PowerOn"));
  auto power_off = reinterpret_cast<PowerOff>(wqkt.symbol("ContactCard_PowerOff"));
  auto exchange = reinterpret_cast<Exchange>(wqkt.symbol("ICC_Exchange"));
  auto read_track = reinterpret_cast<ReadTrack>(wqkt.symbol("Mag_ReadSingleTrk"));
  auto disable = reinterpret_cast<Disable>(wqkt.symbol("Disable_Module"));
  if (!sel_module || !get_version || !power_on || !power_off || !exchange || !read_track || !disable) {
    std::printf("libWQKT_API.so lacks an export\n");
    return;
  }

  std::printf("%-46s result %d\n", "Sel_Module(1, 2) [IC module: 0471:0124]", sel_module(1, 2));
  unsigned char text[256] = {};
  std::printf("%-46s result %d\n", "Get_Version(1, 0, out)", get_version(1, 0, text));
  std::printf("    product: %s\n", reinterpret_cast<const char*>(text));
  unsigned char atr[506] = {};
  const int n = power_on(1, 0, 2, atr);
  std::printf("%-46s result %d\n", "ContactCard_PowerOn(1, 0, 2, out)", n);
  show_reports(hid);
  const std::vector<std::uint8_t> select_pse = {0x00, 0xA4, 0x04, 0x00, 0x0E, '1', 'P', 'A', 'Y', '.',
                                                'S',  'Y',  'S',  '.',  'D',  'D', 'F', '0', '1'};
  unsigned char response[506] = {};
  std::int32_t length = 0;
  const int r = exchange(1, 0, select_pse.data(), static_cast<std::int32_t>(select_pse.size()), response, &length);
  std::printf("%-46s result %d\n", "ICC_Exchange(1, 0, SELECT 1PAY.SYS.DDF01)", r);
  if (r > 0) std::printf("    APDU %s\n      -> %s\n", spaced(select_pse).c_str(), spaced({response, response + length}).c_str());
  forget_reports(hid);
  std::printf("%-46s result %d\n", "ContactCard_PowerOff(1, 0)", power_off(1, 0));
  forget_reports(hid);

  std::printf("%-46s result %d\n", "Sel_Module(1, 0) [stripe module: 0471:0123]", sel_module(1, 0));
  unsigned char track[256] = {};
  const int t = read_track(1, 2, track, 5);
  std::printf("%-46s result %d\n", "Mag_ReadSingleTrk(1, 2, out, 5)", t);
  show_reports(hid);
  std::printf("%-46s result %d\n", "Disable_Module()", disable());
}

}  // namespace
