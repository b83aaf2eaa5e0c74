#pragma once
// A fresh directory standing in for drive C, so the control's log
// ("c:\tvpboc.log") of one test lands in a file of its own, read back as
// raw (GBK) bytes.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orva::test {

class LogFile {
 public:
  // Creates the directory and points ORVA_DRIVE_C at it.
  LogFile();
  // Removes the directory; ORVA_DRIVE_C is left pointing at nothing.
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::filesystem::path& directory() const { return dir_; }
  std::filesystem::path path() const { return dir_ / "tvpboc.log"; }
  // The whole file ("" when it does not exist).
  std::string contents() const;
  // The file's lines, each without its time stamp ("[MM/DD hh:mm:ss]") and
  // without its "\r\n". A dump's extra rows come as lines of their own.
  std::vector<std::string> entries() const;
  // Whether some line, without its time stamp, is exactly `entry`.
  bool has(std::string_view entry) const;
  // How many timing lines "DEBUG: [name]耗时：[seconds]" a name has, each
  // with its seconds in "%f" form (digits, a point, six digits); -1 when a
  // line of the name holds anything else.
  int timing_lines(std::string_view name) const;
  void clear() const;

 private:
  std::filesystem::path dir_;
};

// UTF-8 text as the GBK bytes the log holds.
std::string gbk_bytes(std::string_view utf8);

}  // namespace orva::test
