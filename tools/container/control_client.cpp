/*
 * Turns a ProgID into a live control and text calls into automation calls on it. create() goes
 * from registry entry to loaded module to class factory to dispatch interface, and keeps the
 * control, its optional hooks and the library as shared state. The calls, the description and the
 * pump functions work on those pointers and give an empty or failed answer while they are null.
 * release() takes everything down in reverse order, with the library last. Self-registration
 * stands apart and loads the module for one call.
 */
#include "tools/container/control_client.h"


#include "registry/registry.h"

namespace orva::container {
namespace {

// Types other than the three listed print as "void", for a parameter as well as for a result.
const char* type_name(OrvaVarType vt) {
  switch (vt) {
    case ORVA_VT_I2:
      return "I2";
    case ORVA_VT_I4:
      return "I4";
    case ORVA_VT_BSTR:
      return "BSTR";
    default:
      return "void";
  }
}

}  // namespace

ControlClient::~ControlClient() { release(); }

// Fills control_, and hooks_ where offered; both stay null when an earlier step fails. A library
// opened before such a failure stays open until release().
bool ControlClient::create(const std::string& module_override, const std::string& progid,
                           std::string& error) {
  const registry::ProgIdLookup found = registry::find_class_by_progid(progid);
  switch (found.status) {
    case registry::Status::ok:
      break;
    case registry::Status::not_found:
      error = "the ProgID " + progid + " is not registered (orva-ctl register registers the control)";
      return false;
    case registry::Status::invalid:
      error = "the registration of the ProgID " + progid + " in " + found.directory.string() +
              " is damaged";
      return false;
    default:
      error = "cannot read the registry " + found.directory.string() + " (" +
              registry::status_text(found.status) +
              (found.error ? ": " + found.error.message() : std::string()) + ")";
      return false;
  }
  // An override replaces the module path only. The class id still comes from the registry, so the
  // ProgID must be registered either way.
  const std::string module = module_override.empty() ? found.module : module_override;
  const OrvaGuid* clsid = &found.clsid;
  if (!library_.open(module)) {
    error = "cannot load " + module + " (" + library_.last_error() + ")";
    return false;
  }
  auto get_class_object =
      reinterpret_cast<OrvaDllGetClassObjectFn>(library_.symbol("DllGetClassObject"));
  // May be null, since the export is optional here; release() then unloads without asking.
  can_unload_ = reinterpret_cast<OrvaDllCanUnloadNowFn>(library_.symbol("DllCanUnloadNow"));
  if (get_class_object == nullptr) {
    error = module + " has no DllGetClassObject";
    return false;
  }
  void* out = nullptr;
  OrvaResult r = get_class_object(clsid, &ORVA_IID_IClassFactory, &out);
  if (ORVA_FAILED(r)) {
    error = "DllGetClassObject: " + describe_result(r);
    return false;
  }
  auto* factory = static_cast<OrvaClassFactory*>(out);
  // The same out variable receives the factory, the control and the hooks in turn, so each must be
  // moved to its typed pointer before the next call. The factory is released before the result is
  // checked, which drops it on both paths.
  r = factory->vtbl->CreateInstance(factory, nullptr, &ORVA_IID_IDispatch, &out);
  factory->vtbl->Release(factory);
  if (ORVA_FAILED(r)) {
    error = "CreateInstance: " + describe_result(r);
    return false;
  }
  control_ = static_cast<OrvaDispatch*>(out);
  // The hooks are optional: create() succeeds without them, and set_pump() then returns false
  // while request_pump() does nothing.
  if (ORVA_SUCCEEDED(control_->vtbl->QueryInterface(control_, &ORVA_IID_OrvaHostHooks, &out))) {
    hooks_ = static_cast<OrvaHostHooks*>(out);
  }
  return true;
}

// Looks the name up, passes the words as BSTR arguments in the order given, and copies the answer
// into a CallOutcome that owns its data. Argument and result variants are cleared here on success
// and on failure.
CallOutcome ControlClient::invoke(CallKind kind, const std::string& name,
                                  const std::vector<std::string>& words) {
  if (control_ == nullptr) return CallOutcome::failed("no control");
  const std::uint16_t flags = kind == CallKind::put   ? ORVA_DISPATCH_PROPERTYPUT
                              : kind == CallKind::get ? ORVA_DISPATCH_PROPERTYGET
                                                      : ORVA_DISPATCH_METHOD;

  const char* names[] = {name.c_str()};
  std::int32_t dispid = ORVA_DISPID_UNKNOWN;
  OrvaResult r = control_->vtbl->GetIDsOfNames(control_, names, 1, &dispid);
  // An unknown member ends here, before an argument has been allocated, so there is nothing to
  // free.
  if (ORVA_FAILED(r)) return CallOutcome::failed(name + ": " + describe_result(r), r);

  std::vector<OrvaVariant> args;
  args.reserve(words.size());
  // A failed allocation is remembered instead of returned at once, so that the strings already
  // made still reach the clearing loop below.
  bool out_of_memory = false;
  for (const std::string& word : words) {
    OrvaVariant v;
    orva_variant_init(&v);
    v.vt = ORVA_VT_BSTR;
    v.value.bstr = orva_bstr_alloc_len(word.data(), static_cast<std::uint32_t>(word.size()));
    out_of_memory = out_of_memory || v.value.bstr == nullptr;
    args.push_back(v);
  }

  OrvaVariant result;
  orva_variant_init(&result);
  std::uint32_t arg_err = 0;
  const OrvaDispParams params{args.data(), static_cast<std::uint32_t>(args.size())};
  // After a failed allocation the control isn't called; the result code alone takes the call down
  // the failure path.
  r = out_of_memory ? ORVA_E_OUTOFMEMORY
                    : control_->vtbl->Invoke(control_, dispid, flags, &params, &result, &arg_err);
  for (auto& v : args) orva_variant_clear(&v);

  if (ORVA_FAILED(r)) {
    std::string text = name + ": " + describe_result(r);
    // The position counts from 0 in arg_err and from 1 in the message: arg_err 1 reads "argument
    // 2". Other errors don't mention an argument.
    if (r == ORVA_DISP_E_TYPEMISMATCH || r == ORVA_DISP_E_OVERFLOW) {
      text += ", argument " + std::to_string(arg_err + 1);
    }
    orva_variant_clear(&result);
    CallOutcome outcome = CallOutcome::failed(std::move(text), r);
    outcome.arg_err = arg_err;
    return outcome;
  }
  CallOutcome outcome;
  outcome.ok = true;
  outcome.type = result.vt;
  switch (result.vt) {
    case ORVA_VT_BSTR:
      // The length comes from the BSTR itself, so a zero byte inside the text doesn't cut it
      // short. A null BSTR gives an empty text whose type is still BSTR.
      outcome.value = result.value.bstr != nullptr
                          ? std::string(result.value.bstr, orva_bstr_len(result.value.bstr))
                          : std::string();
      break;
    case ORVA_VT_I2:
      // CallValue has one integer alternative, so I2 is widened to 32 bits; outcome.type still
      // tells the two apart.
      outcome.value = std::int32_t{result.value.i2};
      break;
    case ORVA_VT_I4:
      outcome.value = std::int32_t{result.value.i4};
      break;
    default:
      // A result of another type is reported as nothing: value stays monostate and the type is
      // reset to match.
      outcome.type = ORVA_VT_EMPTY;
      break;
  }
  // Must follow the switch, which copies the text out of the BSTR that this clears.
  orva_variant_clear(&result);
  return outcome;
}

// Writes a property as "5 property I4 Name" and a method as "7 I4 Name(BSTR a, I2 b)", the number
// being the dispatch id. Without a control or type information the text is empty.
std::string ControlClient::describe() const {
  if (control_ == nullptr) return {};
  const OrvaTypeInfo* info = nullptr;
  if (ORVA_FAILED(control_->vtbl->GetTypeInfo(control_, 0, &info)) || info == nullptr) return {};
  std::string text;
  for (std::uint32_t i = 0; i < info->member_count; ++i) {
    const OrvaMemberDesc& m = info->members[i];
    text += std::to_string(m.dispid) + " ";
    if (m.kind == ORVA_MEMBER_PROPERTY) {
      text += std::string("property ") + type_name(m.result_type) + " " + m.name + "\n";
      continue;
    }
    text += std::string(type_name(m.result_type)) + " " + m.name + "(";
    for (std::uint32_t p = 0; p < m.param_count; ++p) {
      if (p > 0) text += ", ";
      text += std::string(type_name(m.param_types[p])) + " " + m.param_names[p];
    }
    text += ")\n";
  }
  return text;
}

bool ControlClient::set_pump(OrvaPumpFn pump, void* context) {
  return hooks_ != nullptr && ORVA_SUCCEEDED(hooks_->vtbl->SetPumpHook(hooks_, pump, context));
}

void ControlClient::request_pump() {
  if (hooks_ != nullptr) hooks_->vtbl->RequestPump(hooks_);
}

std::optional<std::string> ControlClient::about_text() const {
  if (control_ == nullptr) return std::nullopt;
  void* out = nullptr;
  if (ORVA_FAILED(control_->vtbl->QueryInterface(control_, &ORVA_IID_OrvaControlFace, &out))) {
    return std::nullopt;
  }
  auto* face = static_cast<OrvaControlFace*>(out);
  OrvaBstr text = nullptr;
  const OrvaResult r = face->vtbl->GetAboutText(face, nullptr, &text);
  // QueryInterface added a reference, given back here before the result is looked at, so the
  // failure return below doesn't leak it.
  face->vtbl->Release(face);
  if (ORVA_FAILED(r)) return std::nullopt;
  std::string about(text == nullptr ? "" : text, orva_bstr_len(text));
  // The caller owns the returned BSTR; it is freed once its text has been copied.
  orva_bstr_free(text);
  return about;
}

// Pointers are reset as they are released, so the destructor can run this again after an explicit
// call.
void ControlClient::release() {
  if (hooks_ != nullptr) {
    // The hook goes first, so that the module no longer holds the caller's function and context
    // while the rest is taken down.
    hooks_->vtbl->SetPumpHook(hooks_, nullptr, nullptr);
    hooks_->vtbl->Release(hooks_);
    hooks_ = nullptr;
  }
  if (control_ != nullptr) {
    control_->vtbl->Release(control_);
    control_ = nullptr;
  }
  // Asked only after the references are gone, since live objects keep a module in use. The test is
  // for S_OK exactly because S_FALSE, the usual "not yet", also counts as success. Closing comes
  // last: the objects' code lives in the module.
  if (library_.is_open() && (can_unload_ == nullptr || can_unload_() == ORVA_S_OK)) {
    library_.close();
  }
}

// Works without the registry or a ControlClient. The library is a local variable, so it stays
// loaded until the entry point has returned and the message is built.
RegistrationOutcome run_self_registration(const std::string& module, bool unregister) {
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  RegistrationOutcome outcome;
  platform::DynamicLibrary library;
  if (!library.open(module)) {
    outcome.text = "cannot load " + module + " (" + library.last_error() + ")";
    return outcome;
  }
  // Both entry points take no arguments and return a result, so one function type serves for
  // either.
  auto fn = reinterpret_cast<OrvaDllRegisterServerFn>(library.symbol(entry));
  if (fn == nullptr) {
    outcome.text = module + " has no " + entry;
    return outcome;
  }
  const OrvaResult r = fn();
  outcome.ok = ORVA_SUCCEEDED(r);
  outcome.text = std::string(entry) + " in " + module +
                 (outcome.ok ? " succeeded." : " failed: " + describe_result(r));
  return outcome;
}

}  // namespace orva::container
