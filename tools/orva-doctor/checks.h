#pragma once
// The parts of orva-doctor's examination. doctor.cpp runs the checks every
// system shares (the reader's answer on a port, the photo decoder, the
// control's log, the bridge); linux/ and win32/ hold the checks of what
// each system has of its own (how ports, HID readers, the control's
// registration and the deliverables' versions are found). The same finding
// has the same key on every system.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/host/file_probe.h"
#include "platform/serial_port.h"
#include "tools/orva-doctor/doctor.h"

namespace orva::doctor {

struct Context {
  Options options;
  platform::UserIdentity user;
  nlohmann::json problems = nlohmann::json::array();
  nlohmann::json warnings = nlohmann::json::array();
};

// The system's own sections of the report: "ports" and "hid" everywhere,
// on Linux also "services", "port_map" and "pcsc".
void check_system(Context& c, nlohmann::json& report);

// "control": the control's class as containers find it by its ProgID.
// {"progid": "...", "registrations": [{"view", "registered", "clsid",
// "module", "module_exists", "version", "threading_model"}...]}
nlohmann::json check_control_registration(Context& c);

// "versions": orva-doctor's own and each deliverable's {"path", "found",
// "file", "version"} where this installation keeps them.
nlohmann::json check_versions(Context& c);

// Asks the reader's device information on a port that opened, through the
// reader library as any program would (Open_Com, Get_DevInfo, Close_Com),
// at 9600 baud and then at 115200: {"answered", "baud", "device_info",
// "device_info_hex"}, or {"answered": false} (with "error" when the
// library could not open the port).
nlohmann::json ask_reader(int port);

// Records the library's own open of a port in its entry: "opened",
// "in_use" (another process holds it) and the system's reason in
// "open_error". Returns opened.
bool note_open(const platform::SerialPort& port, bool opened, nlohmann::json& out);

}  // namespace orva::doctor
