#pragma once
// The bridge's metrics for the machine's Prometheus exporter: calls by member
// and result code, call durations, reader-link failures, pages connected and
// refusals by reason. Written as a text file in the exporter's textfile
// collector directory (node exporter on Linux: /var/lib/prometheus/node-exporter/),
// replaced atomically (a temporary file renamed over it) every interval.
//
// Nothing of a call's arguments or answer is kept but its result code (the
// answer's first field, an integer) and its duration; member names outside
// the control's interface count as "other", so a page cannot make up series.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "tools/container/control_client.h"

namespace orva::bridge {

// The file name in the collector directory.
inline constexpr const char* kMetricsFileName = "orva_bridge.prom";

class Metrics {
 public:
  // A call the control answered (or refused with an automation result).
  void call(std::string_view member, container::CallKind kind, const container::CallOutcome& outcome,
            std::chrono::duration<double> duration);
  // A page's WebSocket connection opened or closed.
  void page_connected();
  void page_disconnected();
  // A request or connection refused: reason is one of the bridge's error
  // codes ("busy", "not_allowed", "malformed", ...) or "origin" (a page not
  // on the allow-list), "host" (a request for another host name),
  // "too_many_connections".
  void refused(std::string_view reason);

  // The Prometheus text format of everything counted so far.
  std::string text() const;

  // The label values kept for a call: the member (or "other") and the
  // result ("0", "-102", "ok" for an answer without a code, or the
  // automation result's name such as "DISP_E_TYPEMISMATCH").
  static std::string member_label(std::string_view member);
  static std::string result_label(std::string_view member, container::CallKind kind,
                                  const container::CallOutcome& outcome);
  // "open", "timeout", "frame" when the result says the reader link failed
  // that way, else "".
  static const char* link_failure(std::string_view member, std::string_view result);

 private:
  struct Histogram {
    std::uint64_t buckets[10] = {};  // counts per upper bound, not cumulative
    std::uint64_t count = 0;
    double sum = 0;
  };

  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> calls_;
  std::map<std::string, Histogram> durations_;
  std::map<std::string, std::uint64_t> link_failures_;
  std::map<std::string, std::uint64_t> refusals_;
  std::int64_t pages_now_ = 0;
  std::uint64_t pages_total_ = 0;
};

// Writes Metrics::text() to DIR/orva_bridge.prom every interval on a thread
// of its own, and once more when stopped. Writes nothing while the directory
// does not exist (no exporter on this machine).
class MetricsWriter {
 public:
  MetricsWriter(const Metrics& metrics, std::string directory, std::chrono::milliseconds interval);
  ~MetricsWriter();
  MetricsWriter(const MetricsWriter&) = delete;
  MetricsWriter& operator=(const MetricsWriter&) = delete;

  void start();
  void stop();

  // One write now: false when the directory does not exist or the write
  // failed (error says why).
  bool write_once(std::string& error) const;

 private:
  void run();

  const Metrics& metrics_;
  std::string directory_;
  std::chrono::milliseconds interval_;
  std::string suffix_;  // of the temporary file's name
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orva::bridge
