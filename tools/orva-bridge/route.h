#pragma once
// What the bridge answers to an HTTP request, decided apart from the
// network: the Host check, the one Origin check, the paths and methods, and
// the headers of the answer. server.cpp turns the decision into a response
// on the wire (or a WebSocket connection).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/orva-bridge/origin_policy.h"
#include "tools/orva-bridge/web_content.h"

namespace orva::bridge {

// The preflight's answer may be cached this long (seconds).
inline constexpr const char* kPreflightMaxAge = "600";

// What of a request decides its answer.
struct HttpRequest {
  std::string_view method;  // "GET", "OPTIONS", ...
  std::string_view target;  // "/health?x": the query is ignored
  std::string_view host;    // the Host header (empty when absent)
  // The Origin header; nullopt when absent.
  std::optional<std::string_view> origin;
  bool upgrade = false;  // a WebSocket upgrade request
  // Access-Control-Request-Private-Network (empty when absent).
  std::string_view private_network;
};

// The state a decision reads.
struct RouteContext {
  std::uint16_t port = 0;
  const OriginPolicy* origins = nullptr;
  int connections = 0;  // WebSocket connections open (or in their handshake)
  int max_connections = 0;
  bool control_created = false;
  // The built-in files; web_file in the program.
  WebFile (*files)(std::string_view path) = nullptr;
};

struct Route {
  // upgrade: the connection becomes a WebSocket connection (the server
  // counts it); respond: the answer below is sent.
  enum class Action { respond, upgrade };
  Action action = Action::respond;
  int status = 200;
  std::string content_type;  // none when empty
  std::string body;
  // A refusal closes the connection after its answer.
  bool close = false;
  // Headers set after the common ones (Server, Cache-Control,
  // X-Content-Type-Options, Content-Type), in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  // The line for the bridge's (rate-limited) log of refusals; empty: none.
  std::string log;
  // The reason the bridge's metrics count the refusal under ("host",
  // "origin", "too_many_connections"); empty: not counted. Set with log.
  std::string counted_as;
};

Route route(const HttpRequest& request, const RouteContext& context);

// A header value as it may appear in the bridge's log: printable ASCII,
// bounded; "(none)" when empty.
std::string loggable(std::string_view value);

}  // namespace orva::bridge
