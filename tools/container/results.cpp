#include "common/result_codes.h"
#include "tools/container/control_client.h"

// The automation results a container names in its messages, in the wording
// of the result-code table, and a call's outcome on one line; shared by the
// control's hosts on every system.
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

}  // namespace orva::container
