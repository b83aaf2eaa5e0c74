// The bridge's metrics: what a call leaves in them (member, result code,
// duration; never an argument or an answer's data), the Prometheus text, and
// the file written in the exporter's directory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "control/include/orva_automation.h"
#include "tools/orva-bridge/metrics.h"

namespace orva::bridge {
namespace {

namespace fs = std::filesystem;
using container::CallKind;
using container::CallOutcome;
using namespace std::chrono_literals;

// Builds the outcome of a call that answered with text. The overload below does so for a number,
// so the cases choose the kind of answer by their arguments alone.
CallOutcome answered(std::string text) {
  CallOutcome outcome;
  outcome.ok = true;
  outcome.type = ORVA_VT_BSTR;
  outcome.value = std::move(text);
  return outcome;
}

// The value is held as 32 bits whatever the declared type, so the type has to be given: the cases
// use both ORVA_VT_I2 and ORVA_VT_I4.
CallOutcome answered(std::int32_t number, OrvaVarType type) {
  CallOutcome outcome;
  outcome.ok = true;
  outcome.type = type;
  outcome.value = number;
  return outcome;
}

// A success without a value: type and value keep their defaults, and the expected result label is
// then "ok".
CallOutcome answered_nothing() {
  CallOutcome outcome;
  outcome.ok = true;
  return outcome;
}

// A call that did not succeed: ok is left at its default and the code goes into result. The
// message names the member and the argument on purpose, since the label must be made from the code
// alone.
CallOutcome refused(OrvaResult result) {
  CallOutcome outcome;
  outcome.text = "NTgetICCardInfo: 0x80020005 DISP_E_TYPEMISMATCH (type mismatch), argument 1";
  outcome.result = result;
  return outcome;
}

TEST(BridgeMetrics, OnlyTheMemberAndTheResultCodeAreKept) {
  // For a method that answers with text, the label is what stands before the first bar: "-102||0"
  // gives -102, and the card data after "0|" is left out. A number is its own label. A property
  // read gives only "ok", because its text is the data itself, here a card number.
  const struct {
    const char* member;
    CallKind kind;
    CallOutcome outcome;
    // The expected label has the table's spelling, so ntgeticcardinfo and NTgetICCardInfo count as
    // one member. A name the table does not know becomes "other", which keeps a caller's quotes
    // and line breaks out of the metrics text and stops made-up names from adding series.
    const char* member_label;
    const char* result_label;
  } cases[] = {
      {"NTgetICCardInfo", CallKind::method, answered("0|A0196228480123456789012I006251231J003001|0"),
       "NTgetICCardInfo", "0"},
      {"ntgeticcardinfo", CallKind::method, answered("-102||0"), "NTgetICCardInfo", "-102"},
      {"NtGetBalance", CallKind::method, answered(0, ORVA_VT_I4), "NtGetBalance", "0"},
      {"NtGetBalance", CallKind::method, answered(-1, ORVA_VT_I4), "NtGetBalance", "-1"},
      {"NtReadCard", CallKind::method, answered(-3, ORVA_VT_I2), "NtReadCard", "-3"},
      {"sCardNumber", CallKind::get, answered("6228480123456789012"), "sCardNumber", "ok"},
      {"NtAbortReadCard", CallKind::method, answered_nothing(), "NtAbortReadCard", "ok"},
      {"NTgetICCardInfo", CallKind::method, answered_nothing(), "NTgetICCardInfo", "ok"},
      {"NTgetICCardInfo", CallKind::method, refused(ORVA_DISP_E_TYPEMISMATCH), "NTgetICCardInfo",
       "DISP_E_TYPEMISMATCH"},
      {"x\"} 1\nevil{", CallKind::method, refused(ORVA_DISP_E_UNKNOWNNAME), "other", "DISP_E_UNKNOWNNAME"},
  };
  for (const auto& c : cases) {
    // The member's label is made first because result_label takes that label and not the name as
    // the caller wrote it.
    const std::string member = Metrics::member_label(c.member);
    EXPECT_EQ(member, c.member_label) << c.member;
    EXPECT_EQ(Metrics::result_label(member, c.kind, c.outcome), c.result_label) << c.member;
  }
}

// The same code means different things for different members, so the lookup needs both. -1 is a
// failed open for NtGetBalance but no link failure for NtReadCard, where -2 is the failed open, -3
// the timeout and, for NtWriteCard, -4 the malformed frame.
TEST(BridgeMetrics, ReaderLinkFailuresFromTheResult) {
  const struct {
    const char* member;
    const char* result;
    const char* kind;
  } cases[] = {
      {"NTgetICCardInfo", "-102", "open"}, {"NTgenARQC", "-102", "open"},   {"NTgetICCardInfo", "-101", ""},
      {"NtGetBalance", "-1", "open"},      {"NtGetAppStatus", "-1", "open"}, {"NtReadCard", "-2", "open"},
      {"NtReadCard", "-3", "timeout"},     {"NtWriteCard", "-4", "frame"},   {"NtReadCard", "-1", ""},
      {"NTgetICCardInfo", "-1", ""},       {"NTgetICCardInfo", "0", ""},     {"NtReadCard", "11", ""},
  };
  // EXPECT_STREQ compares characters and tells a null pointer from an empty string, so a result
  // that is no link failure must give "" and not null.
  for (const auto& c : cases) EXPECT_STREQ(Metrics::link_failure(c.member, c.result), c.kind) << c.member << c.result;
}

// The text is compared as a whole, so the order of the series, the help lines and the number
// format are all fixed here. A change to any of them has to be made in both places.
TEST(BridgeMetrics, PrometheusText) {
  Metrics m;
  // The buckets are cumulative. 0.2 s is counted from le="0.25" upwards and the 3 s of the next
  // call from le="5" upwards, so the count goes 0, 0, 1, 1, 1, 1, 2 and stays at 2; the sum is
  // 3.2.
  m.call("NTgetICCardInfo", CallKind::method, answered("0|A0196228480123456789012|0"), 0.2s);
  // This call counts twice: once under its result -102 and once as a reader link failure of kind
  // "open".
  m.call("NTgetICCardInfo", CallKind::method, answered("-102||0"), 3s);
  // 90 s lies beyond the largest bound of 60, so only the +Inf bucket holds the call. Its -3 also
  // adds the "timeout" failure.
  m.call("NtReadCard", CallKind::method, answered(-3, ORVA_VT_I2), 90s);
  // Two connections and one disconnection tell the gauge from the counter: one page is connected
  // now, while the total stays at 2.
  m.page_connected();
  m.page_connected();
  m.page_disconnected();
  // Only two reasons are counted, yet the text lists the others with 0, as it does the link
  // failure kind "frame". Calls differ: a member has lines only once it has been called.
  m.refused("busy");
  m.refused("origin");
  // Results are ordered as text within a member, so "-102" comes before "0".
  EXPECT_EQ(m.text(),
            "# HELP orva_bridge_calls_total Calls of the control's members through the bridge, by member and "
            "result code.\n"
            "# TYPE orva_bridge_calls_total counter\n"
            "orva_bridge_calls_total{member=\"NTgetICCardInfo\",result=\"-102\"} 1\n"
            "orva_bridge_calls_total{member=\"NTgetICCardInfo\",result=\"0\"} 1\n"
            "orva_bridge_calls_total{member=\"NtReadCard\",result=\"-3\"} 1\n"
            "# HELP orva_bridge_call_duration_seconds How long the control's members took, by member.\n"
            "# TYPE orva_bridge_call_duration_seconds histogram\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"0.05\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"0.1\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"0.25\"} 1\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"0.5\"} 1\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"1\"} 1\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"2.5\"} 1\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"5\"} 2\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"10\"} 2\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"30\"} 2\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"60\"} 2\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NTgetICCardInfo\",le=\"+Inf\"} 2\n"
            "orva_bridge_call_duration_seconds_sum{member=\"NTgetICCardInfo\"} 3.2\n"
            "orva_bridge_call_duration_seconds_count{member=\"NTgetICCardInfo\"} 2\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"0.05\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"0.1\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"0.25\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"0.5\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"1\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"2.5\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"5\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"10\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"30\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"60\"} 0\n"
            "orva_bridge_call_duration_seconds_bucket{member=\"NtReadCard\",le=\"+Inf\"} 1\n"
            "orva_bridge_call_duration_seconds_sum{member=\"NtReadCard\"} 90\n"
            "orva_bridge_call_duration_seconds_count{member=\"NtReadCard\"} 1\n"
            "# HELP orva_bridge_reader_link_failures_total Calls that ended because the reader link failed: the "
            "port did not open, the reader did not answer in time, or its answer was malformed.\n"
            "# TYPE orva_bridge_reader_link_failures_total counter\n"
            "orva_bridge_reader_link_failures_total{kind=\"open\"} 1\n"
            "orva_bridge_reader_link_failures_total{kind=\"timeout\"} 1\n"
            "orva_bridge_reader_link_failures_total{kind=\"frame\"} 0\n"
            "# HELP orva_bridge_pages_connected Teller pages connected now.\n"
            "# TYPE orva_bridge_pages_connected gauge\n"
            "orva_bridge_pages_connected 1\n"
            "# HELP orva_bridge_page_connections_total Teller page connections accepted since the bridge started.\n"
            "# TYPE orva_bridge_page_connections_total counter\n"
            "orva_bridge_page_connections_total 2\n"
            "# HELP orva_bridge_refusals_total Connections and requests the bridge refused, by reason.\n"
            "# TYPE orva_bridge_refusals_total counter\n"
            "orva_bridge_refusals_total{reason=\"bad_argument\"} 0\n"
            "orva_bridge_refusals_total{reason=\"busy\"} 1\n"
            "orva_bridge_refusals_total{reason=\"host\"} 0\n"
            "orva_bridge_refusals_total{reason=\"malformed\"} 0\n"
            "orva_bridge_refusals_total{reason=\"no_control\"} 0\n"
            "orva_bridge_refusals_total{reason=\"not_allowed\"} 0\n"
            "orva_bridge_refusals_total{reason=\"origin\"} 1\n"
            "orva_bridge_refusals_total{reason=\"too_large\"} 0\n"
            "orva_bridge_refusals_total{reason=\"too_many_connections\"} 0\n");
}

// Removes what an earlier run left and returns the path without creating it. The first file test
// needs the directory to be missing; a test that wants it must create it.
fs::path scratch(const char* name) {
  const fs::path dir = fs::path(::testing::TempDir()) / name;
  fs::remove_all(dir);
  return dir;
}

// Opened as binary so that the bytes compare equal to Metrics::text() without any translation of
// line ends.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file appears only where the exporter's directory exists, whole, and
// replaces the previous one without a temporary file left behind.
TEST(BridgeMetrics, FileWrittenWholeOnlyWhereTheDirectoryExists) {
  const fs::path dir = scratch("bridge_metrics_file");
  Metrics m;
  // The writer is never started here, so each write comes from an explicit write_once and the
  // interval of an hour plays no part.
  MetricsWriter writer(m, dir.string(), 1h);
  std::string error;
  // A missing directory is not an error: nothing is written, the message stays empty, and the
  // directory is not created either.
  EXPECT_FALSE(writer.write_once(error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(fs::exists(dir));

  fs::create_directories(dir);
  m.refused("origin");
  ASSERT_TRUE(writer.write_once(error)) << error;
  // The second write meets an existing file with an older count, so it shows the replacement as
  // well as the first creation.
  m.refused("origin");
  ASSERT_TRUE(writer.write_once(error)) << error;
  // Nothing is counted between the write and this line, so the text made now must equal the one in
  // the file.
  EXPECT_EQ(read(dir / kMetricsFileName), m.text());
  EXPECT_NE(read(dir / kMetricsFileName).find("orva_bridge_refusals_total{reason=\"origin\"} 2\n"), std::string::npos);
  // Counts whatever entries the directory holds. One means that the metrics file is alone there
  // after two writes.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1);

  // An empty directory name turns the writing off: write_once returns false.
  MetricsWriter off(m, "", 1h);
  EXPECT_FALSE(off.write_once(error));
}

// The writer's thread writes every interval, and once more when stopped.
TEST(BridgeMetrics, WriterWritesEveryIntervalAndWhenStopped) {
  const fs::path dir = scratch("bridge_metrics_interval");
  // Created before start(), since the writer does not create a missing directory itself.
  fs::create_directories(dir);
  Metrics m;
  MetricsWriter writer(m, dir.string(), 50ms);
  writer.start();
  // Polls for the file instead of sleeping for a fixed time. The 5 s are a limit for a slow
  // machine; normally the loop ends soon after the first interval of 50 ms.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!fs::exists(dir / kMetricsFileName) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(fs::exists(dir / kMetricsFileName));
  // Counted only after the first file was seen, so that file cannot contain it. The value must be
  // on disk once stop() has returned, whether the last write or an interval just before it put it
  // there.
  m.page_connected();
  writer.stop();
  EXPECT_NE(read(dir / kMetricsFileName).find("orva_bridge_page_connections_total 1\n"), std::string::npos);
}

}  // namespace
}  // namespace orva::bridge
