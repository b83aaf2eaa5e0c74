#include "tools/orva-bridge/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <optional>
#include <unordered_map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/host/process.h"
#include "tools/orva-bridge/rate_limited_log.h"
#include "tools/orva-bridge/route.h"
#include "tools/orva-bridge/web_content.h"

namespace orva::bridge {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// An HTTP request's header block and body; the bridge's requests carry no
// body worth the name.
constexpr std::uint32_t kMaxHeaderBytes = 8 * 1024;
constexpr std::uint64_t kMaxBodyBytes = 1024;
constexpr auto kHttpTimeout = std::chrono::seconds(15);
// Answers queued for a connection that does not read them.
constexpr std::size_t kMaxOutbox = 64;
// Plain HTTP connections (not yet upgraded) at most: a page needs a few; a
// local process that holds many must not take every descriptor. Half the
// descriptor limit at most, so that the WebSocket connections, the control's
// port and log and the bridge's own always find one.
constexpr std::size_t kMostHttpConnections = 128;
constexpr std::size_t kFewestHttpConnections = 8;
// After a failed accept (no descriptor left, as a rule) the next try waits
// this long: at once, it would fail again at once, in a loop.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Lines anyone can cause (refusals, failed accepts): this many an interval,
// the rest counted.
constexpr std::size_t kLoggedPerInterval = 10;
constexpr auto kLogInterval = std::chrono::seconds(60);

void log_line(const std::string& line) { std::fprintf(stderr, "orva-bridge: %s\n", line.c_str()); }

}  // namespace

class WsSession;
class HttpSession;

struct Server::Impl {
  explicit Impl(ServerSettings s) : settings(std::move(s)) {}
  ~Impl() {
    // The sessions still alive go with the io_context's handlers; they must
    // find everything else in place and tell the host nothing.
    host = nullptr;
    shutting_down = true;
    listeners.clear();
    refusals.reset();
    accept_errors.reset();
    owned_ioc.reset();
  }

  // A listening socket, and the pause after a failed accept.
  struct Listener {
    explicit Listener(tcp::acceptor a) : acceptor(std::move(a)), pause(acceptor.get_executor()) {}
    tcp::acceptor acceptor;
    net::steady_timer pause;
  };

  // A rate-limited log, and the timer that writes its count when due.
  struct LimitedLog {
    LimitedLog(net::io_context& ioc, std::string counted)
        : log(kLoggedPerInterval, kLogInterval, std::move(counted)), timer(ioc) {}
    RateLimitedLog log;
    net::steady_timer timer;
    bool armed = false;
  };

  ServerSettings settings;
  ControlHost* host = nullptr;
  bool shutting_down = false;
  // One thread runs the io_context (run()), and every handler runs on it:
  // the sessions, listeners and timers use the io_context's executor, and
  // deliver() and stop() post to it from other threads. There are no
  // strands: with one thread nothing of the network side runs concurrently.
  std::unique_ptr<net::io_context> owned_ioc = std::make_unique<net::io_context>(1);
  net::io_context& ioc = *owned_ioc;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<std::string> addresses;
  std::uint16_t port = 0;
  // Network thread only: the open WebSocket connections, and how many
  // upgrades were let through (open, or still in their handshake).
  std::unordered_map<ConnectionId, std::weak_ptr<WsSession>> sessions;
  int connections = 0;
  ConnectionId next_id = 1;
  // Network thread only: the plain HTTP connections, oldest first, and how
  // many may be open (set by listen()).
  std::list<std::weak_ptr<HttpSession>> http_sessions;
  std::size_t max_http = kMostHttpConnections;
  // Network thread only.
  std::unique_ptr<LimitedLog> refusals = std::make_unique<LimitedLog>(ioc, "refusals");
  std::unique_ptr<LimitedLog> accept_errors = std::make_unique<LimitedLog>(ioc, "failed accepts");

  void accept(Listener& listener);
  // A new connection: served as plain HTTP, in place of the oldest when
  // max_http are open.
  void admit(tcp::socket socket);
  // A line that anyone can cause, through its rate-limited log.
  void log_limited(LimitedLog& limited, std::string line);
  // Writes the count of a log's held-back lines when it is due.
  void arm(LimitedLog& limited);
  // The counts still held back, at the end of the service.
  void flush_logs();
  // Counts in the metrics, when the bridge keeps them.
  template <class F>
  void count(F&& f) {
    if (settings.metrics != nullptr) f(*settings.metrics);
  }
};

