// orva-doctor: checks this machine's setup for the reader and says what is
// wrong.
//
//   orva-doctor [--json] [--no-query] [--root DIR] [PORT...]
//
// PORT: COM numbers to check (default: on Linux those the ORVA_COM<N>
// variables and the port map name, on Windows every COM port present).
// --json      the report as one JSON object instead of text.
// --no-query  open the ports without sending the reader's device-information
//             query (8 bytes) on them.
// --root      (Linux) read /dev, /sys, /etc, /proc, /run and /usr below DIR.
//
// Exit status: 0 everything needed is in order (warnings allowed), 1 a
// problem was found, 2 the command line could not be understood.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/module_file.h"
#if !defined(_WIN32)
#include "platform/host/library_dir.h"
#endif
#include "tools/orva-doctor/doctor.h"

namespace {

int usage(const std::string& message) {
  if (!message.empty()) std::cerr << "orva-doctor: " << message << "\n";
#if defined(_WIN32)
  std::cerr << "usage: orva-doctor [--json] [--no-query] [PORT...]\n";
#else
  std::cerr << "usage: orva-doctor [--json] [--no-query] [--root DIR] [PORT...]\n";
#endif
  return 2;
}

bool parse_port(const std::string& text, int& out) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(text);
  return out >= 1;
}

}  // namespace

int main(int argc, char** argv) {
  orva::doctor::Options options;
  bool as_json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      as_json = true;
    } else if (arg == "--no-query") {
      options.ask_reader = false;
#if !defined(_WIN32)
    } else if (arg == "--root") {
      if (i + 1 >= argc) return usage("--root needs a directory");
      options.root = argv[++i];
      while (options.root.size() > 1 && options.root.back() == '/') options.root.pop_back();
      if (options.root == "/") options.root.clear();
#endif
    } else if (arg == "--help" || arg == "-h") {
      usage("");
      return 0;
    } else {
      int port = 0;
      if (!parse_port(arg, port)) return usage("not a port number: " + arg);
      options.ports.push_back(port);
    }
  }
  // The deliverables sit in the library folder of this program's
  // installation (or build): on Windows its own folder, elsewhere the first
  // that holds one of them.
  static const int anchor = 0;
  const std::filesystem::path self = orva::platform::module_file_path(&anchor);
#if defined(_WIN32)
  options.library_dir = self.parent_path().string();
#else
  const auto dirs = orva::platform::library_dirs_for(self);
  options.library_dir = dirs.front().string();
  for (const auto& dir : dirs) {
    std::error_code ec;
    if (std::filesystem::exists(dir / "libQXB_KRDS_ORVA.so.1", ec) ||
        std::filesystem::exists(dir / "libORVA_ReaderKit.so.1", ec) ||
        std::filesystem::exists(dir / "libWQKT_API.so.1", ec)) {
      options.library_dir = dir.string();
      break;
    }
  }
#endif

  const nlohmann::json report = orva::doctor::examine(options);
  if (as_json) {
    std::cout << report.dump(2) << "\n";
  } else {
    std::cout << orva::doctor::render_text(report);
  }
  return report["ok"].get<bool>() ? 0 : 1;
}
