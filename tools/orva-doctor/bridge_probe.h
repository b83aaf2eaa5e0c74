#pragma once
// Whether the bridge listens: one GET /health to 127.0.0.1 on its port.
#include <cstdint>
#include <string>

namespace orva::doctor {

struct BridgeAnswer {
  bool connected = false;  // something accepted the connection
  int status = 0;          // the HTTP status of the answer, 0 when none came
  std::string body;        // the answer's body (at most 64 KiB are read)
  std::string error;       // why nothing or no answer came, for a person
};

// Asks http://127.0.0.1:<port>/health with the Origin given ("" for none),
// waiting at most timeout_ms in all.
BridgeAnswer ask_bridge_health(std::uint16_t port, const std::string& origin, int timeout_ms);

}  // namespace orva::doctor
