// The module's exported entry points for containers and registration tools.
// Everything else of the control stays hidden.
#include <filesystem>
#include <system_error>

#include "common/guard.h"
#include "control/include/orva_automation.h"
#include "registry/registry.h"
#include "control/shell/linux/automation_objects.h"
#include "control/shell/linux/registration.h"
#include "platform/module_file.h"

namespace {

// The module's own file, absolute, as the registry records it; empty when
// the loader cannot say.
std::filesystem::path this_module() {
  static const char kInThisModule = 0;
  const std::string path = orva::platform::module_file_path(&kInThisModule);
  if (path.empty()) return {};
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? std::filesystem::path() : absolute.lexically_normal();
}

}  // namespace

extern "C" {

OrvaResult DllGetClassObject(const OrvaGuid* clsid, const OrvaGuid* iid, void** out) {
  return orva::guard(ORVA_E_FAIL, ORVA_E_OUTOFMEMORY,
                     [&] { return orva::control::get_class_object(clsid, iid, out); });
}

OrvaResult DllCanUnloadNow(void) {
  return orva::guard(ORVA_E_FAIL, ORVA_E_OUTOFMEMORY, [] { return orva::control::can_unload_now(); });
}

OrvaResult DllRegisterServer(void) {
  return orva::guard(ORVA_E_FAIL, ORVA_E_OUTOFMEMORY, [] {
    return orva::control::register_server(orva::registry::write_directory(), this_module());
  });
}

OrvaResult DllUnregisterServer(void) {
  return orva::guard(ORVA_E_FAIL, ORVA_E_OUTOFMEMORY, [] {
    return orva::control::unregister_server(orva::registry::write_directory());
  });
}

}  // extern "C"
