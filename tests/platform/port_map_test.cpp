// The port map files: precedence of the environment, the user's file, the
// system's file and the default; lines that cannot be read are reported with
// file and line and skipped. Every test works in a scratch HOME and system
// file, never the machine's.
#include "platform/port_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/host/environment.h"
#include "platform/serial_port.h"

namespace orva::platform {
namespace {

namespace fs = std::filesystem;

class PortMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / (std::string("port_map_") + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    set_environment("HOME", (dir_ / "home").string());
    set_environment("XDG_CONFIG_HOME", (dir_ / "config").string());
    set_environment("ORVA_SYSTEM_PORTS_CONF", system_file());
    for (const char* n : {"ORVA_COM1", "ORVA_COM2", "ORVA_COM3", "ORVA_COM4"}) set_environment(n, "");
  }

  std::string user_file() const { return (dir_ / "config/orva/ports.conf").string(); }
  std::string system_file() const { return (dir_ / "etc/orva/ports.conf").string(); }

  static void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(PortMapTest, EnvironmentThenUserThenSystemThenDefault) {
  write(user_file(), "COM1 = /dev/serial/by-id/user-one\nCOM2=/dev/serial/by-id/user-two\n");
  write(system_file(),
        "# the branch's readers\n"
        "COM1 = /dev/serial/by-id/system-one\n"
        "COM2 = /dev/serial/by-id/system-two\n"
        "  com3\t=  /dev/serial/by-id/system-three  \n");
  set_environment("ORVA_COM1", "/dev/pts/7");

  const struct {
    int port;
    const char* device;
    PortMapping::From from;
    std::string source;
  } cases[] = {
      {1, "/dev/pts/7", PortMapping::From::environment, "ORVA_COM1"},
      {2, "/dev/serial/by-id/user-two", PortMapping::From::user_file, user_file() + ":2"},
      {3, "/dev/serial/by-id/system-three", PortMapping::From::system_file, system_file() + ":4"},
      {4, "/dev/ttyS3", PortMapping::From::fallback, "default (/dev/ttyS<N-1>)"},
  };
  for (const auto& c : cases) {
    const PortMapping m = map_port(c.port);
    EXPECT_EQ(m.device, c.device) << c.port;
    EXPECT_EQ(m.from, c.from) << c.port;
    EXPECT_EQ(m.source, c.source) << c.port;
    // The open functions use the same map.
    EXPECT_EQ(serial_device_path(c.port), c.device) << c.port;
  }
  EXPECT_EQ(map_port(0).device, "");
  EXPECT_EQ(mapped_port_numbers(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(port_map_problems().empty());
  EXPECT_EQ(port_map_files(), (std::vector<std::string>{user_file(), system_file()}));
}

TEST_F(PortMapTest, UnreadableLinesAreReportedAndSkippedNeverGuessed) {
  write(user_file(),
        "COM1 /dev/serial/by-id/no-equals\n"
        "COM0 = /dev/ttyUSB0\n"
        "COM256 = /dev/ttyUSB0\n"
        "COM01 = /dev/ttyUSB0\n"
        "PORT2 = /dev/ttyUSB0\n"
        "COM2 = ttyUSB0\n"
        "COM3 =\n"
        "COM4 = /dev/serial/by-id/first\n"
        "COM4 = /dev/serial/by-id/second\n");
  write(system_file(), "COM1 = /dev/serial/by-id/system-one\nCOM2 = /dev/serial/by-id/system-two\n");

  // The user's unreadable lines do not hide the system's mappings.
  EXPECT_EQ(map_port(1).device, "/dev/serial/by-id/system-one");
  EXPECT_EQ(map_port(2).device, "/dev/serial/by-id/system-two");
  EXPECT_EQ(map_port(3).device, "/dev/ttyS2");
  EXPECT_EQ(map_port(4).device, "/dev/serial/by-id/first");
  EXPECT_EQ(map_port(4).source, user_file() + ":8");

  const std::string f = user_file();
  EXPECT_EQ(port_map_problems(),
            (std::vector<std::string>{
                f + ":1: expected COM<N> = /dev/...: COM1 /dev/serial/by-id/no-equals",
                f + ":2: not a port name (COM1 to COM255): COM0 = /dev/ttyUSB0",
                f + ":3: not a port name (COM1 to COM255): COM256 = /dev/ttyUSB0",
                f + ":4: not a port name (COM1 to COM255): COM01 = /dev/ttyUSB0",
                f + ":5: not a port name (COM1 to COM255): PORT2 = /dev/ttyUSB0",
                f + ":6: the device must be an absolute path: COM2 = ttyUSB0",
                f + ":7: the device must be an absolute path: COM3 =",
                f + ":9: COM4 is mapped twice in this file: COM4 = /dev/serial/by-id/second",
            }));
}

TEST_F(PortMapTest, UserFileUnderHomeWithoutXdgConfigHome) {
  set_environment("XDG_CONFIG_HOME", "");
  write((dir_ / "home/.config/orva/ports.conf").string(), "COM1 = /dev/serial/by-id/home-one\n");
  EXPECT_EQ(map_port(1).device, "/dev/serial/by-id/home-one");
  EXPECT_EQ(map_port(1).from, PortMapping::From::user_file);
  // No files at all: the default.
  fs::remove_all(dir_ / "home");
  EXPECT_EQ(map_port(1).device, "/dev/ttyS0");
  EXPECT_TRUE(mapped_port_numbers().empty());
}

}  // namespace
}  // namespace orva::platform
