// orva-doctor end to end: a port on a PTY (the simulated reader, a port
// where nothing answers, one held by another opener), the control's
// registration, the bridge, and a scratch device tree (--root) with a USB adapter that is not
// a tty, ModemManager running, brltty installed and a HID reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/host/pty.h"
#include "platform/serial_port.h"
#include "sim/simulator.h"
#include "tests/tools/bridge_client.h"
#include "tests/tools/program_run.h"

namespace orva::doctor {
namespace {

namespace fs = std::filesystem;

using test::ProgramRun;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

fs::path test_dir() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = fs::path(::testing::TempDir()) / (std::string("orva_doctor_") + test->name());
  fs::remove_all(dir);
  fs::create_directories(dir / "drive_c");
  return dir;
}

// Runs orva-doctor with environment assignments and arguments (shell text);
// the control's log goes to the test's own folder.
ProgramRun run(const fs::path& dir, const std::string& environment, const std::string& arguments) {
  // The port map files of a scratch home and a scratch system file, never
  // the machine's.
  return test::run_shell(dir, "env -u ORVA_COM1 -u ORVA_COM2 -u ORVA_COM3 ORVA_DRIVE_C='" +
                                  (dir / "drive_c").string() + "' HOME='" + (dir / "home").string() +
                                  "' XDG_CONFIG_HOME= ORVA_SYSTEM_PORTS_CONF='" + (dir / "etc/ports.conf").string() +
                                  "' " + environment + " '" ORVA_DOCTOR_PATH "' " + arguments);
}

nlohmann::json parse(const ProgramRun& r) {
  auto report = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << r.out << r.err;
  return report;
}

// The reader's device-information query, as the simulator receives it.
const std::string kQuery = "TTORVATT";

TEST(OrvaDoctor, ReaderOnItsPortAnswersAndTheSetupIsInOrder) {
  const fs::path dir = test_dir();
  sim::Simulator reader;
  ASSERT_TRUE(reader.start());
  const std::string env = "ORVA_COM1='" + reader.slave_path() + "'";

  ProgramRun r = run(dir, env, "--json");
  const auto report = parse(r);
  ASSERT_EQ(report["ports"].size(), 1u) << r.out;
  const auto& port = report["ports"][0];
  EXPECT_EQ(port["port"], 1);
  EXPECT_EQ(port["device"], reader.slave_path());
  EXPECT_EQ(port["mapped_by"], "ORVA_COM1");
  EXPECT_EQ(port["exists"], true);
  EXPECT_EQ(port["character_device"], true);
  EXPECT_EQ(port["opened"], true);
  EXPECT_EQ(port["in_use"], false);
  EXPECT_EQ(port["reader"]["answered"], true);
  EXPECT_EQ(port["reader"]["baud"], 9600);
  EXPECT_EQ(port["reader"]["device_info"], "ORVA T10 READER SIM V1.00 SN00000001");
  EXPECT_EQ(port["reader"]["device_info_hex"],
            "4F52564120543130205245414445522053494D2056312E303020534E303030303030303100");
  // Asked once: the 8 bytes of the query and nothing else.
  const auto sent = reader.recorder().to_reader();
  EXPECT_EQ(std::string(sent.begin(), sent.end()), kQuery);
  EXPECT_EQ(report["control_log"]["path"], (dir / "drive_c" / "tvpboc.log").string());
  EXPECT_EQ(report["control_log"]["writable"], true);
  EXPECT_EQ(report["problems"], nlohmann::json::array()) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;

  r = run(dir, env, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("port 1: " + reader.slave_path() + " (ORVA_COM1)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  open: ok\n  reader: answers at 9600 baud: ORVA T10 READER SIM V1.00 SN00000001\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("everything needed is in order\n"), std::string::npos) << r.out;
}

// A port that opens but where nothing answers: asked at both rates, and the
// reader is reported missing; --no-query sends nothing and claims nothing.
TEST(OrvaDoctor, PortWhereNothingAnswersAsTheReader) {
  const fs::path dir = test_dir();
  platform::PtyPair pty;
  ASSERT_TRUE(pty.open());
  const std::string env = "ORVA_COM1='" + pty.slave_path() + "'";
  const auto drain = [&pty] {
    std::string bytes;
    std::uint8_t buffer[64];
    for (std::size_t n; (n = pty.read(buffer)) > 0;) bytes.append(buffer, buffer + n);
    return bytes;
  };

  ProgramRun r = run(dir, env, "--json");
  auto report = parse(r);
  ASSERT_EQ(report["ports"].size(), 1u) << r.out;
  EXPECT_EQ(report["ports"][0]["opened"], true);
  EXPECT_EQ(report["ports"][0]["reader"], (nlohmann::json{{"answered", false}}));
  EXPECT_EQ(drain(), kQuery + kQuery);
  EXPECT_EQ(report["problems"], nlohmann::json::array({"no port answers as the reader (asked: port 1): is it "
                                                       "connected, switched on, and on one of these ports?"}));
  EXPECT_EQ(r.status, 1);
  r = run(dir, env, "");
  EXPECT_NE(r.out.find("  open: ok\n  reader: no answer\n"), std::string::npos) << r.out;
  drain();

  r = run(dir, env, "--json --no-query");
  report = parse(r);
  EXPECT_EQ(report["ports"][0]["opened"], true);
  EXPECT_FALSE(report["ports"][0].contains("reader")) << r.out;
  EXPECT_EQ(drain(), "");
  EXPECT_EQ(report["problems"], nlohmann::json::array()) << r.out;
  EXPECT_EQ(r.status, 0);
}

// The control's class as containers find it: registered (the test
// program's registry), then in an empty registry.
TEST(OrvaDoctor, ControlRegistrationFromTheRegistry) {
  const fs::path dir = test_dir();
  ProgramRun r = run(dir, "", "--json --no-query");
  auto control = parse(r)["control"];
  EXPECT_EQ(control["progid"], "JQWKRDSORVA.JQWKRDSORVACtrl.1");
  ASSERT_EQ(control["registrations"].size(), 1u) << r.out;
  auto g = control["registrations"][0];
  EXPECT_EQ(g["view"], std::getenv("ORVA_REGISTRY_DIR"));
  EXPECT_EQ(g["registered"], true);
  EXPECT_EQ(g["clsid"], "{0932F99A-652E-41A2-938F-70323AFB21DB}");
  EXPECT_EQ(fs::path(g["module"].get<std::string>()).filename(), "libQXB_KRDS_ORVA.so.1");
  EXPECT_EQ(g["module_exists"], true);
  EXPECT_EQ(g["threading_model"], "Apartment");
  EXPECT_EQ(g["version"], "1.0.0");
  r = run(dir, "", "");
  EXPECT_NE(r.out.find("control JQWKRDSORVA.JQWKRDSORVACtrl.1 (" + std::string(std::getenv("ORVA_REGISTRY_DIR")) +
                       "): {0932F99A-652E-41A2-938F-70323AFB21DB} -> "),
            std::string::npos) << r.out;

  fs::create_directories(dir / "empty-registry");
  r = run(dir, "ORVA_REGISTRY_DIR='" + (dir / "empty-registry").string() + "'", "--json --no-query");
  const auto report = parse(r);
  g = report["control"]["registrations"][0];
  EXPECT_EQ(g["registered"], false);
  EXPECT_EQ(report["problems"],
            nlohmann::json::array({"control: JQWKRDSORVA.JQWKRDSORVACtrl.1 not registered (searched " +
                                   (dir / "empty-registry").string() + "): orva-ctl register registers the control"}));
  EXPECT_EQ(r.status, 1);
}

// The bridge its settings describe: running (asked as a listed page would
// ask), running while no page is allowed (its refusal still tells), and
// not running.
TEST(OrvaDoctor, BridgeListeningOnThePortOfItsSettings) {
  const fs::path dir = test_dir();
  const std::string origin = "https://teller.example.bank";
  test::BridgeProcess bridge(dir, {"--allow-origin", origin});
  ASSERT_NE(bridge.port(), 0) << bridge.first_line();
  const fs::path settings = dir / "home/.config/orva/bridge.conf";
  write(settings, "port = " + std::to_string(bridge.port()) + "\nallow-origin = " + origin + "\n");

  ProgramRun r = run(dir, "", "--json --no-query");
  auto report = parse(r);
  auto b = report["bridge"];
  EXPECT_EQ(b["settings"], settings.string());
  EXPECT_EQ(b["port"], bridge.port());
  EXPECT_EQ(b["origins"], nlohmann::json::array({origin}));
  EXPECT_EQ(b["listening"], true) << r.out;
  EXPECT_EQ(b["status"], 200);
  EXPECT_EQ(b["control_created"], true);
  EXPECT_EQ(b["log"], "");
  EXPECT_EQ(report["warnings"].dump().find("bridge"), std::string::npos) << r.out;
  r = run(dir, "", "--no-query");
  EXPECT_NE(r.out.find("bridge: 127.0.0.1:" + std::to_string(bridge.port()) +
                       ", listening: yes, control created: yes\n"),
            std::string::npos) << r.out;

  write(settings, "port = " + std::to_string(bridge.port()) + "\n");
  report = parse(run(dir, "", "--json --no-query"));
  EXPECT_EQ(report["bridge"]["listening"], true) << report.dump();
  EXPECT_EQ(report["bridge"]["status"], 403);
  EXPECT_NE(report["warnings"].dump().find("bridge: no page origin is allowed in " + settings.string()),
            std::string::npos) << report.dump();

  const std::uint16_t port = bridge.port();
  bridge.stop();
  write(settings, "port = " + std::to_string(port) + "\nallow-origin = " + origin + "\n");
  report = parse(run(dir, "", "--json --no-query"));
  EXPECT_EQ(report["bridge"]["listening"], false);
  EXPECT_NE(report["warnings"].dump().find("bridge: nothing answers as the bridge on 127.0.0.1:" +
                                           std::to_string(port) + " ("),
            std::string::npos) << report.dump();
}

// Ports mapped in the files are checked without naming them, each with the
// file and line its mapping came from; an unreadable line is a warning with
// its file and line.
TEST(OrvaDoctor, PortMapFilesShowWhereEachMappingCameFrom) {
  const fs::path dir = test_dir();
  platform::PtyPair pty;
  ASSERT_TRUE(pty.open());
  const std::string user_file = (dir / "home/.config/orva/ports.conf").string();
  const std::string system_file = (dir / "etc/ports.conf").string();
  write(user_file, "# this teller's reader\nCOM2 = " + pty.slave_path() + "\nCOM3 /dev/ttyUSB9\n");
  write(system_file, "COM2 = /dev/serial/by-id/not-this-one\nCOM4 = /dev/serial/by-id/usb-missing\n");

  ProgramRun r = run(dir, "", "--json --no-query");
  const auto report = parse(r);
  ASSERT_EQ(report["ports"].size(), 2u) << r.out;
  EXPECT_EQ(report["ports"][0]["port"], 2);
  EXPECT_EQ(report["ports"][0]["device"], pty.slave_path());
  EXPECT_EQ(report["ports"][0]["mapped_by"], user_file + ":2");
  EXPECT_EQ(report["ports"][0]["opened"], true);
  EXPECT_EQ(report["ports"][1]["port"], 4);
  EXPECT_EQ(report["ports"][1]["mapped_by"], system_file + ":2");
  EXPECT_EQ(report["port_map"]["unreadable_lines"],
            nlohmann::json::array({user_file + ":3: expected COM<N> = /dev/...: COM3 /dev/ttyUSB9"}));
  EXPECT_NE(report["warnings"].dump().find("port map: line skipped: " + user_file + ":3"), std::string::npos)
      << r.out;
  EXPECT_NE(report["problems"].dump().find("port 4: /dev/serial/by-id/usb-missing does not exist"),
            std::string::npos) << r.out;

  r = run(dir, "", "--no-query");
  EXPECT_NE(r.out.find("port map file: " + user_file + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("port 2: " + pty.slave_path() + " (" + user_file + ":2)\n"), std::string::npos) << r.out;
}

// Where the bridge's settings put its metrics file, and whether it is there.
TEST(OrvaDoctor, BridgeMetricsFileFromTheBridgesSettings) {
  const fs::path dir = test_dir();
  const fs::path textfiles = dir / "textfile";
  write(dir / "home/.config/orva/bridge.conf", "metrics-dir = " + textfiles.string() + "\n");
  ProgramRun r = run(dir, "", "--json");
  auto m = parse(r)["bridge_metrics"];
  EXPECT_EQ(m["settings"], (dir / "home/.config/orva/bridge.conf").string());
  EXPECT_EQ(m["directory"], textfiles.string());
  EXPECT_EQ(m["directory_exists"], false);
  EXPECT_EQ(m["exists"], false);

  write(textfiles / "orva_bridge.prom", "orva_bridge_pages_connected 0\n");
  r = run(dir, "", "--json");
  m = parse(r)["bridge_metrics"];
  EXPECT_EQ(m["directory_exists"], true);
  EXPECT_EQ(m["exists"], true);
  EXPECT_LE(m["age_seconds"].get<int>(), 5);
  r = run(dir, "", "");
  EXPECT_NE(r.out.find("bridge metrics: " + (textfiles / "orva_bridge.prom").string() + ", written "),
            std::string::npos) << r.out;

  // Written long ago: the bridge stopped writing.
  fs::last_write_time(textfiles / "orva_bridge.prom", fs::file_time_type::clock::now() - std::chrono::hours(1));
  r = run(dir, "", "--json");
  EXPECT_NE(parse(r)["warnings"].dump().find("is 3600 s old: the bridge is not running"), std::string::npos) << r.out;
}

TEST(OrvaDoctor, PortHeldByAnotherOpenerIsInUse) {
  const fs::path dir = test_dir();
  platform::PtyPair pty;
  ASSERT_TRUE(pty.open());
  platform::SerialPort holder;
  ASSERT_TRUE(holder.open_path(pty.slave_path(), platform::LineSettings{}));

  // The port named on the command line; its device still comes from ORVA_COM2.
  const ProgramRun r = run(dir, "ORVA_COM2='" + pty.slave_path() + "'", "--json 2");
  const auto report = parse(r);
  ASSERT_EQ(report["ports"].size(), 1u);
  EXPECT_EQ(report["ports"][0]["opened"], false);
  EXPECT_EQ(report["ports"][0]["in_use"], true);
  EXPECT_EQ(report["ports"][0]["open_error"], pty.slave_path() + ": already in use");
  EXPECT_EQ(report["problems"], nlohmann::json::array({"port 2: open failed: " + pty.slave_path() +
                                                       ": already in use"}));
  EXPECT_EQ(r.status, 1);
}

// A machine in a folder: a USB adapter's node that is a plain file (so no
// tty), udev's record of it, ModemManager running, brltty installed, one HID
// reader of each kind of node (present, missing) and an unrelated HID device.
fs::path scratch_tree(const fs::path& dir, bool mm_ignores) {
  const fs::path root = dir / "root";
  write(root / "etc/group", "root:x:0:\ndialout:x:20:teller\nplugdev:x:46:teller\n");
  write(root / "dev/ttyUSB0", "");
  fs::permissions(root / "dev/ttyUSB0", fs::perms::owner_read | fs::perms::owner_write);
  write(root / "sys/class/tty/ttyUSB0/dev", "188:0\n");
  write(root / "run/udev/data/c188:0", std::string("E:ID_VENDOR_ID=0403\n") +
                                           (mm_ignores ? "E:ID_MM_DEVICE_IGNORE=1\n" : ""));
  write(root / "proc/412/comm", "ModemManager\n");
  write(root / "proc/413/comm", "bash\n");
  write(root / "usr/bin/brltty", "");
  write(root / "sys/class/hidraw/hidraw0/device/uevent", "DRIVER=hid-generic\nHID_ID=0003:00000471:00000124\n");
  write(root / "dev/hidraw0", "");
  write(root / "sys/class/hidraw/hidraw1/device/uevent", "HID_ID=0003:0000046D:0000C077\n");
  write(root / "sys/class/hidraw/hidraw2/device/uevent", "HID_ID=0003:00000471:00000123\n");
  return root;
}

TEST(OrvaDoctor, ScratchTreeReportsEveryFinding) {
  const fs::path dir = test_dir();
  const fs::path root = scratch_tree(dir, false);
  const ProgramRun r = run(dir, "ORVA_COM3=/dev/ttyUSB0", "--json --root '" + root.string() + "' 3 2");
  const auto report = parse(r);
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(report["ports"].size(), 2u) << r.out;

  const auto& usb = report["ports"][0];
  EXPECT_EQ(usb["port"], 3);
  EXPECT_EQ(usb["device"], "/dev/ttyUSB0");
  EXPECT_EQ(usb["resolved"], "/dev/ttyUSB0");
  EXPECT_EQ(usb["exists"], true);
  EXPECT_EQ(usb["character_device"], false);
  EXPECT_EQ(usb["mode"], "0600");
  EXPECT_EQ(usb["opened"], false);
  EXPECT_EQ(usb["in_use"], false);
  EXPECT_NE(usb["open_error"].get<std::string>().find("ttyUSB0: not a serial device ("), std::string::npos);
  EXPECT_EQ(usb["modemmanager_ignores"], false);

  const auto& missing = report["ports"][1];
  EXPECT_EQ(missing["device"], "/dev/ttyS1");
  EXPECT_EQ(missing["mapped_by"], "default (/dev/ttyS<N-1>)");
  EXPECT_EQ(missing["exists"], false);
  EXPECT_EQ(missing["error"], "No such file or directory");

  EXPECT_EQ(report["services"]["modemmanager"], (nlohmann::json{{"installed", false}, {"running", true}}));
  EXPECT_EQ(report["services"]["brltty"], (nlohmann::json{{"installed", true}, {"running", false}}));

  ASSERT_EQ(report["hid"]["readers"].size(), 2u) << r.out;
  EXPECT_EQ(report["hid"]["readers"][0]["product"], "0124");
  EXPECT_EQ(report["hid"]["readers"][0]["node"], "/dev/hidraw0");
  EXPECT_EQ(report["hid"]["readers"][0]["exists"], true);
  EXPECT_EQ(report["hid"]["readers"][1]["product"], "0123");
  EXPECT_EQ(report["hid"]["readers"][1]["exists"], false);

  const auto problems = report["problems"].dump();
  EXPECT_NE(problems.find("port 3: /dev/ttyUSB0 is not a device node"), std::string::npos) << problems;
  EXPECT_NE(problems.find("port 3: ModemManager runs and may probe /dev/ttyUSB0"), std::string::npos) << problems;
  EXPECT_NE(problems.find("port 2: /dev/ttyS1 does not exist (No such file or directory); map COM2 in ports.conf or set ORVA_COM2"),
            std::string::npos) << problems;
  EXPECT_NE(problems.find("HID reader 0471:0123: /dev/hidraw2 does not exist"), std::string::npos) << problems;
  EXPECT_NE(report["warnings"].dump().find("port 3: brltty is installed"), std::string::npos) << r.out;
}

TEST(OrvaDoctor, UdevRecordThatTellsModemManagerToIgnoreTheAdapterClearsThatProblem) {
  const fs::path dir = test_dir();
  const fs::path root = scratch_tree(dir, true);
  const ProgramRun r = run(dir, "ORVA_COM3=/dev/ttyUSB0", "--json --root '" + root.string() + "'");
  const auto report = parse(r);
  ASSERT_EQ(report["ports"].size(), 1u);
  EXPECT_EQ(report["ports"][0]["modemmanager_ignores"], true);
  EXPECT_EQ(report["problems"].dump().find("ModemManager runs"), std::string::npos) << r.out;
  // Only the node's own faults are left (a plain file; this user may open it).
  EXPECT_EQ(report["problems"][0], "port 3: /dev/ttyUSB0 is not a device node") << r.out;
}

// pcscd's reader files name the driver's serial readers; a pcscd that holds
// one that is also a port of the control is a problem, otherwise a warning.
TEST(OrvaDoctor, PortHeldByPcscdForThePcscDriver) {
  const fs::path dir = test_dir();
  const fs::path root = scratch_tree(dir, true);
  write(root / "dev/ttyUSB1", "");
  write(root / "etc/reader.conf.d/orva",
        "# the counter terminal\nFRIENDLYNAME \"ORVA Reader\"\nDEVICENAME /dev/ttyUSB0:115200\n"
        "LIBPATH /usr/lib/pcsc/drivers/ifd-orva.bundle/Contents/Linux/libifd-orva.so\n"
        "FRIENDLYNAME \"ORVA Second\"\nDEVICENAME /dev/ttyUSB1\n"
        "LIBPATH /usr/lib/pcsc/drivers/ifd-orva.bundle/Contents/Linux/libifd-orva.so\n");
  write(root / "etc/reader.conf.d/other", "FRIENDLYNAME \"Other\"\nDEVICENAME /dev/ttyS0\nLIBPATH /usr/lib/libother.so\n");
  write(root / "proc/500/comm", "pcscd\n");
  fs::create_directories(root / "proc/500/fd");
  fs::create_symlink("/dev/ttyUSB0", root / "proc/500/fd/7");
  fs::create_symlink("/dev/ttyUSB1", root / "proc/500/fd/8");

  const ProgramRun r = run(dir, "ORVA_COM3=/dev/ttyUSB0", "--json --root '" + root.string() + "'");
  const auto report = parse(r);
  EXPECT_EQ(report["pcsc"]["pcscd_running"], true);
  ASSERT_EQ(report["pcsc"]["readers"].size(), 2u) << r.out;
  EXPECT_EQ(report["pcsc"]["readers"][0]["device"], "/dev/ttyUSB0");
  EXPECT_EQ(report["pcsc"]["readers"][0]["held_by_pcscd"], 500);
  EXPECT_EQ(report["pcsc"]["readers"][1]["name"], "ORVA Second");
  const auto problems = report["problems"].dump();
  EXPECT_NE(problems.find("port 3: /dev/ttyUSB0 is held by pcscd (pid 500) for the PC/SC reader \\\"ORVA Reader\\\" "
                          "(/etc/reader.conf.d/orva): the control and the libraries cannot open it while pcscd runs"),
            std::string::npos) << problems;
  EXPECT_NE(report["warnings"].dump().find("/dev/ttyUSB1 is held by pcscd (pid 500)"), std::string::npos) << r.out;

  // pcscd not running: the port is only said to be shared.
  fs::remove_all(root / "proc/500");
  const auto quiet = parse(run(dir, "ORVA_COM3=/dev/ttyUSB0", "--json --root '" + root.string() + "'"));
  EXPECT_EQ(quiet["pcsc"]["pcscd_running"], false);
  EXPECT_EQ(quiet["problems"].dump().find("pcscd"), std::string::npos);
  EXPECT_NE(quiet["warnings"].dump().find("port 3: /dev/ttyUSB0 is also the PC/SC reader"), std::string::npos)
      << quiet.dump();
}

TEST(OrvaDoctor, CommandLineErrors) {
  const fs::path dir = test_dir();
  for (const char* arguments : {"0", "x", "--root", "--bogus"}) {
    const ProgramRun r = run(dir, "", arguments);
    EXPECT_EQ(r.status, 2) << arguments;
    EXPECT_NE(r.err.find("usage: orva-doctor"), std::string::npos) << arguments;
  }
}

}  // namespace
}  // namespace orva::doctor
