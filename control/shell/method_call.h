#pragma once
// A dispatch call as the methods see it: the arguments already converted to
// their declared types, and the answer as a plain value. The automation layer
// (dispatcher.h) converts to and from the container's typed values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/secure_wipe.h"

namespace orva::control {

using ArgValue = std::variant<std::int16_t, std::int32_t, std::string>;

class MethodArgs {
 public:
  MethodArgs() = default;
  explicit MethodArgs(std::vector<ArgValue> values) : values_(std::move(values)) {}
  // count arguments, each an I2 of 0 until set() replaces it.
  explicit MethodArgs(std::size_t count) : values_(count) {}
  MethodArgs(MethodArgs&&) = default;
  MethodArgs& operator=(MethodArgs&&) = default;
  MethodArgs(const MethodArgs&) = delete;
  MethodArgs& operator=(const MethodArgs&) = delete;
  // The texts are wiped when the call is over: one of them may be a PIN.
  ~MethodArgs() {
    for (auto& v : values_) {
      if (auto* s = std::get_if<std::string>(&v)) platform::secure_wipe(s->data(), s->size());
    }
  }

  std::size_t size() const { return values_.size(); }
  // The slot of argument i, for the dispatcher to convert into: a text put
  // there is wiped with the others, however the call ends.
  ArgValue& slot(std::size_t i) { return values_.at(i); }
  // The argument at position i as declared; the dispatcher guarantees the
  // count and the types before a method runs.
  std::int16_t i2(std::size_t i) const { return std::get<std::int16_t>(values_.at(i)); }
  std::int32_t i4(std::size_t i) const { return std::get<std::int32_t>(values_.at(i)); }
  // A text argument as the method receives it: an 8-bit string, which ends
  // at its first zero byte.
  std::string_view text(std::size_t i) const {
    const std::string& s = std::get<std::string>(values_.at(i));
    return std::string_view(s.c_str());
  }

 private:
  std::vector<ArgValue> values_;
};

// std::monostate: the method returns nothing.
using MethodAnswer = std::variant<std::monostate, std::int16_t, std::int32_t, std::string>;

using MethodHandler = MethodAnswer (*)(const MethodArgs& args);

}  // namespace orva::control
