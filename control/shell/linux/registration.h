#pragma once
// Self-registration of the module in the project's registry directory (the
// Linux stand-in for the system registry): the entry points
// DllRegisterServer and DllUnregisterServer forward here.
#include <filesystem>

#include "control/include/orva_automation.h"

namespace orva::control {

// Registers the type library, the control and property page classes served
// by module_path, and the control's two safe-for-scripting categories in
// directory, stopping at the first failing step (see orva_automation.h for
// the steps and their results).
OrvaResult register_server(const std::filesystem::path& directory,
                           const std::filesystem::path& module_path);

// Removes the control's category marks, the type library and the classes;
// the categories stay.
OrvaResult unregister_server(const std::filesystem::path& directory);

}  // namespace orva::control
