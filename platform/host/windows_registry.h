#pragma once
// What orva-doctor reads of Windows' own records (Windows only; there is no
// implementation elsewhere): the COM ports the system has, and the classes'
// part of the registry as a 64-bit or a 32-bit program sees it.
#include <optional>
#include <string>
#include <vector>

namespace orva::platform {

// The COM numbers the system's device names hold (COM1, COM7, ...),
// ascending, each once.
std::vector<int> present_com_ports();

// The two views of HKEY_CLASSES_ROOT on 64-bit Windows: a 32-bit program's
// classes live apart (WOW6432Node) from a 64-bit program's. On 32-bit
// Windows both are the one view.
enum class RegistryView { bits64, bits32 };

// The text value `name` ("" for the key's default value) of
// HKEY_CLASSES_ROOT\key in a view, as UTF-8, with REG_EXPAND_SZ values
// expanded. nullopt when the key or the value is missing or not text.
std::optional<std::string> read_class_value(RegistryView view, const std::string& key, const std::string& name);

}  // namespace orva::platform
