#pragma once
#include <string>

namespace orva::platform {

// Full path of the file that holds the code or data at `address`: the shared
// library it belongs to, or the program itself when it was linked into the
// program. Empty when the address belongs to no loaded file.
std::string module_file_path(const void* address);

}  // namespace orva::platform
