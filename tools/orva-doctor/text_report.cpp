/*
 * Turns the JSON report that examine builds into the plain text main prints when --json is not
 * given. It makes one pass in a fixed order, from user and ports through readers, services,
 * control and bridge to versions, and ends with warnings, problems and the verdict. Nothing is
 * checked here: each line comes from values already in the report, and two small helpers turn a
 * JSON value into words. The key names are therefore a contract with the checks that fill the
 * report.
 */
#include <sstream>

#include "tools/orva-doctor/doctor.h"

namespace orva::doctor {
namespace {

// Accepts a value of any type, so a null prints as "-" instead of throwing as get<bool>() would.
std::string yes_no(const nlohmann::json& value) {
  return value.is_boolean() ? (value.get<bool>() ? "yes" : "no") : "-";
}

// Strings come out without JSON quotes and other values as their JSON text: 3 gives 3, null gives
// the word null. An empty() test on the result is thus true for "" but not for null.
std::string text(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

// The report is const, so operator[] cannot add a missing key, and reading one is undefined
// behaviour. Parts that a platform or an option may leave out are tested with contains first; the
// others must be present.
std::string render_text(const nlohmann::json& r) {
  std::ostringstream out;
  out << "user: " << text(r["user"]["name"]) << " (uid " << text(r["user"]["uid"]) << ")\n";
  if (r.contains("port_map")) {
    for (const auto& f : r["port_map"]["files"]) {
      out << "port map file: " << text(f["path"]) << (f["exists"].get<bool>() ? "" : " (none)") << "\n";
    }
  }
  for (const auto& p : r["ports"]) {
    out << "port " << text(p["port"]) << ": " << text(p["device"]) << " (" << text(p["mapped_by"]) << ")\n";
    if (!p.contains("exists")) continue;
    out << "  exists: " << yes_no(p["exists"]);
    if (p.contains("error")) out << " (" << text(p["error"]) << ")";
    out << "\n";
    // A port that does not exist carries no open result, so the keys below must not be read for
    // it.
    if (!p["exists"].get<bool>()) continue;
    if (p.contains("resolved")) {
      out << "  resolves to: " << text(p["resolved"])
          << (p["character_device"].get<bool>() ? "" : " (not a device node)") << "\n";
      out << "  mode " << text(p["mode"]) << ", group " << text(p["group"]) << ", user in group: "
          << yes_no(p["user_in_group"]) << ", may open: " << yes_no(p["may_open"]) << "\n";
    }
    // open_error is read only after a failed open, but in_use is read either way and must be a
    // boolean.
    out << "  open: " << (p["opened"].get<bool>() ? "ok" : text(p["open_error"]))
        << (p["in_use"].get<bool>() ? " (another process holds it)" : "") << "\n";
    // Absent when the port was not asked, as with --no-query.
    if (p.contains("reader")) {
      const auto& reader = p["reader"];
      if (reader["answered"].get<bool>()) {
        out << "  reader: answers at " << text(reader["baud"]) << " baud: " << text(reader["device_info"]) << "\n";
      } else {
        out << "  reader: no answer" << (reader.contains("error") ? " (" + text(reader["error"]) + ")" : "") << "\n";
      }
    }
    if (p.contains("modemmanager_ignores")) {
      out << "  ModemManager told to ignore it: " << yes_no(p["modemmanager_ignores"]) << "\n";
    }
  }
  if (r.contains("services")) {
    const auto& s = r["services"];
    out << "ModemManager: installed " << yes_no(s["modemmanager"]["installed"]) << ", running "
        << yes_no(s["modemmanager"]["running"]) << "\n";
    out << "brltty: installed " << yes_no(s["brltty"]["installed"]) << ", running " << yes_no(s["brltty"]["running"])
        << "\n";
  }
  // The Windows check looks for these same two products, so a change to its list needs this text
  // changed too.
  if (r["hid"]["readers"].empty()) out << "HID readers (0471:0123, 0471:0124): none found\n";
  for (const auto& h : r["hid"]["readers"]) {
    out << "HID reader " << text(h["vendor"]) << ":" << text(h["product"]) << ": " << text(h["node"]);
    if (h.contains("mode")) {
      out << ", mode " << text(h["mode"]) << ", group " << text(h["group"]) << ", may open: " << yes_no(h["may_open"]);
    }
    out << "\n";
  }
  for (const auto& [name, o] : r["hid"]["overrides"].items()) {
    out << name << ": " << text(o["path"]) << " (exists: " << yes_no(o["exists"]) << ")\n";
  }
  if (r.contains("pcsc")) {
    out << "pcscd: running " << yes_no(r["pcsc"]["pcscd_running"]) << "\n";
    for (const auto& p : r["pcsc"]["readers"]) {
      // held_by_pcscd must be present even when nothing holds the device; null then drops the
      // suffix.
      out << "PC/SC reader \"" << text(p["name"]) << "\" (" << text(p["file"]) << "): " << text(p["device"])
          << (p["held_by_pcscd"].is_null() ? "" : ", held by pcscd (pid " + text(p["held_by_pcscd"]) + ")") << "\n";
    }
  }
  const auto& c = r["control"];
  for (const auto& g : c["registrations"]) {
    out << "control " << text(c["progid"]) << " (" << text(g["view"]) << "): ";
    // An unregistered view has no clsid, module or version, so this must come before they are
    // read.
    if (!g["registered"].get<bool>()) {
      out << "not registered\n";
      continue;
    }
    out << text(g["clsid"]) << " -> " << text(g["module"])
        << (g["module_exists"].get<bool>() ? "" : " (missing)")
        << (text(g["version"]).empty() ? "" : ", version " + text(g["version"])) << "\n";
  }
  const auto& b = r["bridge"];
  out << "bridge settings: " << (text(b["settings"]).empty() ? "none" : text(b["settings"])) << "\n";
  if (b.contains("listening")) {
    out << "bridge: 127.0.0.1:" << text(b["port"]) << ", listening: " << yes_no(b["listening"]);
    if (b.contains("control_created")) out << ", control created: " << yes_no(b["control_created"]);
    out << "\n";
  }
  if (b.contains("log") && !text(b["log"]).empty()) {
    out << "bridge log: " << text(b["log"]) << ", writable: " << yes_no(b["log_writable"]) << "\n";
  }
  const auto& d = r["photo_decoder"];
  out << "photo decoder: " << text(d["library"]) << ", found: " << yes_no(d["found"]) << "\n";
  const auto& l = r["control_log"];
  out << "control log: " << text(l["windows_path"]) << " -> " << text(l["path"]) << ", writable: "
      << yes_no(l["writable"]) << "\n";
  const auto& m = r["bridge_metrics"];
  if (m.contains("directory")) {
    // An empty directory means metrics are off, and the other metrics keys are then left unread.
    if (text(m["directory"]).empty()) {
      out << "bridge metrics: off\n";
    } else if (!m["directory_exists"].get<bool>()) {
      out << "bridge metrics: " << text(m["directory"]) << " does not exist (no exporter: nothing written)\n";
    } else {
      out << "bridge metrics: " << text(m["file"])
          << (m["exists"].get<bool>() ? ", written " + text(m["age_seconds"]) + " s ago" : ", not written yet")
          << "\n";
    }
  }
  out << "orva-doctor " << text(r["versions"]["orva-doctor"]) << "\n";
  for (const auto& [name, v] : r["versions"].items()) {
    // The program's own entry is a plain string, already printed above; the deliverables are
    // objects.
    if (!v.is_object()) continue;
    out << name << ": ";
    if (!v["found"].get<bool>()) {
      out << "not found\n";
    } else {
      out << text(v["file"]) << (text(v["version"]).empty() ? " (no version)" : " (version " + text(v["version"]) + ")")
          << "\n";
    }
  }
  for (const auto& w : r["warnings"]) out << "warning: " << text(w) << "\n";
  for (const auto& p : r["problems"]) out << "problem: " << text(p) << "\n";
  // The same flag sets the exit status in main, so text and status agree.
  out << (r["ok"].get<bool>() ? "everything needed is in order\n" : "not in order\n");
  return out.str();
}

}  // namespace orva::doctor
