#pragma once
// Windows: a COM automation object created by its ProgID in the calling
// thread's single-threaded apartment, its members called by name with text
// arguments, as a script host calls them; and the thread's message window,
// through which other threads have a function run on that thread. Only the
// Windows backend implements it (on POSIX the control is reached through
// its own method table, tools/container).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orva::platform {

enum class AutomationCall { method, get, put };

struct AutomationAnswer {
  bool ok = false;
  // Succeeded: the value's VARTYPE and the value, a text as 8-bit text in
  // the system's ANSI code page, an integer (I2 or I4) as a number; both
  // empty for nothing. Failed: the HRESULT, the argument it names (from 0)
  // for a type mismatch or an overflow, and a description.
  std::string text;
  std::int32_t number = 0;
  std::uint16_t type = 0;
  std::int32_t result = 0;
  std::uint32_t arg_err = 0;
};

class AutomationObject {
 public:
  using PumpFn = void (*)(void* context);

  AutomationObject();
  ~AutomationObject();
  AutomationObject(const AutomationObject&) = delete;
  AutomationObject& operator=(const AutomationObject&) = delete;

  // On the thread that makes every later call: enters a single-threaded
  // apartment, makes the thread's message window and creates the object by
  // its ProgID (CoCreateInstance, in-process). False with a message.
  bool create(const std::string& progid, std::string& error);

  // A call by name; texts cross as BSTRs converted from and to the ANSI
  // code page.
  AutomationAnswer invoke(AutomationCall kind, const std::string& name,
                          const std::vector<std::string>& args);

  // The function run on the object's thread, from its message loop or from
  // a wait of the object's that dispatches messages, after request_pump().
  void set_pump(PumpFn pump, void* context);
  // Any thread: posts the message that runs the pump function.
  void request_pump();

  // Releases the object, the window and the apartment; on the thread of
  // create().
  void release();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orva::platform
