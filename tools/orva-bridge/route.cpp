#include "tools/orva-bridge/route.h"

#include "tools/orva-bridge/health.h"

namespace orva::bridge {
namespace {

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Route refusal(int status, const std::string& reason, std::string log = {}, std::string counted_as = {}) {
  Route r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = reason + "\n";
  r.close = true;
  r.log = std::move(log);
  r.counted_as = std::move(counted_as);
  return r;
}

Route not_found() { return refusal(404, "not found"); }

Route not_allowed() {
  Route r = refusal(405, "method not allowed");
  r.headers.emplace_back("Allow", "GET, OPTIONS");
  return r;
}

// CORS headers for an allowed origin: that origin only, no credentials.
void allow_origin(Route& r, std::string_view origin) {
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  r.headers.emplace_back("Vary", "Origin");
}

// What a request asks for, before its origin is checked.
enum class Kind { upgrade, preflight, health, file };

}  // namespace

std::string loggable(std::string_view value) {
  std::string out;
  for (const char c : value.substr(0, 120)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  if (value.size() > 120) out += "...";
  return out.empty() ? "(none)" : out;
}

Route route(const HttpRequest& request, const RouteContext& context) {
  if (!loopback_host(request.host, context.port)) {
    return refusal(421, "host not served",
                   "refused a request for host " + loggable(request.host) +
                       ": not this machine's loopback service",
                   "host");
  }
  const std::string_view path = path_of(request.target);
  const std::string_view origin = request.origin.value_or(std::string_view());
  const bool get = request.method == "GET";

  Kind kind = Kind::file;
  WebFile file;
  if (request.upgrade) {
    kind = Kind::upgrade;
  } else if (request.method == "OPTIONS") {
    kind = Kind::preflight;
  } else if (path == "/health") {
    kind = Kind::health;
  } else {
    file = context.files != nullptr ? context.files(path) : WebFile{};
    if (file.content_type.empty()) return not_found();
  }

  // The one origin check. A navigation carries no Origin: the page is then
  // the bridge's own origin's, which must be listed for a file to be served.
  const std::string own_origin = "http://" + std::string(request.host);
  const std::string_view checked =
      kind == Kind::file && !request.origin ? std::string_view(own_origin) : origin;
  if (!context.origins->allows(checked)) {
    std::string what;
    switch (kind) {
      case Kind::upgrade:
        what = "a connection from origin ";
        break;
      case Kind::preflight:
        what = "a preflight from origin ";
        break;
      case Kind::health:
        what = "/health for origin ";
        break;
      case Kind::file:
        what = std::string(path) + " for origin ";
        break;
    }
    return refusal(403, "origin not allowed",
                   "refused " + what + loggable(checked) + ": not on the allow-list", "origin");
  }

  switch (kind) {
    case Kind::upgrade: {
      if (path != "/") return not_found();
      if (context.connections >= context.max_connections) {
        return refusal(503, "too many connections",
                       "refused a connection from " + loggable(origin) + ": " +
                           std::to_string(context.max_connections) + " connections are open",
                       "too_many_connections");
      }
      Route r;
      r.action = Route::Action::upgrade;
      return r;
    }
    case Kind::preflight: {
      if (path != "/health" && path != "/orva-control.js") return not_found();
      Route r;
      r.status = 204;
      allow_origin(r, origin);
      r.headers.emplace_back("Access-Control-Allow-Methods", "GET");
      r.headers.emplace_back("Access-Control-Max-Age", kPreflightMaxAge);
      // A public page reaching a loopback service: the browser asks first
      // (and, where it asks the user, shows its permission prompt).
      if (equals_ignoring_case(request.private_network, "true")) {
        r.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
      }
      return r;
    }
    case Kind::health: {
      if (!get) return not_allowed();
      Route r;
      r.content_type = "application/json";
      r.body = health_json(context.control_created);
      allow_origin(r, origin);
      return r;
    }
    case Kind::file:
      break;
  }
  if (!get) return not_allowed();
  Route r;
  r.content_type = std::string(file.content_type);
  r.body = std::string(file.body);
  if (request.origin) allow_origin(r, origin);
  if (path == "/demo") {
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'self'; connect-src 'self'; frame-ancestors 'none'; "
                           "base-uri 'none'; form-action 'none'");
  }
  return r;
}

}  // namespace orva::bridge
