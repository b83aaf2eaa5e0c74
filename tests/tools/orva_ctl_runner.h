#pragma once
// Runs orva-ctl (ORVA_CTL_PATH) through the shell, in a directory of the
// test's own, and hands back its exit status and output.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/tools/program_run.h"

namespace orva::test {

class OrvaCtlRunner {
 public:
  explicit OrvaCtlRunner(std::filesystem::path directory) : dir_(std::move(directory)) {}

  // Runs a shell command line in which ORVA_CTL stands for the program.
  ProgramRun run(const std::string& command_line) const {
    return run_shell(dir_, "ORVA_CTL='" ORVA_CTL_PATH "'; " + command_line);
  }

  // Starts a shell command line in which ORVA_CTL stands for the program,
  // its standard input written by the test.
  std::unique_ptr<FedRun> start(const std::string& command_line) const {
    return std::make_unique<FedRun>(dir_, "ORVA_CTL='" ORVA_CTL_PATH "'; " + command_line);
  }

  // Writes calls for "orva-ctl -" into a file and returns its path.
  std::string script(const std::string& lines) const {
    const auto path = dir_ / "calls";
    std::ofstream(path, std::ios::binary) << lines;
    return path.string();
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace orva::test
