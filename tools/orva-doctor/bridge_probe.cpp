#include "tools/orva-doctor/bridge_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>

namespace orva::doctor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

BridgeAnswer ask_bridge_health(std::uint16_t port, const std::string& origin, int timeout_ms) {
  BridgeAnswer answer;
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request{http::verb::get, "/health", 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::user_agent, "orva-doctor");
  if (!origin.empty()) request.set(http::field::origin, origin);
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024);

  // Connect, write, read: each step starts the next; the stream's one
  // deadline covers them all.
  stream.expires_after(std::chrono::milliseconds(timeout_ms));
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  stream.async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) {
      answer.error = ec.message();
      return;
    }
    answer.connected = true;
    http::async_write(stream, request, [&](beast::error_code write_error, std::size_t) {
      if (write_error) {
        answer.error = write_error.message();
        return;
      }
      http::async_read(stream, buffer, parser, [&](beast::error_code read_error, std::size_t) {
        if (read_error) {
          answer.error = read_error.message();
          return;
        }
        answer.status = static_cast<int>(parser.get().result_int());
        answer.body = parser.get().body();
      });
    });
  });
  io.run();
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  return answer;
}

}  // namespace orva::doctor