// The TCP stream of a WebSocket connection, with the bytes that came after
// the upgrade request in the reads that brought it (a client may send its
// first frames in the same write): they are read first.
class UpgradedStream : public beast::buffered_read_stream<beast::tcp_stream, beast::flat_buffer> {
 public:
  using buffered_read_stream::buffered_read_stream;
};

// Closing the WebSocket closes the socket under the buffer.
void teardown(beast::role_type role, UpgradedStream& stream, beast::error_code& ec) {
  websocket::teardown(role, stream.next_layer().socket(), ec);
}
template <class TeardownHandler>
void async_teardown(beast::role_type role, UpgradedStream& stream, TeardownHandler&& handler) {
  websocket::async_teardown(role, stream.next_layer().socket(), std::forward<TeardownHandler>(handler));
}

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  // `already_read`: what the HTTP side read past the upgrade request.
  WsSession(tcp::socket socket, const beast::flat_buffer& already_read, Server::Impl& server)
      : ws_(std::move(socket)), server_(server), id_(server.next_id++) {
    beast::flat_buffer& pending = ws_.next_layer().buffer();
    pending.commit(net::buffer_copy(pending.prepare(already_read.size()), already_read.data()));
  }

  ~WsSession() {
    if (server_.shutting_down) return;
    --server_.connections;
    if (open_) {
      server_.count([](Metrics& m) { m.page_disconnected(); });
      server_.sessions.erase(id_);
      if (server_.host != nullptr) server_.host->dropped(id_);
    }
  }

  void start(http::request<http::string_body> request) {
    // A teller page stays connected all day between calls: the bridge pings
    // it when idle, and a page that answers no ping for the idle time is
    // taken as gone.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "orva-bridge"); }));
    ws_.read_message_max(kMaxFrameBytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->open_ = true;
      self->server_.count([](Metrics& m) { m.page_connected(); });
      self->server_.sessions[self->id_] = self;
      self->read();
    });
  }

  // An answer from the control host, on the network thread.
  void answer(std::string message) {
    if (pending_ > 0) --pending_;
    send(std::move(message));
  }

  void close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    // A closed or failed connection, or a message over kMaxFrameBytes (the
    // stream closes with 1009): nothing more is read; the session ends when
    // its last write is done.
    if (ec) return;
    const std::string message = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!ws_.got_text()) {
      server_.count([](Metrics& m) { m.refused(error_code_name(ErrorCode::malformed)); });
      send(error_message(nullptr, ErrorCode::malformed, "requests are JSON text messages"));
    } else {
      ParsedRequest parsed = parse_request(message);
      if (!parsed.ok) {
        server_.count([&parsed](Metrics& m) { m.refused(error_code_name(parsed.error)); });
        send(error_message(parsed.id, parsed.error, parsed.message));
      } else if (pending_ >= kMaxPendingPerConnection) {
        server_.count([](Metrics& m) { m.refused(error_code_name(ErrorCode::busy)); });
        send(error_message(parsed.request.id, ErrorCode::busy,
                           "too many calls of this page wait for their answers"));
      } else {
        ++pending_;
        server_.host->submit(id_, std::move(parsed.request));
      }
    }
    read();
  }

  void send(std::string message) {
    if (outbox_.size() >= kMaxOutbox) {
      // The page reads no answers: give up on it.
      log_line("closed a connection that reads no answers");
      close();
      return;
    }
    outbox_.push_back(std::move(message));
    if (outbox_.size() == 1) write();
  }

  void write() {
    ws_.text(true);
    ws_.async_write(net::buffer(outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) return;
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->write();
                    });
  }

  websocket::stream<UpgradedStream> ws_;
  beast::flat_buffer buffer_;
  Server::Impl& server_;
  ConnectionId id_;
  bool open_ = false;
  int pending_ = 0;
  std::deque<std::string> outbox_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Server::Impl& server)
      : stream_(std::move(socket)), buffer_(kMaxHeaderBytes + kMaxBodyBytes), server_(server) {}

  ~HttpSession() {
    if (listed_ && !server_.shutting_down) server_.http_sessions.erase(place_);
  }

  // On the network thread.
  void start() {
    place_ = server_.http_sessions.insert(server_.http_sessions.end(), weak_from_this());
    listed_ = true;
    read();
  }

  // Makes room for a newer connection: closed, whatever it was doing.
  void evict() {
    server_.http_sessions.erase(place_);
    listed_ = false;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  void read() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->on_read(ec);
                     });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    if (ec) return;  // timed out, too large or malformed: the connection closes
    handle(parser_->release());
  }

  Response response(const Request& request, http::status status, std::string_view content_type,
                    std::string body) const {
    Response res{status, request.version()};
    res.set(http::field::server, "orva-bridge");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    if (!content_type.empty()) {
      res.set(http::field::content_type, beast::string_view(content_type.data(), content_type.size()));
    }
    res.body() = std::move(body);
    res.keep_alive(request.keep_alive());
    res.prepare_payload();
    return res;
  }

  std::string_view text(beast::string_view value) const { return {value.data(), value.size()}; }

  // Any page can cause refusals: their log is rate-limited.
  void log_refusal(std::string line) { server_.log_limited(*server_.refusals, std::move(line)); }
  // A refusal in the metrics, by reason ("origin", "host", "too_many_connections").
  void count_refusal(const char* reason) {
    server_.count([reason](Metrics& m) { m.refused(reason); });
  }

  void handle(Request request) {
    HttpRequest asked;
    asked.method = text(request.method_string());
    asked.target = text(request.target());
    asked.host = text(request[http::field::host]);
    if (request.find(http::field::origin) != request.end()) asked.origin = text(request[http::field::origin]);
    asked.upgrade = websocket::is_upgrade(request);
    asked.private_network = text(request["Access-Control-Request-Private-Network"]);
    const RouteContext context{server_.port, &server_.settings.origins, server_.connections,
                               server_.settings.max_connections,
                               server_.host != nullptr && server_.host->created(), &web_file};
    Route decided = route(asked, context);
    if (!decided.log.empty()) log_refusal(std::move(decided.log));
    if (!decided.counted_as.empty()) count_refusal(decided.counted_as.c_str());
    if (decided.action == Route::Action::upgrade) {
      ++server_.connections;
      std::make_shared<WsSession>(stream_.release_socket(), buffer_, server_)->start(std::move(request));
      return;
    }
    Response res = response(request, static_cast<http::status>(decided.status), decided.content_type,
                            std::move(decided.body));
    if (decided.close) res.keep_alive(false);
    for (const auto& [name, value] : decided.headers) res.set(name, value);
    send(std::move(res));
  }

  void send(Response res) {
    auto shared = std::make_shared<Response>(std::move(res));
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (!shared->keep_alive()) {
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                          return;
                        }
                        self->read();
                      });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Server::Impl& server_;
  // The session's place in server_.http_sessions while listed_.
  std::list<std::weak_ptr<HttpSession>>::iterator place_;
  bool listed_ = false;
};

