/*
 * Finds, reads and parses the bridge's settings. A file passes a size check, is read whole and
 * goes line by line through the parser, which writes each accepted value straight into the
 * caller's BridgeConfig. The number parsers change their output only on success, so a rejected
 * value leaves the earlier one standing. The first bad line ends the parse with a message naming
 * the source and line. The path functions only work out where files are and don't open them.
 */
#include "tools/orva-bridge/config.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/host/settings_paths.h"
#include "tools/orva-bridge/origin_policy.h"

namespace orva::bridge {
namespace {

// Longest configuration file read: far more than any real one.
constexpr std::uintmax_t kMaxConfigBytes = 64 * 1024;

// A carriage return is removed only at the end, which is where a file with CRLF line ends leaves
// one after the split at the newline.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code form doesn't throw: a missing or unreadable path simply counts as no regular
  // file.
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// The whole text must be digits: "80x" stops short of the end, and a sign or a space isn't
// accepted. The value is read into a wider type, so 70000 is seen as too large instead of wrapping
// round to 4464.
bool parse_port(std::string_view text, std::uint16_t& port) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Reads a signed number, so "-1" parses and is then refused by the range check, as 0 and 65 are.
bool parse_max_connections(std::string_view text, int& count) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kMostConnections) {
    return false;
  }
  count = value;
  return true;
}

// Settings are applied as the lines are read, so after a failure config holds what the lines
// before the bad one set.
bool parse_config(std::string_view text, const std::string& source, BridgeConfig& config,
                  std::string& error) {
  int number = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // With no newline left, nl is npos and substr takes the whole rest, so a last line without a
    // line end still counts.
    const std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank lines and comments are skipped, so the number matches what an editor
    // shows.
    ++number;
    // A '#' starts a comment only at the front of a line: "port = 80 # test" is refused, as its
    // value is "80 # test".
    if (line.empty() || line.front() == '#') continue;
    const std::string where = source + ":" + std::to_string(number) + ": ";
    // The first '=' splits the line, so a value may contain more of them: "module = a=b" gives
    // "a=b".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = where + "expected key = value";
      return false;
    }
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "allow-origin") {
      const auto origin = normalize_origin(value);
      if (!origin) {
        error = where + "not an origin (scheme://host[:port], no wildcard, no path): " + std::string(value);
        return false;
      }
      // The normalized form is stored, not the text as written; repeated lines add to the list.
      config.origins.push_back(*origin);
    } else if (key == "port") {
      if (!parse_port(value, config.port)) {
        error = where + "port must be a number from 0 to 65535";
        return false;
      }
    } else if (key == "max-connections") {
      if (!parse_max_connections(value, config.max_connections)) {
        error = where + "max-connections must be a number from 1 to " + std::to_string(kMostConnections);
        return false;
      }
    } else if (key == "module") {
      config.module = std::string(value);
    } else if (key == "metrics-dir") {
      // "off" and an empty value both switch the metrics file off, by way of an empty directory.
      config.metrics_dir = value == "off" ? std::string() : std::string(value);
    } else if (key == "metrics-interval") {
      int seconds = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (value.empty() || ec != std::errc() || end != value.data() + value.size() || seconds < 1 ||
          seconds > kLongestMetricsIntervalSeconds) {
        error = where + "metrics-interval must be a number of seconds from 1 to " +
                std::to_string(kLongestMetricsIntervalSeconds);
        return false;
      }
      config.metrics_interval_seconds = seconds;
    } else {
      error = where + "unknown key " + std::string(key);
      return false;
    }
  }
  return true;
}

bool read_config_file(const std::string& path, BridgeConfig& config, std::string& error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = path + ": " + ec.message();
    return false;
  }
  // Checked before the file is opened, so an oversized one isn't loaded; exactly 65536 bytes still
  // pass.
  if (size > kMaxConfigBytes) {
    error = path + ": larger than " + std::to_string(kMaxConfigBytes) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The path serves as the source name, so messages read like "bridge.conf:3: unknown key x".
  return parse_config(text, path, config, error);
}

// The order of the directories decides: the first one holding the file wins, and files in later
// ones are not merged in.
std::string default_config_file() {
  for (const std::filesystem::path& directory : platform::settings_directories()) {
    const std::filesystem::path file = directory / "orva" / "bridge.conf";
    if (regular_file(file)) return file.string();
  }
  return {};
}

std::filesystem::path log_file() {
  const std::filesystem::path directory = platform::log_directory();
  // An empty directory is returned as it is; appending to it would make a relative path in the
  // working directory.
  return directory.empty() ? directory : directory / "orva" / "orva-bridge.log";
}

}  // namespace orva::bridge
