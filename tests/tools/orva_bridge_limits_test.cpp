// orva-bridge under hostile local load: a process that holds plain
// connections open up to the bridge's descriptor limit, floods it with
// refused requests, or sends its first WebSocket frame in the same write as
// the upgrade. The bridge runs as a child with a low RLIMIT_NOFILE, so that
// reaching the limit takes a few dozen connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/control/log_file.h"
#include "tests/tools/bridge_client.h"

namespace orva::test {
namespace {

constexpr const char* kTeller = "https://teller.example.bank";

// CPU time (user and system) the process has used so far.
std::chrono::milliseconds cpu_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks): state is field 3,
  // utime and stime fields 14 and 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stoll(field);
  }
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// How many descriptors the process holds.
std::size_t open_descriptors(pid_t pid) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++n;
  }
  return n;
}

// The soft descriptor limit of a process.
void set_soft_nofile(pid_t pid, rlim_t soft) {
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = soft;
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
}

// A masked client text frame (payloads under 126 bytes).
std::string client_frame(const std::string& payload) {
  std::string frame = {'\x81', static_cast<char>(0x80 | payload.size())};
  const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return frame;
}

std::string upgrade_request(std::uint16_t port, const std::string& origin) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " + origin + "\r\n\r\n";
}

// A raw TCP connection to the bridge whose reads give up after a time-out.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  void write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // What arrived, once it holds `until` (or after the time-out, or at the
  // end of the stream).
  std::string read_until(const std::string& until, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (received_.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) break;
      received_.append(chunk, static_cast<std::size_t>(n));
    }
    return received_;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

class OrvaBridgeLimitsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (bridge_) {
      EXPECT_EQ(bridge_->stop(), 0) << bridge_->errors();
    }
  }

  // The bridge, with a soft descriptor limit of `nofile` when not 0.
  BridgeProcess& start(std::vector<std::string> args, rlim_t nofile = 0) {
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (nofile != 0) {
      rlimit lowered = own;
      lowered.rlim_cur = nofile;
      ::setrlimit(RLIMIT_NOFILE, &lowered);  // inherited by the child
    }
    bridge_ = std::make_unique<BridgeProcess>(log_.directory(), std::move(args));
    ::setrlimit(RLIMIT_NOFILE, &own);
    EXPECT_NE(bridge_->port(), 0) << bridge_->first_line() << bridge_->errors();
    return *bridge_;
  }
  std::uint16_t port() const { return bridge_->port(); }

  // The teller page reaches the bridge at once: /health, then a call over a
  // new WebSocket connection.
  void expect_page_served() {
    RawConnection health(port());
    health.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nOrigin: " + kTeller +
                 "\r\n\r\n");
    EXPECT_NE(health.read_until("\r\n\r\n", 2000).find("HTTP/1.1 200 OK\r\n"), std::string::npos) << "/health";
    RawConnection page(port());
    page.write(upgrade_request(port(), kTeller));
    EXPECT_NE(page.read_until("\r\n\r\n", 2000).find("HTTP/1.1 101 Switching Protocols\r\n"), std::string::npos)
        << "the upgrade";
    page.write(client_frame(R"j({"id":1,"get":"sBalance"})j"));
    EXPECT_NE(page.read_until("}", 2000).find(R"j({"id":1,"result":""})j"), std::string::npos) << "the call";
  }

  LogFile log_;
  std::unique_ptr<BridgeProcess> bridge_;
};

// A local process holds many more plain connections than the bridge has
// descriptors for, some idle, some in the middle of their headers. The
// bridge holds only its share of them, stays idle, and the teller page is
// served at once.
TEST_F(OrvaBridgeLimitsTest, HeldConnectionsLeaveListedPagesServed) {
  start({"--allow-origin", kTeller}, 128);
  const pid_t pid = bridge_->pid();
  const std::size_t before = open_descriptors(pid);

  const std::string half_header = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 400; ++i) {
    held.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(held.back()->connected()) << i;
    if (i % 2 == 1) held.back()->write(half_header);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const auto cpu_before = cpu_time(pid);
  const auto wall_before = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    expect_page_served();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  const auto cpu = cpu_time(pid) - cpu_before;
  const auto wall =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall_before);
  EXPECT_LT(cpu.count(), 150) << "the bridge used " << cpu.count() << " ms of CPU in " << wall.count() << " ms";
  // The held connections take a bounded share of the descriptors (64 plain
  // HTTP connections at most under this limit), not all of them.
  const std::size_t during = open_descriptors(pid);
  EXPECT_LE(during, before + 64 + 4) << "descriptors: " << before << " before, " << during << " held";
}

