// Measures what orva-bridge itself adds to a call: the same calls made
// directly through the automation interface (the control created by its
// ProgID in this process, as orva-ctl does) and through the bridge (a
// WebSocket client on loopback, the bridge program hosting its own control),
// both against a simulated reader on a PTY that answers at once (no line
// pacing). The overhead per call is the difference; median and p99 of each.
//   get sBalance           the control answers from memory: the bridge's
//                          whole cost shows (JSON, WebSocket, thread hops)
//   NtGetAppStatus ...     a reader call: select, power-up, SELECT and GPO,
//                          power-off on the simulated card
// Usage: bench_bridge [property calls] [reader calls]   (default 2000 and 40)
//        bench_bridge --at PORT ORIGIN [property calls]
//   The second form measures only the round trip of "get sBalance" through a
//   bridge already running on 127.0.0.1:PORT that allows ORIGIN (the Windows
//   bridge under Wine: scripts/wine-bridge.sh --bench).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/environment.h"
#include "sim/card/card_reader.h"
#include "sim/simulator.h"
#include "tools/container/control_client.h"

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using orva::container::CallKind;

struct Figures {
  double median_ms;
  double p99_ms;
};

Figures measure(int runs, const std::function<bool()>& call, bool& ok) {
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(runs));
  call();  // warm-up
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    ok = call() && ok;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  return {at(0.5), at(0.99)};
}

// orva-bridge as a child process; its port from its first line.
struct Bridge {
  pid_t pid = -1;
  int port = 0;
  bool start(const std::string& origin) {
    int out[2];
    if (::pipe(out) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(ORVA_BRIDGE_PATH, ORVA_BRIDGE_PATH, "--port", "0", "--allow-origin", origin.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    const auto at = line.find("127.0.0.1:");
    if (at == std::string::npos) return false;
    port = std::atoi(line.c_str() + at + 10);
    return port > 0;
  }
  ~Bridge() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// A page's connection to the bridge on 127.0.0.1:port.
struct PageConnection {
  net::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  int id = 0;

  PageConnection(int port, const std::string& origin) {
    beast::get_lowest_layer(ws).connect(
        net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws.set_option(beast::websocket::stream_base::decorator(
        [origin](beast::websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/");
    ws.text(true);
  }

  // One request; the answer text.
  std::string round_trip(const std::string& body) {
    const std::string request = "{\"id\":" + std::to_string(++id) + "," + body + "}";
    ws.write(net::buffer(request));
    buffer.consume(buffer.size());
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }
  std::string answer_prefix() const { return "{\"id\":" + std::to_string(id) + ",\"result\":"; }
};

// The second form: property reads through a running bridge.
int measure_running_bridge(int port, const std::string& origin, int runs) {
  PageConnection page(port, origin);
  bool ok = true;
  const Figures figures = measure(runs, [&] {
    return page.round_trip("\"get\":\"sBalance\"").starts_with(page.answer_prefix() + "\"");
  }, ok);
  std::printf("get sBalance through the bridge on 127.0.0.1:%d  %5d calls  median %8.3f ms  p99 %8.3f ms\n",
              port, runs, figures.median_ms, figures.p99_ms);
  if (!ok) std::fprintf(stderr, "some answers were not the expected ones\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--at") {
    return measure_running_bridge(std::atoi(argv[2]), argv[3], argc > 4 ? std::max(10, std::atoi(argv[4])) : 2000);
  }
  const int property_runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const int reader_runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 40;

  const auto scratch = std::filesystem::temp_directory_path() / ("orva-bench-bridge-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch / "registry");
  orva::platform::set_environment("ORVA_DRIVE_C", scratch.string());
  orva::platform::set_environment("ORVA_REGISTRY_DIR", (scratch / "registry").string());

  orva::sim::Simulator sim;
  if (!sim.start()) return 1;
  orva::platform::set_environment("ORVA_COM1", sim.slave_path());
  auto reader = orva::sim::CardReader::install(sim);
  std::string error;
  if (!reader->load_profile(orva::sim::profile_path("pboc_debit.json"), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  const auto registration = orva::container::run_self_registration(ORVA_CONTROL_MODULE_PATH, false);
  if (!registration.ok) {
    std::fprintf(stderr, "%s\n", registration.text.c_str());
    return 1;
  }
  orva::container::ControlClient direct;
  if (!direct.create("", ORVA_PROGID_QXB_KRDS_ORVA, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  const std::string origin = "https://teller.example.bank";
  Bridge bridge;
  if (!bridge.start(origin)) {
    std::fprintf(stderr, "orva-bridge did not start\n");
    return 1;
  }
  PageConnection page(bridge.port, origin);
  const auto through_bridge = [&](const std::string& body, const std::string& expected) {
    const std::string answer = page.round_trip(body);  // before the prefix: it names the new id
    return answer == page.answer_prefix() + expected + "}";
  };

  struct Case {
    const char* label;
    int runs;
    CallKind kind;
    const char* name;
    std::vector<std::string> args;
    std::string request;   // the same call in the bridge's protocol
    std::string expected;  // its result in JSON
  };
  const Case cases[] = {
      {"get sBalance", property_runs, CallKind::get, "sBalance", {}, "\"get\":\"sBalance\"", "\"\""},
      {"NtGetAppStatus 1 1 9600 \"\"", reader_runs, CallKind::method, "NtGetAppStatus",
       {"1", "1", "9600", ""}, "\"call\":\"NtGetAppStatus\",\"args\":[1,\"1\",\"9600\",\"\"]", "0"},
  };
  bool ok = true;
  std::printf("orva-bridge overhead per call (ms), simulated reader without line pacing\n");
  for (const auto& c : cases) {
    const Figures plain = measure(c.runs, [&] {
      const auto outcome = direct.invoke(c.kind, c.name, c.args);
      return outcome.ok;
    }, ok);
    const Figures bridged = measure(c.runs, [&] { return through_bridge(c.request, c.expected); }, ok);
    std::printf("%-28s %5d calls  direct median %8.3f p99 %8.3f   bridge median %8.3f p99 %8.3f   "
                "overhead median %7.3f p99 %7.3f\n",
                c.label, c.runs, plain.median_ms, plain.p99_ms, bridged.median_ms, bridged.p99_ms,
                bridged.median_ms - plain.median_ms, bridged.p99_ms - plain.p99_ms);
  }
  direct.release();
  sim.stop();
  std::filesystem::remove_all(scratch);
  if (!ok) std::fprintf(stderr, "some answers were not the expected ones\n");
  return ok ? 0 : 1;
}
