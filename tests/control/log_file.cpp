#include "tests/control/log_file.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/gbk.h"
#include "platform/clock.h"
#include "platform/host/environment.h"

namespace orva::test {
namespace {

constexpr std::size_t kStampLength = 16;  // "[MM/DD hh:mm:ss]"

bool is_stamp(std::string_view line) {
  if (line.size() < kStampLength) return false;
  constexpr std::string_view kShape = "[00/00 00:00:00]";
  for (std::size_t i = 0; i < kStampLength; ++i) {
    if (kShape[i] == '0' ? (line[i] < '0' || line[i] > '9') : line[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

LogFile::LogFile() {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("orva-log-" + std::to_string(platform::monotonic_us()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir_);
  platform::set_environment("ORVA_DRIVE_C", dir_.string());
}

LogFile::~LogFile() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string LogFile::contents() const {
  std::ifstream in(path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int LogFile::timing_lines(std::string_view name) const {
  const std::string prefix = "DEBUG: [" + std::string(name) + "]" + gbk_bytes("耗时：");
  int count = 0;
  for (const auto& e : entries()) {
    if (e.rfind(prefix, 0) != 0) continue;
    const std::string_view rest = std::string_view(e).substr(prefix.size());
    // "[" seconds "]"
    if (rest.size() < 10 || rest.front() != '[' || rest.back() != ']') return -1;
    const std::string_view seconds = rest.substr(1, rest.size() - 2);
    if (seconds[seconds.size() - 7] != '.' || seconds.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::count(seconds.begin(), seconds.end(), '.') != 1) {
      return -1;
    }
    ++count;
  }
  return count;
}

std::vector<std::string> LogFile::entries() const {
  std::vector<std::string> out;
  const std::string all = contents();
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) end = all.size();
    std::string_view line(all.data() + pos, end - pos);
    if (is_stamp(line)) line.remove_prefix(kStampLength);
    out.emplace_back(line);
    pos = end + 2;
  }
  return out;
}

bool LogFile::has(std::string_view entry) const {
  const auto all = entries();
  return std::find(all.begin(), all.end(), entry) != all.end();
}

void LogFile::clear() const {
  std::error_code ec;
  std::filesystem::remove(path(), ec);
}

std::string gbk_bytes(std::string_view utf8) { return orva::gbk::from_utf8(utf8); }

}  // namespace orva::test
