#include "tools/orva-bridge/protocol.h"

#include <cstdint>

namespace orva::bridge {
namespace {

using container::CallKind;
using container::CallOutcome;
using nlohmann::json;

ParsedRequest refused(ErrorCode code, std::string message, json id = nullptr) {
  ParsedRequest parsed;
  parsed.error = code;
  parsed.message = std::move(message);
  parsed.id = std::move(id);
  return parsed;
}

// Characters of a UTF-8 text (the parser has checked it): every byte but
// the continuation bytes starts one.
std::size_t utf8_characters(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

bool valid_id(const json& id) {
  if (id.is_number_integer()) return true;
  if (!id.is_string()) return false;
  const std::size_t chars = utf8_characters(id.get_ref<const std::string&>());
  return chars >= 1 && chars <= kMaxIdChars;
}

// A member name as the control knows them: letters, digits and '_'.
bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameChars) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// One argument as the text the control receives: a text as it is, a whole
// number as its decimal text (as a script engine hands a number to a text
// parameter). Empty message on success.
std::string argument_text(const json& value, std::size_t position, std::string& text) {
  const std::string where = "argument " + std::to_string(position + 1);
  if (value.is_string()) {
    if (!utf8_to_text(value.get_ref<const std::string&>(), text)) {
      return where + " holds a character above U+00FF (texts travel as 8-bit bytes)";
    }
    if (text.size() > kMaxArgumentChars) {
      return where + " is longer than " + std::to_string(kMaxArgumentChars) + " characters";
    }
    return {};
  }
  if (value.is_number_integer()) {
    text = value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                      : std::to_string(value.get<std::int64_t>());
    return {};
  }
  return where + " must be a text or a whole number";
}

}  // namespace

const char* error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::malformed:
      return "malformed";
    case ErrorCode::too_large:
      return "too_large";
    case ErrorCode::unknown_method:
      return "unknown_method";
    case ErrorCode::unknown_property:
      return "unknown_property";
    case ErrorCode::bad_argument_count:
      return "bad_argument_count";
    case ErrorCode::bad_argument:
      return "bad_argument";
    case ErrorCode::busy:
      return "busy";
    case ErrorCode::not_allowed:
      return "not_allowed";
    case ErrorCode::no_control:
      return "no_control";
    case ErrorCode::failed:
      break;
  }
  return "failed";
}

