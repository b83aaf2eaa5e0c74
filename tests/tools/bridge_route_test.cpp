// What the bridge answers to an HTTP request, decided without a network:
// the status, the headers in their order, and the refusal's log line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/orva-bridge/route.h"

namespace orva::bridge {
namespace {

constexpr std::uint16_t kPort = 47611;
// Repeats kPort as text, as does kOwn. The three must change together, or the requests fail the
// Host check or the origin check.
constexpr const char* kHost = "127.0.0.1:47611";
constexpr const char* kTeller = "https://teller.example.bank";
constexpr const char* kOwn = "http://127.0.0.1:47611";

// Knows two paths and returns an empty WebFile for the others, which route() answers with 404. It
// is handed over as a function pointer, so the routing is tested without files on disk.
WebFile files(std::string_view path) {
  if (path == "/demo") return {"<html>", "text/html; charset=utf-8"};
  if (path == "/orva-control.js") return {"export {}", "text/javascript; charset=utf-8"};
  return {};
}

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Case {
  const char* what;
  const char* method;
  const char* target;
  const char* host;
  // No value means that the request has no Origin header, while "" means a header that is empty.
  // Both appear in the log as (none), but only the missing one lets the demo be opened by
  // navigation.
  std::optional<const char*> origin;
  bool upgrade;
  int status;  // 0: upgraded
  Headers headers;
  const char* log;
};

// The answer names one origin and not a wildcard, so it differs by asker. Vary tells caches to
// keep those answers apart.
const Headers kCors = {{"Access-Control-Allow-Origin", kTeller}, {"Vary", "Origin"}};
const Headers kNotAllowed = {{"Allow", "GET, OPTIONS"}};
const char* const kCsp =
    "default-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

TEST(BridgeRoute, EveryRequestGetsItsAnswerAndOneOriginCheck) {
  // The bridge's own origin is on this list because a navigation sends no Origin header and is
  // judged by the origin built from its Host. The second list leaves it out to show the refusal.
  const OriginPolicy origins({kTeller, kOwn});
  const OriginPolicy teller_only({kTeller});
  const Case cases[] = {
      {"host not loopback", "GET", "/health", "attacker.example:47611", kTeller, false, 421, {},
       "refused a request for host attacker.example:47611: not this machine's loopback service"},
      {"no host", "GET", "/health", "", kTeller, false, 421, {},
       "refused a request for host (none): not this machine's loopback service"},
      {"upgrade", "GET", "/", kHost, kTeller, true, 0, {}, ""},
      {"upgrade, other origin", "GET", "/", kHost, "https://attacker.example", true, 403, {},
       "refused a connection from origin https://attacker.example: not on the allow-list"},
      {"upgrade without origin", "GET", "/", kHost, std::nullopt, true, 403, {},
       "refused a connection from origin (none): not on the allow-list"},
      {"upgrade, other path (after the origin)", "GET", "/x", kHost, kTeller, true, 404, {}, ""},
      {"preflight", "OPTIONS", "/health", kHost, kTeller, false, 204,
       {kCors[0], kCors[1], {"Access-Control-Allow-Methods", "GET"}, {"Access-Control-Max-Age", "600"}}, ""},
      {"preflight, other origin", "OPTIONS", "/health", kHost, "https://a.example", false, 403, {},
       "refused a preflight from origin https://a.example: not on the allow-list"},
      {"preflight, other path", "OPTIONS", "/demo", kHost, kTeller, false, 404, {}, ""},
      {"health", "GET", "/health?x=1", kHost, kTeller, false, 200, kCors, ""},
      {"health, other origin", "GET", "/health", kHost, "null", false, 403, {},
       "refused /health for origin null: not on the allow-list"},
      {"health, empty origin", "GET", "/health", kHost, "", false, 403, {},
       "refused /health for origin (none): not on the allow-list"},
      {"health, post", "POST", "/health", kHost, kTeller, false, 405, kNotAllowed, ""},
      {"navigation to the demo", "GET", "/demo", kHost, std::nullopt, false, 200,
       {{"Content-Security-Policy", kCsp}}, ""},
      {"module with origin", "GET", "/orva-control.js", kHost, kTeller, false, 200, kCors, ""},
      {"demo under another name", "GET", "/demo", "localhost:47611", std::nullopt, false, 403, {},
       "refused /demo for origin http://localhost:47611: not on the allow-list"},
      {"module, other origin", "GET", "/orva-control.js", kHost, "https://a.example", false, 403, {},
       "refused /orva-control.js for origin https://a.example: not on the allow-list"},
      {"no such file (before the origin)", "GET", "/nothing", kHost, "https://a.example", false, 404, {}, ""},
      {"demo, post", "POST", "/demo", kHost, std::nullopt, false, 405, kNotAllowed, ""},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.method = c.method;
    request.target = c.target;
    request.host = c.host;
    // Set only when the case has an origin; otherwise the field keeps its default, as for a
    // request without the header.
    if (c.origin) request.origin = *c.origin;
    request.upgrade = c.upgrade;
    // No connection is open out of at most 4 and the control is reported as created, so neither
    // can be the cause of a refusal in this table.
    const RouteContext context{kPort, &origins, 0, 4, true, &files};
    const Route r = route(request, context);
    SCOPED_TRACE(c.what);
    if (c.status == 0) {
      EXPECT_EQ(r.action, Route::Action::upgrade);
    } else {
      EXPECT_EQ(r.action, Route::Action::respond);
      EXPECT_EQ(r.status, c.status);
    }
    // Vectors compare element by element, so the order of the headers counts as well as their
    // content.
    EXPECT_EQ(r.headers, c.headers);
    EXPECT_EQ(r.log, c.log);
    // The metrics count the logged refusals by reason, not a missing path
    // or method.
    EXPECT_EQ(r.counted_as, c.status == 421 ? "host" : c.status == 403 ? "origin" : "");
    // Refusals are plain text and close the connection; answers keep it.
    const bool refused = c.status >= 400;
    EXPECT_EQ(r.close, refused);
    if (refused) {
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    }
  }

  // The bridge's own origin unlisted: the navigation is refused with it
  // named in the log.
  HttpRequest navigation;
  navigation.method = "GET";
  navigation.target = "/demo";
  navigation.host = kHost;
  const Route refused = route(navigation, {kPort, &teller_only, 0, 4, true, &files});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "origin not allowed\n");
  EXPECT_EQ(refused.log, "refused /demo for origin http://127.0.0.1:47611: not on the allow-list");
  EXPECT_EQ(refused.counted_as, "origin");
}

TEST(BridgeRoute, ConnectionsPrivateNetworkAndBodies) {
  const OriginPolicy origins({kTeller});
  HttpRequest upgrade;
  upgrade.method = "GET";
  upgrade.target = "/";
  // The IPv6 loopback address is accepted as Host just like 127.0.0.1.
  upgrade.host = "[::1]:47611";
  upgrade.origin = kTeller;
  upgrade.upgrade = true;
  // Four open connections of at most four: the request would pass every other check, as the same
  // one with three open shows below, so the 503 comes from the limit alone.
  const Route full = route(upgrade, {kPort, &origins, 4, 4, true, &files});
  EXPECT_EQ(full.status, 503);
  EXPECT_EQ(full.body, "too many connections\n");
  EXPECT_EQ(full.log, "refused a connection from https://teller.example.bank: 4 connections are open");
  EXPECT_EQ(full.counted_as, "too_many_connections");
  EXPECT_EQ(route(upgrade, {kPort, &origins, 3, 4, true, &files}).action, Route::Action::upgrade);

  HttpRequest preflight;
  preflight.method = "OPTIONS";
  preflight.target = "/orva-control.js";
  preflight.host = kHost;
  preflight.origin = kTeller;
  // The value is compared without regard to case. Either spelling adds a fifth header after the
  // four that each allowed preflight gets.
  for (const char* asked : {"true", "TRUE"}) {
    preflight.private_network = asked;
    const Route r = route(preflight, {kPort, &origins, 0, 4, true, &files});
    // Stops the test here on a wrong count, since back() on an empty vector is undefined.
    ASSERT_EQ(r.headers.size(), 5u) << asked;
    EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>("Access-Control-Allow-Private-Network", "true")));
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.content_type.empty());
  }
  // Any value but true must not bring the extra header: the count is back at four.
  preflight.private_network = "false";
  EXPECT_EQ(route(preflight, {kPort, &origins, 0, 4, true, &files}).headers.size(), 4u);

  HttpRequest module;
  module.method = "GET";
  module.target = "/orva-control.js";
  module.host = kHost;
  module.origin = kTeller;
  const Route served = route(module, {kPort, &origins, 0, 4, true, &files});
  EXPECT_EQ(served.body, "export {}");
  EXPECT_EQ(served.content_type, "text/javascript; charset=utf-8");

  // Copies host and origin from the module's request, so only the path differs. The context now
  // says that the control was not created, and /health still answers, with that fact in its body.
  HttpRequest health = module;
  health.target = "/health";
  const Route answered = route(health, {kPort, &origins, 0, 4, false, &files});
  EXPECT_EQ(answered.content_type, "application/json");
  // Only this part of the JSON is looked for, so other fields can be added without touching the
  // test.
  EXPECT_NE(answered.body.find(R"("control":{"created":false)"), std::string::npos) << answered.body;
}

}  // namespace
}  // namespace orva::bridge