void Server::Impl::accept(Listener& listener) {
  const auto accepted = [this, &listener](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !listener.acceptor.is_open()) return;
    if (ec) {
      // No descriptor left, as a rule: the connection waits in the kernel's
      // queue until a pause has passed.
      log_limited(*accept_errors, "cannot accept a connection: " + ec.message() + " (trying again in " +
                                      std::to_string(kAcceptPause.count()) + " ms)");
      listener.pause.expires_after(kAcceptPause);
      listener.pause.async_wait([this, &listener](beast::error_code wait_ec) {
        if (!wait_ec && listener.acceptor.is_open()) accept(listener);
      });
      return;
    }
    admit(std::move(socket));
    accept(listener);
  };
  listener.acceptor.async_accept(accepted);
}

void Server::Impl::admit(tcp::socket socket) {
  if (http_sessions.size() >= max_http) {
    // A page sends its request as it connects; the oldest connection is
    // the one that has waited longest without one (or takes longest).
    if (const auto oldest = http_sessions.front().lock()) {
      oldest->evict();
    } else {
      http_sessions.pop_front();
    }
    log_limited(*refusals, "closed the oldest of " + std::to_string(max_http) +
                               " plain HTTP connections to serve a new one");
  }
  std::make_shared<HttpSession>(std::move(socket), *this)->start();
}

