// The container side of the control on Windows: the control is a registered
// COM class, created by its ProgID in the calling thread's apartment.
#include "platform/host/automation_object.h"
#include "tools/container/control_client.h"

namespace orva::container {
ControlClient::~ControlClient() { release(); }

// Refuses a module path, then replaces any control held so far. The refusal comes before
// release(), so an existing control survives it.
bool ControlClient::create(const std::string& module_override, const std::string& progid,
                           std::string& error) {
  if (!module_override.empty()) {
    error = "on Windows the control is created by its registered ProgID (regsvr32 QXB_KRDS_ORVA.ocx); "
            "a module path is not supported";
    return false;
  }
  release();
  // The object is owned from here on even if its create() fails; the next create() or release()
  // deletes it.
  automation_ = new platform::AutomationObject();
  return automation_->create(progid, error);
}

// Hands the words over as text and translates the answer into the CallOutcome that the other hosts
// produce, so callers see the same shape on every system.
CallOutcome ControlClient::invoke(CallKind kind, const std::string& name,
                                  const std::vector<std::string>& words) {
  if (automation_ == nullptr) return CallOutcome::failed("no control");
  const platform::AutomationCall how = kind == CallKind::put   ? platform::AutomationCall::put
                                       : kind == CallKind::get ? platform::AutomationCall::get
                                                               : platform::AutomationCall::method;
  platform::AutomationAnswer answer = automation_->invoke(how, name, words);
  if (!answer.ok) {
    const auto r = static_cast<OrvaResult>(answer.result);
    std::string text = name + ": " + describe_result(r);
    // The position is shown from 1 although arg_err counts from 0, so 0 reads "argument 1".
    if (r == ORVA_DISP_E_TYPEMISMATCH || r == ORVA_DISP_E_OVERFLOW) {
      text += ", argument " + std::to_string(answer.arg_err + 1);
    }
    CallOutcome outcome = CallOutcome::failed(std::move(text), r);
    outcome.arg_err = answer.arg_err;
    return outcome;
  }
  CallOutcome outcome;
  outcome.ok = true;
  // The automation types of texts and integers are Windows' own.
  outcome.type = static_cast<OrvaVarType>(answer.type);
  // Both integer types arrive in the one number field, and outcome.type keeps them apart. Any
  // other type is turned into "nothing", with value left as monostate.
  switch (outcome.type) {
    case ORVA_VT_BSTR:
      outcome.value = std::move(answer.text);
      break;
    case ORVA_VT_I2:
    case ORVA_VT_I4:
      outcome.value = answer.number;
      break;
    default:
      outcome.type = ORVA_VT_EMPTY;
      break;
  }
  return outcome;
}

// No description is produced here; callers get the same empty text as for a missing control.
std::string ControlClient::describe() const { return {}; }

bool ControlClient::set_pump(OrvaPumpFn pump, void* context) {
  if (automation_ == nullptr) return false;
  automation_->set_pump(pump, context);
  return true;
}

void ControlClient::request_pump() {
  if (automation_ != nullptr) automation_->request_pump();
}

// nullopt tells the caller that the control gives no about text, whether or not one has been
// created.
std::optional<std::string> ControlClient::about_text() const { return std::nullopt; }

// Releases the control before deleting its wrapper, then resets the pointer. That makes a second
// call, such as the destructor's, return at once.
void ControlClient::release() {
  if (automation_ == nullptr) return;
  automation_->release();
  delete automation_;
  automation_ = nullptr;
}

}  // namespace orva::container
