#include "control/shell/linux/registration.h"

#include <cstdio>

#include "registry/registry.h"

namespace orva::control {
namespace {

using registry::Record;
using registry::Registry;
using registry::Status;

// The result of a category step, as the component-categories manager of the
// Windows build would answer it.
OrvaResult category_result(Status s) {
  switch (s) {
    case Status::ok:
      return ORVA_S_OK;
    case Status::access_denied:
      return ORVA_E_ACCESSDENIED;
    default:
      return ORVA_E_FAIL;
  }
}

Record class_record(const OrvaGuid& clsid, const char* progid, const char* name,
                    const std::string& module) {
  Record r;
  r.set("clsid", registry::guid_text(clsid));
  r.set("progid", progid);
  r.set("name", name);
  r.set("module", module);
  r.set("threading_model", ORVA_THREADING_MODEL);
  return r;
}

}  // namespace

OrvaResult register_server(const std::filesystem::path& directory,
                           const std::filesystem::path& module_path) {
  if (directory.empty()) return ORVA_E_FAIL;
  Registry reg(directory);
  const std::string module = module_path.string();
  // Every record names the module; without its path nothing can be written.
  if (module.empty()) return ORVA_SELFREG_E_TYPELIB;

  Record typelib;
  typelib.set("libid", registry::guid_text(ORVA_LIBID_QXB_KRDS_ORVALib));
  typelib.set("name", ORVA_TYPELIB_NAME);
  typelib.set("version", ORVA_TYPELIB_VERSION_TEXT);
  typelib.set("module", module);
  if (reg.write_typelib(typelib) != Status::ok) return ORVA_SELFREG_E_TYPELIB;

  Record control = class_record(ORVA_CLSID_QXB_KRDS_ORVA, ORVA_PROGID_QXB_KRDS_ORVA,
                                ORVA_CONTROL_TYPE_NAME, module);
  char misc_status[16];
  std::snprintf(misc_status, sizeof misc_status, "0x%X", ORVA_CONTROL_MISC_STATUS);
  control.set("control", "1");
  control.set("insertable", "0");
  control.set("misc_status", misc_status);
  control.set("typelib", registry::guid_text(ORVA_LIBID_QXB_KRDS_ORVALib));
  control.set("typelib_version", ORVA_TYPELIB_VERSION_TEXT);
  // A mark from an earlier registration stays until the steps below set it
  // again, as the class keys of the system registry keep their subkeys.
  Record earlier;
  if (reg.read_class(ORVA_CLSID_QXB_KRDS_ORVA, earlier) == Status::ok) {
    for (const auto& mark : earlier.get_all("implemented_category")) {
      control.add("implemented_category", mark);
    }
  }
  const Record page = class_record(ORVA_CLSID_QXB_KRDS_ORVAPropPage,
                                   ORVA_PROGID_QXB_KRDS_ORVAPropPage, ORVA_PROPPAGE_NAME, module);
  if (reg.write_class(control) != Status::ok || reg.write_class(page) != Status::ok) {
    return ORVA_SELFREG_E_CLASS;
  }

  const struct {
    const OrvaGuid* catid;
    const char* description;
  } categories[] = {
      {&ORVA_CATID_SafeForInitializing, ORVA_CATID_SafeForInitializing_DESCRIPTION},
      {&ORVA_CATID_SafeForScripting, ORVA_CATID_SafeForScripting_DESCRIPTION},
  };
  for (const auto& c : categories) {
    OrvaResult r = category_result(reg.define_category(*c.catid, ORVA_CATEGORY_LOCALE, c.description));
    if (ORVA_FAILED(r)) return r;
    r = category_result(reg.mark_category(ORVA_CLSID_QXB_KRDS_ORVA, *c.catid, true));
    if (ORVA_FAILED(r)) return r;
  }
  return ORVA_S_OK;
}

OrvaResult unregister_server(const std::filesystem::path& directory) {
  if (directory.empty()) return ORVA_E_FAIL;
  Registry reg(directory);
  for (const OrvaGuid* catid : {&ORVA_CATID_SafeForInitializing, &ORVA_CATID_SafeForScripting}) {
    const OrvaResult r = category_result(reg.mark_category(ORVA_CLSID_QXB_KRDS_ORVA, *catid, false));
    if (ORVA_FAILED(r)) return r;
  }
  if (reg.remove_typelib(ORVA_LIBID_QXB_KRDS_ORVALib) != Status::ok) return ORVA_SELFREG_E_TYPELIB;
  if (reg.remove_class(ORVA_CLSID_QXB_KRDS_ORVA) != Status::ok ||
      reg.remove_class(ORVA_CLSID_QXB_KRDS_ORVAPropPage) != Status::ok) {
    return ORVA_SELFREG_E_CLASS;
  }
  return ORVA_S_OK;
}

}  // namespace orva::control
