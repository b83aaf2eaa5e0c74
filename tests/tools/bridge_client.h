#pragma once
// orva-bridge (ORVA_BRIDGE_PATH) as a child process, and a small WebSocket
// and HTTP client for it, as a browser's page would reach it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orva::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

class BridgeProcess {
 public:
  // Starts the bridge on a free port with the arguments, its standard error
  // in a file of the directory; waits for its "listening" line. No metrics
  // file unless the arguments name a directory (--metrics-dir).
  BridgeProcess(const std::filesystem::path& directory, std::vector<std::string> args)
      : err_path_(directory / "bridge.err") {
    args.insert(args.begin(), {ORVA_BRIDGE_PATH, "--port", "0", "--metrics-dir", "off"});
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::close(out[0]);
      // Neither the machine's settings nor its port map: those of the test.
      const std::string config = (directory / "config").string();
      ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      ::setenv("ORVA_SYSTEM_PORTS_CONF", (directory / "system-ports.conf").c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(ORVA_BRIDGE_PATH, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    first_line_ = read_line(10000);
    const auto at = first_line_.find("127.0.0.1:");
    if (at != std::string::npos) port_ = static_cast<std::uint16_t>(std::stoi(first_line_.substr(at + 10)));
  }
  ~BridgeProcess() {
    stop();
    if (out_ >= 0) ::close(out_);
  }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return first_line_; }
  // The next line of standard output ("" after the time-out or at its end).
  std::string read_line(int timeout_ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }
  std::string errors() const {
    std::ifstream in(err_path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // SIGTERM, then the exit status (-1 when it did not end within 10 s).
  int stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        pid_ = 0;
        return status_;
      }
      ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return status_ = -1;
  }

 private:
  std::filesystem::path err_path_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string first_line_;
  std::uint16_t port_ = 0;
  int status_ = -1;
};

struct HttpAnswer {
  int status = 0;
  std::string body;
  http::fields headers;
};

// One HTTP request to the bridge; extra headers as (name, value).
inline HttpAnswer http_request(std::uint16_t port, http::verb verb, const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& host = "") {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  for (const auto& [name, value] : headers) req.set(name, value);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(socket, buffer, res, ec);
  HttpAnswer answer;
  if (ec) return answer;
  answer.status = static_cast<int>(res.result_int());
  answer.body = res.body();
  for (const auto& field : res) answer.headers.set(field.name_string(), field.value());
  return answer;
}

// The HTTP status of a WebSocket upgrade with this Origin (none when empty):
// 101 when the bridge accepts it (the connection is then closed at once).
inline int upgrade_status(std::uint16_t port, const std::string& origin) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  if (!origin.empty()) headers.emplace_back("Origin", origin);
  return http_request(port, http::verb::get, "/", headers).status;
}

// A page's WebSocket connection.
class WsClient {
 public:
  // Upgrades with this Origin (none when empty); false when refused.
  bool connect(std::uint16_t port, const std::string& origin) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(http::field::origin, origin);
    }));
    beast::error_code ec;
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/", ec);
    return !ec;
  }

  void send(const std::string& text) {
    ws_.text(true);
    ws_.write(net::buffer(text));
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(net::buffer(bytes));
  }

  // The next message, or nothing after the time-out or when the connection
  // ends (closed() then tells).
  std::optional<std::string> receive(int timeout_ms = 10000) {
    std::optional<std::string> message;
    bool done = false;
    ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
      done = true;
      if (ec) {
        closed_ = true;
        close_code_ = ws_.reason().code;
        return;
      }
      message = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
    });
    ioc_.restart();
    ioc_.run_for(std::chrono::milliseconds(timeout_ms));
    if (!done) {
      beast::get_lowest_layer(ws_).cancel();
      ioc_.restart();
      ioc_.run();
      closed_ = false;
    }
    return message;
  }
  bool closed() const { return closed_; }
  int close_code() const { return close_code_; }

  // Goes away without a closing handshake, as a crashed or closed tab.
  void drop() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

 private:
  net::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_{ioc_};
  beast::flat_buffer buffer_;
  bool closed_ = false;
  int close_code_ = 0;
};

}  // namespace orva::test
