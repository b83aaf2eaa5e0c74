#pragma once
// The bridge's messages: one JSON request per WebSocket text message, one
// JSON answer for each, matched by the request's id (docs/bridge.md, "Protocol").
//
//   {"id": 7, "call": "NTgetICCardInfo", "args": [1, "AIJ", "", "1", "9600", ""]}
//   {"id": 8, "get": "sBalance"}
//   {"id": 9, "put": "sBalance", "value": "1"}
// answered by
//   {"id": 7, "result": "0|A019...|0"}       a text exactly as the control gave it
//   {"id": 11, "result": 0}                  an I2 or I4 answer
//   {"id": 12, "result": null}               a method that returns nothing
//   {"id": 7, "error": {"code": "busy", "message": "..."}}
//
// Texts are the control's 8-bit texts (GBK for Chinese). In JSON each byte
// is the character of the same code (U+0000 to U+00FF), both ways, so that
// every answer byte arrives unchanged; an argument holding a character above
// U+00FF is refused.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/container/control_client.h"

namespace orva::bridge {

// Bounds of what a request may carry. A text argument is at most as long as
// the longest text the control takes (ARPC, lpicappdata); the control cuts
// each argument to its own kind's maximum below that.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024;
inline constexpr std::size_t kMaxArgumentChars = 1023;
inline constexpr std::size_t kMaxArguments = 16;
inline constexpr std::size_t kMaxNameChars = 64;
inline constexpr std::size_t kMaxIdChars = 64;

enum class ErrorCode {
  malformed,           // not JSON, not a request object, a field of the wrong kind
  too_large,           // the message is over kMaxMessageBytes
  unknown_method,      // no method of that name (or the name is a property)
  unknown_property,    // no property of that name (or the name is a method)
  bad_argument_count,  // the method takes another number of arguments
  bad_argument,        // an argument of the wrong kind, too long, or not convertible
  busy,                // another page's call is running, or too many calls are pending
  not_allowed,         // a call that cannot run now (or never through the bridge)
  no_control,          // the bridge could not create the control
  failed,              // the control refused the call for another reason
};

// "malformed", "too_large", ... as they travel in the error object.
const char* error_code_name(ErrorCode code);

struct Request {
  nlohmann::json id;  // a number or a short text, echoed in the answer
  container::CallKind kind = container::CallKind::method;
  std::string name;
  std::vector<std::string> args;  // the control's 8-bit texts
};

struct ParsedRequest {
  bool ok = false;
  Request request;  // when ok
  // When not ok: the error, and the request's id when it could be read
  // (null otherwise).
  ErrorCode error = ErrorCode::malformed;
  std::string message;
  nlohmann::json id;
};

// Checks and reads one request message. Nothing in it reaches the control
// unless this succeeds.
ParsedRequest parse_request(std::string_view message);

// The answer to a request: its result, or the control's refusal mapped to a
// structured error.
std::string answer_message(const nlohmann::json& id, container::CallKind kind,
                           const container::CallOutcome& outcome);
std::string error_message(const nlohmann::json& id, ErrorCode code, std::string_view message);

// The control's 8-bit text as a JSON (UTF-8) string: each byte becomes the
// character of the same code.
std::string text_to_utf8(std::string_view bytes);
// The reverse; false when the text holds a character above U+00FF.
bool utf8_to_text(std::string_view utf8, std::string& bytes);

}  // namespace orva::bridge
