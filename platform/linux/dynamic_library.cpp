/*
 * Maps a DLL's name to a Linux library name and wraps dlopen, with one handle per object that
 * close() or the destructor gives back.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace orva::platform {

std::string shared_library_name(std::string_view dll_name) {
  std::string_view stem = dll_name;
  if (stem.size() >= 4) {
    const std::string_view ext = stem.substr(stem.size() - 4);
    if (ext == ".dll" || ext == ".DLL" || ext == ".Dll") stem.remove_suffix(4);
  }
  // "foo-2.dll" asks for ORVA_DLL_FOO_2 and, without a non-empty value there, becomes
  // "libfoo-2.so".
  std::string variable = "ORVA_DLL_";
  for (char c : stem) {
    if (c >= 'a' && c <= 'z') {
      variable.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      variable.push_back(c);
    } else {
      variable.push_back('_');
    }
  }
  const char* value = std::getenv(variable.c_str());
  if (value != nullptr && value[0] != '\0') return value;
  return "lib" + std::string(stem) + ".so";
}

DynamicLibrary::~DynamicLibrary() { close(); }

bool DynamicLibrary::open(const std::string& name) {
  close();
  // RTLD_NOW makes unresolved functions fail here and not at their first call.
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror() clears its message when read, so the one result is kept.
    const char* reason = ::dlerror();
    last_error_ = reason != nullptr ? reason : "unknown reason";
    return false;
  }
  last_error_.clear();
  return true;
}

// Pointers got from symbol() must not be used after this.
void DynamicLibrary::close() {
  if (handle_ == nullptr) return;
  ::dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace orva::platform
