// orva-bridge: hosts the QXB_KRDS_ORVA control for teller web pages, which
// reach it over a WebSocket on the loopback interface (docs/bridge.md).
//
//   orva-bridge [--config FILE] [--port N] [--allow-origin ORIGIN]...
//               [--max-connections N] [--module PATH] [--progid PROGID]
//               [--metrics-dir DIR|off] [--metrics-interval SECONDS]
//
// Runs in the foreground until SIGINT or SIGTERM (systemd runs it the same
// way as a user service; on Windows until Ctrl+C, the console's closing or
// the end of the session). The first line on standard output names the
// addresses it listens on; its own messages go to standard error (on
// Windows to %LOCALAPPDATA%\orva\orva-bridge.log), and never hold a call's
// arguments or answers.
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/host/process.h"
#include "tools/container/control_client.h"
#include "tools/orva-bridge/config.h"
#include "tools/orva-bridge/control_host.h"
#include "tools/orva-bridge/metrics.h"
#include "tools/orva-bridge/origin_policy.h"
#include "tools/orva-bridge/server.h"

namespace {

using namespace orva::bridge;

#if defined(_WIN32)
#define ORVA_BRIDGE_METRICS_DIR_TEXT "the windows exporter's textfile_inputs"
#else
#define ORVA_BRIDGE_METRICS_DIR_TEXT "/var/lib/prometheus/node-exporter"
#endif

constexpr const char* kUsage =
    "usage: orva-bridge [--config FILE] [--port N] [--allow-origin ORIGIN]...\n"
    "                   [--max-connections N] [--module PATH] [--progid PROGID]\n"
    "                   [--metrics-dir DIR|off] [--metrics-interval SECONDS]\n"
    "  --config           settings file (default: $XDG_CONFIG_HOME/orva/bridge.conf,\n"
    "                     else ~/.config/orva/bridge.conf, else /etc/orva/bridge.conf;\n"
    "                     on Windows %APPDATA%\\orva\\bridge.conf, else\n"
    "                     %ProgramData%\\orva\\bridge.conf)\n"
    "  --port             port on 127.0.0.1 and ::1 (default 47611; 0: any free port)\n"
    "  --allow-origin     an origin whose pages may use the reader, e.g.\n"
    "                     https://teller.example.bank; repeat for more. Replaces the\n"
    "                     file's list (for development). Nothing is allowed by default.\n"
    "  --max-connections  open WebSocket connections at most (default 4)\n"
    "  --metrics-dir      the exporter's textfile collector directory, where\n"
    "                     orva_bridge.prom is written (default " ORVA_BRIDGE_METRICS_DIR_TEXT ";\n"
    "                     off: none; nothing is written while it does not exist)\n"
    "  --metrics-interval seconds between writes, 1 to 3600 (default 15)\n"
    "  --progid           default " ORVA_PROGID_QXB_KRDS_ORVA "\n"
    "  The control is created by its ProgID through the registry (orva-ctl register\n"
    "  registers it): $ORVA_REGISTRY_DIR when set, else ~/.local/share/orva/registry,\n"
    "  then /etc/orva/registry.\n"
    "  --module           load this module instead of the registered one, for\n"
    "                     development (also $ORVA_CONTROL_MODULE)\n";

// A log file grows to this size; then it is kept as one older file.
constexpr std::uintmax_t kMaxLogBytes = 1024 * 1024;

// Where the system has a log directory for programs without a terminal (on
// Windows, started at logon): standard error goes to orva\orva-bridge.log
// in it, appended. Left as it is when the file cannot be opened.
void log_to_file() {
  const std::filesystem::path file = orva::bridge::log_file();
  if (file.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (std::filesystem::file_size(file, ec) > kMaxLogBytes && !ec) {
    std::filesystem::rename(file, file.parent_path() / "orva-bridge.old.log", ec);
  }
  if (std::freopen(file.string().c_str(), "a", stderr) != nullptr) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
}

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "orva-bridge: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the mask and the
  // signals wait for the thread that waits for them.
  orva::platform::block_termination_signals();

  std::string config_file;
  std::string port_text;
  std::string connections_text;
  std::vector<std::string> origin_args;
  std::string module;
  std::string progid = ORVA_PROGID_QXB_KRDS_ORVA;
  std::string metrics_lines;  // the metrics options, as settings lines
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const bool takes_value = arg == "--config" || arg == "--port" || arg == "--allow-origin" ||
                             arg == "--max-connections" || arg == "--module" || arg == "--progid" ||
                             arg == "--metrics-dir" || arg == "--metrics-interval";
    if (!takes_value) return usage_error("unknown argument " + arg);
    if (i + 1 >= argc) return usage_error("option " + arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--config") config_file = value;
    if (arg == "--port") port_text = value;
    if (arg == "--allow-origin") origin_args.push_back(value);
    if (arg == "--max-connections") connections_text = value;
    if (arg == "--module") module = value;
    if (arg == "--progid") progid = value;
    if (arg == "--metrics-dir" || arg == "--metrics-interval") {
      metrics_lines += arg.substr(2) + " = " + value + "\n";
    }
  }
  // From here on, what the bridge says goes to its log.
  log_to_file();

  BridgeConfig config;
  std::string error;
  if (config_file.empty()) config_file = default_config_file();
  if (!config_file.empty() && !read_config_file(config_file, config, error)) {
    std::fprintf(stderr, "orva-bridge: %s\n", error.c_str());
    return 2;
  }
  if (!metrics_lines.empty() && !parse_config(metrics_lines, "the command line", config, error)) {
    return usage_error(error);
  }
  if (!port_text.empty() && !parse_port(port_text, config.port)) {
    return usage_error("--port must be a number from 0 to 65535");
  }
  if (!connections_text.empty() && !parse_max_connections(connections_text, config.max_connections)) {
    return usage_error("--max-connections must be a number from 1 to " + std::to_string(kMostConnections));
  }
  if (!origin_args.empty()) {
    config.origins.clear();
    for (const std::string& text : origin_args) {
      const auto origin = normalize_origin(text);
      if (!origin) return usage_error("not an origin (scheme://host[:port], no wildcard, no path): " + text);
      config.origins.push_back(*origin);
    }
  }
  if (!module.empty()) config.module = module;
  // As orva-ctl: a development override, else the module the registry names.
  if (const char* env = std::getenv("ORVA_CONTROL_MODULE"); config.module.empty() && env != nullptr) {
    config.module = env;
  }

  std::fprintf(stderr, "orva-bridge: settings from %s\n",
               config_file.empty() ? "the command line only" : config_file.c_str());
  if (config.origins.empty()) {
    std::fprintf(stderr, "orva-bridge: no origin is allowed: every page will be refused "
                         "(allow-origin in the settings file, or --allow-origin)\n");
  }
  for (const std::string& origin : config.origins) {
    std::fprintf(stderr, "orva-bridge: allowed origin %s\n", origin.c_str());
  }

  Metrics metrics;
  MetricsWriter metrics_writer(metrics, config.metrics_dir, std::chrono::seconds(config.metrics_interval_seconds));
  if (config.metrics_dir.empty()) {
    std::fprintf(stderr, "orva-bridge: metrics off\n");
  } else {
    std::error_code ec;
    const bool present = std::filesystem::is_directory(config.metrics_dir, ec);
    // The file's path as the writer makes it: C:\...\textfile_inputs\orva_bridge.prom on Windows.
    const std::string file = (std::filesystem::path(config.metrics_dir) / kMetricsFileName).string();
    std::fprintf(stderr, "orva-bridge: metrics every %d s to %s%s\n", config.metrics_interval_seconds, file.c_str(),
                 present ? "" : " (the directory does not exist: nothing is written until it does)");
  }

  Server server(ServerSettings{config.port, OriginPolicy(config.origins), config.max_connections, &metrics});
  ControlHost host(server);
  host.set_metrics(&metrics);
  server.attach(&host);

  // The control lives on this thread, which serves its calls below.
  if (host.create(config.module, progid, error)) {
    std::fprintf(stderr, "orva-bridge: control %s created%s%s\n", progid.c_str(),
                 config.module.empty() ? "" : " from ", config.module.c_str());
  } else {
    std::fprintf(stderr, "orva-bridge: the control was not created: %s (calls answer no_control)\n",
                 error.c_str());
  }

  if (!server.listen(error)) {
    std::fprintf(stderr, "orva-bridge: %s\n", error.c_str());
    return 1;
  }
  std::string line = "orva-bridge listening on";
  for (const std::string& address : server.addresses()) line += " http://" + address;
  std::printf("%s\n", line.c_str());
  const std::string demo = "http://127.0.0.1:" + std::to_string(server.port());
  if (OriginPolicy(config.origins).allows(demo)) std::printf("demo page: %s/demo\n", demo.c_str());
  std::fflush(stdout);

  if (!config.metrics_dir.empty()) metrics_writer.start();
  std::thread network([&server] { server.run(); });
  std::thread signals([&server, &host] {
    orva::platform::wait_for_termination_signal();
    std::fprintf(stderr, "orva-bridge: stopping\n");
    server.stop();
    host.stop();
  });
  host.run();
  network.join();
  signals.join();
  metrics_writer.stop();
  return 0;
}
