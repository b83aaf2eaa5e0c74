#include "tools/orva-bridge/metrics.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <variant>

#include "common/ascii.h"
#include "common/result_codes.h"

namespace orva::bridge {
namespace {

// Upper bounds of the duration buckets, in seconds: a card operation takes
// from a tenth of a second to its time-outs (5 s a step, a swipe's wait).
constexpr double kBounds[] = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
static_assert(std::size(kBounds) == 10);

// The control's members: the only member labels kept.
constexpr const char* kMembers[] = {
    "NTgetICCardInfo", "NTgenARQC", "NTARPCICScript", "NTGetTxDetail", "NtAbortReadCard", "NtGetBalance",
    "NtGetAppStatus", "NtReadCard", "NtWriteCard", "NtGetCardNumber", "NTVerifyOfflinePinCode",
    "NtGGetCardNumber", "NTGetQcDetail", "NBNTARPCICScript", "NBNtGGetCardNumber", "NBNtGetCardNumber",
    "NBNTgetICCardInfo", "NTPOWEROFF", "AboutBox", "sBalance", "sTrData", "sCardNumber", "sAtrNumber",
    "NBAtrNumber"};

// Reasons always shown, 0 until they happen.
constexpr const char* kRefusalReasons[] = {"origin", "host", "too_many_connections", "malformed", "too_large",
                                           "bad_argument", "busy", "not_allowed", "no_control"};
constexpr const char* kLinkKinds[] = {"open", "timeout", "frame"};

// Member names are matched as the dispatch interface matches them.
constexpr auto same_name = ascii::equal_ignoring_case;

bool one_of(std::string_view member, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (member == n) return true;
  }
  return false;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string Metrics::member_label(std::string_view member) {
  for (const char* known : kMembers) {
    if (same_name(member, known)) return known;
  }
  return "other";
}

std::string Metrics::result_label(std::string_view member, container::CallKind kind,
                                  const container::CallOutcome& outcome) {
  if (!outcome.ok) {
    for (const auto* entry : result_codes::find(static_cast<std::int32_t>(outcome.result))) {
      if (entry->name != nullptr) return entry->name;
    }
    return result_codes::code_text(static_cast<std::int32_t>(outcome.result));
  }
  if (kind != container::CallKind::method || member == "NtAbortReadCard") return "ok";
  // An integer answer is the result code; of a text answer its first field
  // is. Nothing after it is kept.
  if (const auto* number = std::get_if<std::int32_t>(&outcome.value)) return std::to_string(*number);
  const auto* answer = std::get_if<std::string>(&outcome.value);
  if (answer == nullptr) return "ok";
  const std::string_view text = *answer;
  const std::string_view first = text.substr(0, text.find('|'));
  int code = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), code);
  if (first.empty() || ec != std::errc() || end != first.data() + first.size()) return "ok";
  return std::to_string(code);
}

const char* Metrics::link_failure(std::string_view member, std::string_view result) {
  // Card operations: -102 the port did not open (-101, a port number out of
  // range, is the page's mistake, not the link's).
  if (result == "-102" &&
      !one_of(member, {"NtGetBalance", "NtGetAppStatus", "NtReadCard", "NtWriteCard", "NtAbortReadCard"})) {
    return "open";
  }
  if (result == "-1" && one_of(member, {"NtGetBalance", "NtGetAppStatus"})) return "open";
  if (one_of(member, {"NtReadCard", "NtWriteCard"})) {
    if (result == "-2") return "open";
    if (result == "-3") return "timeout";
    if (result == "-4") return "frame";
  }
  return "";
}

void Metrics::call(std::string_view member, container::CallKind kind, const container::CallOutcome& outcome,
                   std::chrono::duration<double> duration) {
  const std::string name = member_label(member);
  const std::string result = result_label(name, kind, outcome);
  const char* link = link_failure(name, result);
  const double seconds = duration.count();
  std::lock_guard lock(mu_);
  ++calls_[{name, result}];
  Histogram& h = durations_[name];
  ++h.count;
  h.sum += seconds;
  for (std::size_t i = 0; i < std::size(kBounds); ++i) {
    if (seconds <= kBounds[i]) {
      ++h.buckets[i];
      break;
    }
  }
  if (*link != '\0') ++link_failures_[link];
}

void Metrics::page_connected() {
  std::lock_guard lock(mu_);
  ++pages_now_;
  ++pages_total_;
}

void Metrics::page_disconnected() {
  std::lock_guard lock(mu_);
  --pages_now_;
}

