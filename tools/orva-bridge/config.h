#pragma once
// The bridge's settings: a configuration file of "key = value" lines, which
// the command line can override.
//
//   # Pages allowed to use the reader (exact origins, one a line).
//   allow-origin = https://teller.example.bank
//   port = 47611
//   max-connections = 4
//   module = /usr/lib/x86_64-linux-gnu/libQXB_KRDS_ORVA.so.1
//   # The exporter's textfile collector directory ("off": no metrics file).
//   metrics-dir = /var/lib/prometheus/node-exporter
//   metrics-interval = 15
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orva::bridge {

inline constexpr std::uint16_t kDefaultPort = 47611;
inline constexpr int kDefaultMaxConnections = 4;
inline constexpr int kMostConnections = 64;
// Where the machine's exporter reads text files of metrics.
#if defined(_WIN32)
inline constexpr const char* kDefaultMetricsDirectory = "C:\\Program Files\\windows_exporter\\textfile_inputs";
#else
inline constexpr const char* kDefaultMetricsDirectory = "/var/lib/prometheus/node-exporter";
#endif
inline constexpr int kDefaultMetricsIntervalSeconds = 15;
inline constexpr int kLongestMetricsIntervalSeconds = 3600;

struct BridgeConfig {
  std::uint16_t port = kDefaultPort;  // 0: any free port (tests)
  std::vector<std::string> origins;   // normalized; empty: no page is allowed
  int max_connections = kDefaultMaxConnections;
  std::string module;                 // empty: the module the registry names
  // The metrics file's directory; empty: no metrics file. Nothing is written
  // while the directory does not exist.
  std::string metrics_dir = kDefaultMetricsDirectory;
  int metrics_interval_seconds = kDefaultMetricsIntervalSeconds;  // 1 to kLongestMetricsIntervalSeconds
};

// Applies the lines of a configuration text; `source` names it in errors
// ("FILE:LINE: problem"). Blank lines and lines starting with '#' are
// skipped; allow-origin may repeat, the other keys take the last value.
bool parse_config(std::string_view text, const std::string& source, BridgeConfig& config,
                  std::string& error);
bool read_config_file(const std::string& path, BridgeConfig& config, std::string& error);

// The file read when none is named: orva/bridge.conf in the first settings
// directory that has it (platform/host/settings_paths.h): on Linux
// $XDG_CONFIG_HOME/orva/bridge.conf (else ~/.config/orva/bridge.conf), then
// /etc/orva/bridge.conf; on Windows %APPDATA%\orva\bridge.conf, then
// %ProgramData%\orva\bridge.conf. "" when none exists (no origin allowed).
std::string default_config_file();

// The log file of a bridge started without a terminal: orva\orva-bridge.log
// in the system's log directory for programs (platform/host/settings_paths.h:
// %LOCALAPPDATA% on Windows). Empty where there is none (Linux: standard
// error, kept by the service manager).
std::filesystem::path log_file();

// A port number 0 to 65535 or a connection count 1 to kMostConnections from
// a text; false when the text is not one.
bool parse_port(std::string_view text, std::uint16_t& port);
bool parse_max_connections(std::string_view text, int& count);

}  // namespace orva::bridge
