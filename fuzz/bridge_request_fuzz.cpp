// Feeds arbitrary WebSocket messages to the bridge's request reader: a
// message is either a request within the bounds or refused with a code and
// a message, and every answer it leads to is valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/orva-bridge/protocol.h"

using namespace orva::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bridge reads no message over its frame limit; a little over the
  // request limit shows the too_large refusal.
  if (size > kMaxMessageBytes + 64) return 0;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const ParsedRequest parsed = parse_request(message);
  if (!parsed.ok) {
    if (parsed.message.empty()) std::abort();
    if (!nlohmann::json::accept(error_message(parsed.id, parsed.error, parsed.message))) std::abort();
    return 0;
  }
  const Request& r = parsed.request;
  if (r.name.empty() || r.name.size() > kMaxNameChars || r.args.size() > kMaxArguments) std::abort();
  for (const std::string& arg : r.args) {
    if (arg.size() > kMaxArgumentChars) std::abort();
    std::string back;
    if (!utf8_to_text(text_to_utf8(arg), back) || back != arg) std::abort();
  }
  orva::container::CallOutcome outcome;
  outcome.ok = true;
  outcome.type = ORVA_VT_BSTR;
  outcome.value = r.args.empty() ? std::string("\x90\xFF") : r.args.front();
  if (!nlohmann::json::accept(answer_message(r.id, r.kind, outcome))) std::abort();
  return 0;
}