void Metrics::refused(std::string_view reason) {
  std::lock_guard lock(mu_);
  ++refusals_[std::string(reason)];
}

std::string Metrics::text() const {
  std::lock_guard lock(mu_);
  std::string out;
  out += "# HELP orva_bridge_calls_total Calls of the control's members through the bridge, by member and "
         "result code.\n# TYPE orva_bridge_calls_total counter\n";
  for (const auto& [key, n] : calls_) {
    out += "orva_bridge_calls_total{member=\"" + key.first + "\",result=\"" + key.second + "\"} " +
           std::to_string(n) + "\n";
  }
  out += "# HELP orva_bridge_call_duration_seconds How long the control's members took, by member.\n"
         "# TYPE orva_bridge_call_duration_seconds histogram\n";
  for (const auto& [member, h] : durations_) {
    const std::string label = "member=\"" + member + "\"";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < std::size(kBounds); ++i) {
      cumulative += h.buckets[i];
      out += "orva_bridge_call_duration_seconds_bucket{" + label + ",le=\"" + number(kBounds[i]) + "\"} " +
             std::to_string(cumulative) + "\n";
    }
    out += "orva_bridge_call_duration_seconds_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(h.count) + "\n";
    out += "orva_bridge_call_duration_seconds_sum{" + label + "} " + number(h.sum) + "\n";
    out += "orva_bridge_call_duration_seconds_count{" + label + "} " + std::to_string(h.count) + "\n";
  }
  out += "# HELP orva_bridge_reader_link_failures_total Calls that ended because the reader link failed: the "
         "port did not open, the reader did not answer in time, or its answer was malformed.\n"
         "# TYPE orva_bridge_reader_link_failures_total counter\n";
  for (const char* kind : kLinkKinds) {
    const auto it = link_failures_.find(kind);
    out += std::string("orva_bridge_reader_link_failures_total{kind=\"") + kind + "\"} " +
           std::to_string(it == link_failures_.end() ? 0 : it->second) + "\n";
  }
  out += "# HELP orva_bridge_pages_connected Teller pages connected now.\n"
         "# TYPE orva_bridge_pages_connected gauge\n"
         "orva_bridge_pages_connected " + std::to_string(pages_now_) + "\n";
  out += "# HELP orva_bridge_page_connections_total Teller page connections accepted since the bridge started.\n"
         "# TYPE orva_bridge_page_connections_total counter\n"
         "orva_bridge_page_connections_total " + std::to_string(pages_total_) + "\n";
  out += "# HELP orva_bridge_refusals_total Connections and requests the bridge refused, by reason.\n"
         "# TYPE orva_bridge_refusals_total counter\n";
  std::map<std::string, std::uint64_t> reasons;
  for (const char* r : kRefusalReasons) reasons[r] = 0;
  for (const auto& [r, n] : refusals_) reasons[r] = n;
  for (const auto& [r, n] : reasons) {
    out += "orva_bridge_refusals_total{reason=\"" + r + "\"} " + std::to_string(n) + "\n";
  }
  return out;
}

MetricsWriter::MetricsWriter(const Metrics& metrics, std::string directory, std::chrono::milliseconds interval)
    : metrics_(metrics), directory_(std::move(directory)), interval_(interval) {
  // Two bridges (two users) writing the same directory keep apart.
  std::random_device random;
  suffix_ = std::to_string(random());
}

MetricsWriter::~MetricsWriter() { stop(); }

void MetricsWriter::start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { run(); });
}

void MetricsWriter::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MetricsWriter::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    const bool stopping = wake_.wait_for(lock, interval_, [this] { return stopping_; });
    lock.unlock();
    std::string error;
    if (!write_once(error) && !error.empty()) std::fprintf(stderr, "orva-bridge: metrics: %s\n", error.c_str());
    lock.lock();
    if (stopping) return;
  }
}

bool MetricsWriter::write_once(std::string& error) const {
  namespace fs = std::filesystem;
  error.clear();
  std::error_code ec;
  if (directory_.empty() || !fs::is_directory(directory_, ec)) return false;
  const fs::path target = fs::path(directory_) / kMetricsFileName;
  // The collector reads only *.prom: the temporary name is never read half
  // written.
  const fs::path temporary = fs::path(directory_) / (".orva_bridge.prom." + suffix_ + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << metrics_.text();
    out.close();
    if (!out) {
      error = "cannot write " + temporary.string();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    error = "cannot replace " + target.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace orva::bridge
