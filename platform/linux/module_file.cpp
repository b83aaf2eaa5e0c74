#include "platform/module_file.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

namespace orva::platform {

std::string module_file_path(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  // The program's own entry has an empty name (dladdr then reports argv[0],
  // which may be relative or a bare name): ask the kernel for the real file.
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0') {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, static_cast<std::size_t>(n));
  }
  if (info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace orva::platform