ParsedRequest parse_request(std::string_view message) {
  if (message.size() > kMaxMessageBytes) {
    return refused(ErrorCode::too_large, "a message may hold at most " +
                                             std::to_string(kMaxMessageBytes) + " bytes");
  }
  // The parser takes a NUL byte for the end of its input; JSON holds none
  // (a string holds it escaped, as \u0000).
  if (message.find('\0') != std::string_view::npos) {
    return refused(ErrorCode::malformed, "the message is not JSON");
  }
  const json doc = json::parse(message.begin(), message.end(), nullptr, false);
  if (doc.is_discarded()) return refused(ErrorCode::malformed, "the message is not JSON");
  if (!doc.is_object()) return refused(ErrorCode::malformed, "a request is a JSON object");

  const auto id_at = doc.find("id");
  if (id_at == doc.end() || !valid_id(*id_at)) {
    return refused(ErrorCode::malformed, "a request needs an id: a whole number or a text of 1 to " +
                                             std::to_string(kMaxIdChars) + " characters");
  }
  const json& id = *id_at;

  static constexpr struct {
    const char* key;
    CallKind kind;
  } kKinds[] = {{"call", CallKind::method}, {"get", CallKind::get}, {"put", CallKind::put}};
  const char* kind_key = nullptr;
  ParsedRequest parsed;
  for (const auto& k : kKinds) {
    if (!doc.contains(k.key)) continue;
    if (kind_key != nullptr) {
      return refused(ErrorCode::malformed, "a request has one of call, get and put", id);
    }
    kind_key = k.key;
    parsed.request.kind = k.kind;
  }
  if (kind_key == nullptr) {
    return refused(ErrorCode::malformed, "a request needs call, get or put", id);
  }
  const json& name = doc.at(kind_key);
  if (!name.is_string() || !valid_name(name.get_ref<const std::string&>())) {
    return refused(ErrorCode::malformed,
                   std::string(kind_key) + " must name a member (letters, digits, _; at most " +
                       std::to_string(kMaxNameChars) + ")",
                   id);
  }
  for (const auto& [key, value] : doc.items()) {
    if (key != "id" && key != kind_key && key != "args" && key != "value") {
      return refused(ErrorCode::malformed, "unknown field " + json(key).dump(), id);
    }
  }

  std::vector<json> values;
  if (parsed.request.kind == CallKind::method) {
    if (doc.contains("value")) return refused(ErrorCode::malformed, "a call has args, not value", id);
    if (const auto args = doc.find("args"); args != doc.end()) {
      if (!args->is_array()) return refused(ErrorCode::malformed, "args must be an array", id);
      if (args->size() > kMaxArguments) {
        return refused(ErrorCode::bad_argument_count,
                       "at most " + std::to_string(kMaxArguments) + " arguments", id);
      }
      values.assign(args->begin(), args->end());
    }
  } else if (parsed.request.kind == CallKind::get) {
    if (doc.contains("args") || doc.contains("value")) {
      return refused(ErrorCode::malformed, "a get has no args and no value", id);
    }
  } else {
    if (doc.contains("args")) return refused(ErrorCode::malformed, "a put has value, not args", id);
    const auto value = doc.find("value");
    if (value == doc.end()) return refused(ErrorCode::malformed, "a put needs a value", id);
    values.push_back(*value);
  }

  parsed.request.args.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string text;
    if (std::string problem = argument_text(values[i], i, text); !problem.empty()) {
      return refused(ErrorCode::bad_argument, std::move(problem), id);
    }
    parsed.request.args.push_back(std::move(text));
  }
  parsed.ok = true;
  parsed.request.id = id;
  parsed.request.name = name.get<std::string>();
  return parsed;
}

std::string answer_message(const json& id, CallKind kind, const CallOutcome& outcome) {
  if (outcome.ok) {
    json answer = {{"id", id}};
    if (const auto* text = std::get_if<std::string>(&outcome.value)) {
      answer["result"] = text_to_utf8(*text);
    } else if (const auto* number = std::get_if<std::int32_t>(&outcome.value)) {
      answer["result"] = *number;
    } else {
      answer["result"] = nullptr;
    }
    return answer.dump();
  }
  const bool method = kind == CallKind::method;
  ErrorCode code = ErrorCode::failed;
  switch (outcome.result) {
    case ORVA_DISP_E_UNKNOWNNAME:
    case ORVA_DISP_E_MEMBERNOTFOUND:
      code = method ? ErrorCode::unknown_method : ErrorCode::unknown_property;
      break;
    case ORVA_DISP_E_BADPARAMCOUNT:
      code = ErrorCode::bad_argument_count;
      break;
    case ORVA_DISP_E_TYPEMISMATCH:
    case ORVA_DISP_E_OVERFLOW:
      code = ErrorCode::bad_argument;
      break;
    case ORVA_E_NOTIMPL:
      code = ErrorCode::not_allowed;
      break;
    default:
      break;
  }
  // The description names the member and the control's result, which helps
  // support; it never holds an argument.
  return error_message(id, code, text_to_utf8(outcome.text));
}

std::string error_message(const json& id, ErrorCode code, std::string_view message) {
  const json answer = {{"id", id},
                       {"error", {{"code", error_code_name(code)}, {"message", std::string(message)}}}};
  return answer.dump();
}

std::string text_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

bool utf8_to_text(std::string_view utf8, std::string& bytes) {
  bytes.clear();
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      bytes.push_back(static_cast<char>(b));
      continue;
    }
    // Only U+0080 to U+00FF fit a byte: lead bytes C2 and C3.
    if ((b != 0xC2 && b != 0xC3) || i + 1 >= utf8.size()) return false;
    const auto next = static_cast<unsigned char>(utf8[i + 1]);
    if ((next & 0xC0) != 0x80) return false;
    bytes.push_back(static_cast<char>(((b & 0x03) << 6) | (next & 0x3F)));
    ++i;
  }
  return true;
}

}  // namespace orva::bridge
