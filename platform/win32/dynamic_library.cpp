#include "platform/dynamic_library.h"

#include "platform/win32/native.h"

namespace orva::platform {

std::string shared_library_name(std::string_view dll_name) { return std::string(dll_name); }

DynamicLibrary::~DynamicLibrary() { close(); }

bool DynamicLibrary::open(const std::string& name) {
  close();
  handle_ = LoadLibraryA(name.c_str());
  if (handle_ == nullptr) {
    last_error_ = os_reason(GetLastError());
    return false;
  }
  last_error_.clear();
  return true;
}

void DynamicLibrary::close() {
  if (handle_ == nullptr) return;
  FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace orva::platform
