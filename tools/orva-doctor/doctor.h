#pragma once
// orva-doctor's checks: each one looks at one part of the reader's setup on
// this machine and adds what it found to a report (a JSON object, which is
// also the --json output, with the same keys on Linux and Windows). Findings
// that stop the reader from working go to "problems", those that may stop
// it or that need a look to "warnings".
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orva::doctor {

struct Options {
  // Linux: read /dev, /sys, /etc, /proc, /run and /usr below this directory
  // instead of / (a scratch tree in tests; "" for the machine itself).
  std::string root;
  // Port numbers to check; empty: those the variables and the port map name
  // (Linux), every COM port present (Windows).
  std::vector<int> ports;
  // Whether a port that opens is asked the reader's device information.
  bool ask_reader = true;
  // The folder holding the deliverables (Linux: lib/ beside the program's
  // bin/; Windows: the program's own folder).
  std::string library_dir;
};

// Runs every check. The report's "ok" is true when there is no problem.
nlohmann::json examine(const Options& options);

// The report as text for a person, one finding a line.
std::string render_text(const nlohmann::json& report);

}  // namespace orva::doctor
