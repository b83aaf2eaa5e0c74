// The bridge's metrics with the real tools: calls through the bridge against
// the simulated reader, the file in a scratch textfile-collector directory
// checked by promtool, and served by a node exporter started on loopback
// with its textfile collector pointed there, scraped with curl.
// promtool (Debian prometheus) and prometheus-node-exporter are installed by
// scripts/install-deps.sh; without them the test is skipped, unless
// ORVA_REQUIRE_EXPORTER is set (CI), when it fails.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/host/environment.h"
#include "tests/control/card_number/card_number_fixture.h"
#include "tests/tools/bridge_client.h"
#include "tests/tools/program_run.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTeller = "https://teller.example.bank";

bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A loopback port free a moment ago.
std::uint16_t free_port() {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// The metrics file once it holds `line` (the bridge writes it every second
// here), or what it holds after 10 s.
std::string metrics_once(const fs::path& file, const std::string& line) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    text = read_file(file);
    if (text.find(line) != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  return text;
}

class BridgeMetricsTest : public CardNumberFixture {};

TEST_F(BridgeMetricsTest, PromtoolAcceptsTheFileAndTheNodeExporterServesIt) {
  const bool required = std::getenv("ORVA_REQUIRE_EXPORTER") != nullptr;
  for (const char* tool : {"promtool", "prometheus-node-exporter", "curl"}) {
    if (!installed(tool)) {
      if (required) FAIL() << tool << " is not installed (scripts/install-deps.sh installs it)";
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
  }
  const fs::path dir = log_.directory();
  const fs::path textfiles = dir / "textfile";
  fs::create_directories(textfiles);
  // Port 2 leads nowhere: its calls fail to open the link.
  platform::set_environment("ORVA_COM2", (dir / "no-such-port").string());

  load("pboc_debit.json");
  BridgeProcess bridge(dir, {"--allow-origin", kTeller, "--metrics-dir", textfiles.string(), "--metrics-interval", "1"});
  ASSERT_NE(bridge.port(), 0) << bridge.errors();
  {
    WsClient page;
    ASSERT_TRUE(page.connect(bridge.port(), kTeller));
    const char* requests[] = {
        R"j({"id":1,"call":"NTgetICCardInfo","args":[1,"AIJ","","1","9600",""]})j",
        R"j({"id":2,"call":"NTgetICCardInfo","args":[1,"AIJ","","1","9600",""]})j",
        R"j({"id":3,"call":"NTgetICCardInfo","args":[1,"AIJ","","2","9600",""]})j",
        R"j({"id":4,"call":"NTgetICCardInfo","args":[1,"AIJ","","17","9600",""]})j",
        R"j({"id":5,"call":"NTgetICCardInfo","args":["x","AIJ","","1","9600",""]})j",
        R"j({"id":6,"get":"sBalance"})j",
        R"j({"id":7,"call":"AboutBox","args":[]})j",
        "not a request",
    };
    for (const char* request : requests) {
      page.send(request);
      ASSERT_TRUE(page.receive().has_value()) << request;
    }
    WsClient stranger;
    EXPECT_FALSE(stranger.connect(bridge.port(), "https://attacker.example"));
  }

  const fs::path file = textfiles / "orva_bridge.prom";
  const std::string text = metrics_once(file, "orva_bridge_refusals_total{reason=\"origin\"} 1\n");
  const char* expected[] = {
      "orva_bridge_calls_total{member=\"NTgetICCardInfo\",result=\"0\"} 2\n",
      "orva_bridge_calls_total{member=\"NTgetICCardInfo\",result=\"-102\"} 1\n",
      "orva_bridge_calls_total{member=\"NTgetICCardInfo\",result=\"-101\"} 1\n",
      "orva_bridge_calls_total{member=\"NTgetICCardInfo\",result=\"DISP_E_TYPEMISMATCH\"} 1\n",
      "orva_bridge_calls_total{member=\"sBalance\",result=\"ok\"} 1\n",
      "orva_bridge_call_duration_seconds_count{member=\"NTgetICCardInfo\"} 5\n",
      "orva_bridge_reader_link_failures_total{kind=\"open\"} 1\n",
      "orva_bridge_pages_connected 0\n",
      "orva_bridge_page_connections_total 1\n",
      "orva_bridge_refusals_total{reason=\"malformed\"} 1\n",
      "orva_bridge_refusals_total{reason=\"not_allowed\"} 1\n",
      "orva_bridge_refusals_total{reason=\"origin\"} 1\n",
  };
  for (const char* line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // Nothing of the card: the PAN the answers carried is not there.
  EXPECT_EQ(text.find("6228480123456789012"), std::string::npos) << text;

  const ProgramRun check = run_shell(dir, "promtool check metrics <'" + file.string() + "'");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out + check.err, "") << "promtool has no remark";

  const std::string listen = "127.0.0.1:" + std::to_string(free_port());
  const ProgramRun scrape = run_shell(
      dir, "(prometheus-node-exporter --web.listen-address=" + listen +
               " --collector.disable-defaults --collector.textfile --collector.textfile.directory='" +
               textfiles.string() + "' 2>'" + (dir / "exporter.err").string() +
               "' & pid=$!; for i in $(seq 100); do curl -sf http://" + listen +
               "/metrics && break; sleep 0.1; done; status=$?; kill $pid; wait $pid; exit $status)");
  EXPECT_EQ(scrape.status, 0) << scrape.err << read_file(dir / "exporter.err");
  for (const char* line : expected) EXPECT_NE(scrape.out.find(line), std::string::npos) << line << scrape.out;
  EXPECT_NE(scrape.out.find("node_textfile_mtime_seconds{file=\"" + file.string() + "\"}"), std::string::npos)
      << scrape.out;
  EXPECT_NE(scrape.out.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << scrape.out;

  EXPECT_EQ(bridge.stop(), 0) << bridge.errors();
}

}  // namespace
}  // namespace orva::test
