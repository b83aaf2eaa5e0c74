#include "common/result_codes.h"
#include "tools/container/control_client.h"

// The automation results a container names in its messages, in the wording
// of the result-code table, a call's outcome on one line, and a call's words
// taken apart; shared by the control's hosts on every system.
namespace orva::container {

std::string describe_result(OrvaResult result) {
  const auto code = static_cast<std::int32_t>(result);
  std::string text = result_codes::code_text(code);
  for (const auto* entry : result_codes::find(code)) {
    if (entry->name != nullptr) return text + " " + entry->name + " (" + entry->meaning + ")";
  }
  return text;
}

std::string CallOutcome::line() const {
  if (!ok) return text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  if (const auto* answer = std::get_if<std::string>(&value)) return *answer;
  return {};
}

CallOutcome CallOutcome::failed(std::string text, OrvaResult result) {
  CallOutcome outcome;
  outcome.text = std::move(text);
  outcome.result = result;
  return outcome;
}

CallOutcome ControlClient::call(const std::vector<std::string>& words) {
  if (words.empty()) return CallOutcome::failed("nothing to call");
  if (words[0] == "get" || words[0] == "put") {
    const bool put = words[0] == "put";
    if (words.size() != (put ? 3u : 2u)) {
      return CallOutcome::failed(put ? "usage: put NAME VALUE" : "usage: get NAME");
    }
    return invoke(put ? CallKind::put : CallKind::get, words[1],
                  std::vector<std::string>(words.begin() + 2, words.end()));
  }
  return invoke(CallKind::method, words[0], std::vector<std::string>(words.begin() + 1, words.end()));
}

}  // namespace orva::container
