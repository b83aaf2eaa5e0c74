#pragma once
// The container side of the control: finds the control's module by its
// ProgID in the registry, loads it, creates the control through the module's
// class factory and calls its members by name with text arguments, as a
// script host would; and the module's self-registration.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control/include/orva_automation.h"
#include "platform/dynamic_library.h"

namespace orva::platform {
class AutomationObject;
}

namespace orva::container {

// A member's answer: nothing (a method that returns nothing), a text
// exactly as returned, or an integer (I2 or I4).
using CallValue = std::variant<std::monostate, std::string, std::int32_t>;

struct CallOutcome {
  bool ok = false;
  // Failed: the error's description.
  std::string text;
  // Succeeded: the answer.
  CallValue value;
  // Succeeded: the answer's type (ORVA_VT_EMPTY for a method that returns
  // nothing). Failed: the automation result, and for a type mismatch or an
  // overflow the argument's position (from 0).
  OrvaVarType type = ORVA_VT_EMPTY;
  OrvaResult result = ORVA_S_OK;
  std::uint32_t arg_err = 0;

  // The outcome on one line: a text exactly as returned, an integer in
  // decimal, empty for nothing; the error's description when failed.
  std::string line() const;

  // A failed call with its description and automation result.
  static CallOutcome failed(std::string text, OrvaResult result = ORVA_E_FAIL);
};

enum class CallKind { method, get, put };

class ControlClient {
 public:
  ControlClient() = default;
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Finds the ProgID's class and module in the registry (see
  // registry/registry.h), loads the module (module_override instead
  // when not empty: a path, or a name searched along the library path) and
  // creates the control. On Windows (control_client_com.cpp) the control is
  // created by its ProgID through COM, in the calling thread's
  // single-threaded apartment, and every later call must come from that
  // thread; module_override is not supported there. False with a message on failure, among them a
  // ProgID that is not registered.
  bool create(const std::string& module_override, const std::string& progid, std::string& error);

  // One call: {METHOD, ARG...}, {"get", NAME} or {"put", NAME, VALUE}. Every
  // argument travels as text; the control converts it to the declared type.
  CallOutcome call(const std::vector<std::string>& words);
  // The same call with the kind and the member named apart: a method with
  // its arguments, a property get without any, a put with the new value.
  CallOutcome invoke(CallKind kind, const std::string& name, const std::vector<std::string>& args);

  // The interface description, one member per line.
  std::string describe() const;

  // The host hooks (see OrvaHostHooks). request_pump may be called from any
  // thread once create() succeeded. On Windows the pump function runs from
  // the thread's message window, whose message the control's waits dispatch
  // (and the thread's own message loop, outside a call).
  bool set_pump(OrvaPumpFn pump, void* context);
  void request_pump();

  // The about box's text, or nullopt when the control does not give it.
  std::optional<std::string> about_text() const;

  // Releases the control and unloads the module when it allows it.
  void release();

 private:
  platform::DynamicLibrary library_;
  OrvaDispatch* control_ = nullptr;
  OrvaHostHooks* hooks_ = nullptr;
  OrvaResult (*can_unload_)(void) = nullptr;  // DllCanUnloadNow (not on Windows)
  // Windows: the control as a COM object (owned).
  platform::AutomationObject* automation_ = nullptr;
};

struct RegistrationOutcome {
  bool ok = false;
  // "DllRegisterServer in MODULE succeeded." or what failed.
  std::string text;
};

// Loads module (a path, or a name on the library path) and runs its
// DllRegisterServer, or its DllUnregisterServer, as a registration tool does.
RegistrationOutcome run_self_registration(const std::string& module, bool unregister);

// "0x80004001 E_NOTIMPL (not implemented)" and the like.
std::string describe_result(OrvaResult result);

}  // namespace orva::container