// Accepting fails while the bridge has no descriptor left: it tries again
// after a pause rather than at once, and serves what waited once
// descriptors are free again.
TEST_F(OrvaBridgeLimitsTest, AcceptErrorsBackOff) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime checks memory through a pipe: with no
  // descriptor left it takes good memory for bad and reports errors that
  // are not there.
  GTEST_SKIP() << "not under the sanitizers: their runtime needs descriptors of its own";
#endif
  start({"--allow-origin", kTeller});
  const pid_t pid = bridge_->pid();
  set_soft_nofile(pid, 3);  // not one descriptor more
  std::vector<std::unique_ptr<RawConnection>> waiting;
  const std::string request =
      "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nOrigin: " + kTeller + "\r\n\r\n";
  for (int i = 0; i < 20; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(port()));
    waiting.back()->write(request);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto cpu_before = cpu_time(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const auto cpu = cpu_time(pid) - cpu_before;
  EXPECT_LT(cpu.count(), 150) << "the bridge used " << cpu.count() << " ms of CPU in 3 s of failing accepts";

  set_soft_nofile(pid, 1024);
  for (auto& connection : waiting) {
    EXPECT_NE(connection->read_until("\r\n\r\n", 5000).find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  }
  const std::string errors = bridge_->errors();
  EXPECT_NE(errors.find("orva-bridge: cannot accept a connection: Too many open files"), std::string::npos)
      << errors;
}

// Any web page can make a browser send requests the bridge refuses: the
// first are logged one by one, the rest as a count.
TEST_F(OrvaBridgeLimitsTest, RefusalsLoggedAtAMeasuredRate) {
  start({"--allow-origin", kTeller});
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(http_request(port(), http::verb::get, "/health", {{"Origin", "https://attacker.example"}}).status,
              403);
  }
  EXPECT_EQ(upgrade_status(port(), "https://attacker.example"), 403);
  expect_page_served();
  EXPECT_EQ(bridge_->stop(), 0);
  const std::string errors = bridge_->errors();
  std::size_t lines = 0;
  for (std::size_t at = errors.find("refused /health"); at != std::string::npos;
       at = errors.find("refused /health", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 10u) << errors;
  EXPECT_NE(errors.find("orva-bridge: 191 more refusals not logged one by one (at most 10 lines every 60 s)\n"),
            std::string::npos)
      << errors;
}

// A client may send its first frames in the same write as the upgrade
// request (or part of one): they belong to the WebSocket stream.
TEST_F(OrvaBridgeLimitsTest, FramesSentWithTheUpgradeRequest) {
  start({"--allow-origin", kTeller});
  const std::string first = client_frame(R"j({"id":1,"get":"sBalance"})j");
  const std::string second = client_frame(R"j({"id":2,"get":"sTrData"})j");
  const std::size_t splits[] = {first.size() + second.size(), first.size() + 3, 5, 1};
  for (const std::size_t split : splits) {
    RawConnection c(port());
    const std::string frames = first + second;
    c.write(upgrade_request(port(), kTeller) + frames.substr(0, split));
    EXPECT_NE(c.read_until("\r\n\r\n").find("HTTP/1.1 101 Switching Protocols\r\n"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (split < frames.size()) c.write(frames.substr(split));
    const std::string answers = c.read_until(R"j("id":2)j");
    EXPECT_NE(answers.find("\x81\x14{\"id\":1,\"result\":\"\"}"), std::string::npos) << "split " << split;
    EXPECT_NE(answers.find("\x81\x14{\"id\":2,\"result\":\"\"}"), std::string::npos) << "split " << split;
  }
}

}  // namespace
}  // namespace orva::test
