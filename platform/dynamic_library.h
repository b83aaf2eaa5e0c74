#pragma once
#include <string>
#include <string_view>

namespace orva::platform {

// The shared object that stands in for a Windows DLL name. Rule: the
// environment variable ORVA_DLL_<STEM> (the DLL's name without ".dll", upper
// case, other characters than letters and digits as '_') when it is set and
// not empty, else "lib<stem>.so" searched along the standard library path.
// Example: "WltRS.dll" -> $ORVA_DLL_WLTRS, else "libWltRS.so".
std::string shared_library_name(std::string_view dll_name);

// A library loaded at run time. Closed (released) by close() or destruction.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library by name or path; false when it cannot be loaded.
  // An open library is released first.
  bool open(const std::string& name);
  // Why the last open failed, as the system's loader says it (a missing
  // file, a missing dependency, a wrong architecture...). Empty after a
  // successful open; kept until the next open.
  const std::string& last_error() const { return last_error_; }
  void close();
  bool is_open() const { return handle_ != nullptr; }
  // Address of an exported symbol; nullptr when closed or not exported.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string last_error_;
};

}  // namespace orva::platform
