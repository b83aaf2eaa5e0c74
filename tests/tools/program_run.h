#pragma once
// Runs a program through the shell with its output caught in files of the
// test's own directory, and hands back its exit status and output.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orva::test {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command line with its standard output and error going to
// dir/stdout and dir/stderr.
inline ProgramRun run_shell(const std::filesystem::path& dir, const std::string& command_line) {
  const auto out_path = dir / "stdout";
  const auto err_path = dir / "stderr";
  const std::string full = command_line + " >'" + out_path.string() + "' 2>'" + err_path.string() + "'";
  ProgramRun r;
  const int raw = std::system(full.c_str());
  r.status = raw >= 0 ? (raw >> 8) & 0xFF : -1;  // the shell's exit status
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

// A shell command line run with its standard input written by the test,
// a piece at a time, each once what it stands for has happened (the program
// or the simulator got that far), rather than after a guessed pause. Output
// and errors go to dir/stdout and dir/stderr as for run_shell.
class FedRun {
 public:
  FedRun(const std::filesystem::path& dir, const std::string& command_line)
      : out_path_(dir / "stdout"), err_path_(dir / "stderr") {
    // A program that ended early must not take the test down with it.
    std::signal(SIGPIPE, SIG_IGN);
    std::filesystem::remove(out_path_);
    const std::string full = command_line + " >'" + out_path_.string() + "' 2>'" + err_path_.string() + "'";
    in_ = ::popen(full.c_str(), "w");
  }
  ~FedRun() {
    if (in_ != nullptr) ::pclose(in_);
  }
  FedRun(const FedRun&) = delete;
  FedRun& operator=(const FedRun&) = delete;

  // Writes to the program's standard input.
  void feed(const std::string& text) {
    if (in_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), in_);
    std::fflush(in_);
  }
  // Lines the program has written to its standard output so far.
  std::size_t output_lines() const {
    const std::string out = read_file(out_path_);
    return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
  }
  // Ends the input and waits for the program.
  ProgramRun finish() {
    ProgramRun r;
    if (in_ == nullptr) return r;
    const int raw = ::pclose(in_);
    in_ = nullptr;
    r.status = raw >= 0 ? (raw >> 8) & 0xFF : -1;  // the shell's exit status
    r.out = read_file(out_path_);
    r.err = read_file(err_path_);
    return r;
  }

 private:
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  std::FILE* in_ = nullptr;
};

}  // namespace orva::test