void Server::Impl::log_limited(LimitedLog& limited, std::string line) {
  const auto now = RateLimitedLog::Clock::now();
  if (auto summary = limited.log.summary(now)) log_line(*summary);
  if (auto written = limited.log.note(std::move(line), now)) {
    log_line(*written);
    return;
  }
  arm(limited);
}

void Server::Impl::arm(LimitedLog& limited) {
  const auto due = limited.log.due();
  if (limited.armed || !due) return;
  limited.armed = true;
  limited.timer.expires_at(*due);
  limited.timer.async_wait([this, &limited](beast::error_code ec) {
    limited.armed = false;
    if (ec) return;
    if (auto summary = limited.log.summary(RateLimitedLog::Clock::now())) log_line(*summary);
    arm(limited);
  });
}

void Server::Impl::flush_logs() {
  for (LimitedLog* limited : {refusals.get(), accept_errors.get()}) {
    limited->timer.cancel();
    if (auto summary = limited->log.summary(RateLimitedLog::Clock::now(), true)) log_line(*summary);
  }
}

Server::Server(ServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Server::~Server() = default;

void Server::attach(ControlHost* host) { impl_->host = host; }

bool Server::listen(std::string& error) {
  const auto bind = [this](const net::ip::address& address, std::uint16_t port,
                           beast::error_code& ec) -> bool {
    tcp::acceptor acceptor(impl_->ioc);
    const tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec && address.is_v6()) acceptor.set_option(net::ip::v6_only(true), ec);
    if (!ec && !platform::prepare_listening_socket(static_cast<std::uintptr_t>(acceptor.native_handle()))) {
      ec = net::error::invalid_argument;
    }
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return false;
    impl_->port = acceptor.local_endpoint().port();
    impl_->addresses.push_back(address.is_v6() ? "[" + address.to_string() + "]:" + std::to_string(impl_->port)
                                               : address.to_string() + ":" + std::to_string(impl_->port));
    impl_->listeners.push_back(std::make_unique<Impl::Listener>(std::move(acceptor)));
    return true;
  };
  beast::error_code ec;
  if (!bind(net::ip::make_address_v4("127.0.0.1"), impl_->settings.port, ec)) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(impl_->settings.port) + ": " + ec.message();
    return false;
  }
  if (!bind(net::ip::make_address_v6("::1"), impl_->port, ec)) {
    const bool no_ipv6 = ec == net::error::address_family_not_supported ||
                         ec == boost::system::errc::address_not_available;
    if (!no_ipv6) {
      error = "cannot listen on [::1]:" + std::to_string(impl_->port) + ": " + ec.message();
      return false;
    }
    log_line("no IPv6 loopback on this machine: listening on 127.0.0.1 only");
  }
  if (const auto descriptors = platform::descriptor_limit()) {
    impl_->max_http = std::clamp<std::size_t>(*descriptors / 2, kFewestHttpConnections, kMostHttpConnections);
  }
  for (auto& listener : impl_->listeners) impl_->accept(*listener);
  return true;
}

std::uint16_t Server::port() const { return impl_->port; }

std::vector<std::string> Server::addresses() const { return impl_->addresses; }

void Server::run() { impl_->ioc.run(); }

void Server::stop() {
  net::post(impl_->ioc, [impl = impl_.get()] {
    for (auto& listener : impl->listeners) {
      beast::error_code ignored;
      listener->acceptor.close(ignored);
      listener->pause.cancel();
    }
    impl->flush_logs();
    for (auto& [id, weak] : impl->sessions) {
      if (auto session = weak.lock()) session->close();
    }
    impl->ioc.stop();
  });
}

void Server::deliver(ConnectionId connection, std::string message) {
  net::post(impl_->ioc, [impl = impl_.get(), connection, message = std::move(message)]() mutable {
    const auto it = impl->sessions.find(connection);
    if (it == impl->sessions.end()) return;
    if (auto session = it->second.lock()) session->answer(std::move(message));
  });
}

}  // namespace orva::bridge
