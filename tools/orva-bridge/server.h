#pragma once
// The bridge's network side: HTTP and WebSocket on the loopback interface
// only (127.0.0.1 and ::1), served on one thread of its own.
//
//   GET /                 WebSocket upgrade: the control's calls (protocol.h)
//   GET /health           version, whether the control exists, the COM mapping
//   GET /demo             the demo teller page
//   GET /orva-control.js  the page module
//   OPTIONS /health, /orva-control.js   CORS and private-network preflight
//
// Every request is checked before anything else: its Host must name the
// loopback service (127.0.0.1, [::1] or localhost with the bridge's port),
// and the upgrade, /health and the preflight need an Origin on the
// allow-list. The page and the module, fetched without an Origin (a
// navigation), are served only when the bridge's own origin is listed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/orva-bridge/control_host.h"
#include "tools/orva-bridge/origin_policy.h"

namespace orva::bridge {

// How many requests of one connection may wait for their answers; more are
// answered busy at once.
inline constexpr int kMaxPendingPerConnection = 16;
// A message over kMaxMessageBytes gets a too_large answer; one over this is
// not read at all: the connection is closed (status 1009).
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

struct ServerSettings {
  std::uint16_t port = 0;
  OriginPolicy origins;
  int max_connections = 4;
  // Pages connected and refusals are counted there (none when null).
  Metrics* metrics = nullptr;
};

class Server final : public AnswerSink {
 public:
  explicit Server(ServerSettings settings);
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The control host the calls go to; before run().
  void attach(ControlHost* host);
  // Binds 127.0.0.1 and ::1 on the port (port 0: a free one, the same on
  // both). ::1 is skipped where the machine has no IPv6 loopback.
  bool listen(std::string& error);
  std::uint16_t port() const;
  // "127.0.0.1:47611", "[::1]:47611": what listen() bound.
  std::vector<std::string> addresses() const;

  // The network thread: serves until stop().
  void run();
  // Any thread.
  void stop();

  // Any thread (the control thread): an answer for a connection; dropped
  // when the connection is gone.
  void deliver(ConnectionId connection, std::string message) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva::bridge
