#include "platform/host/library_dir.h"

#include <system_error>

// From bin/ to the installed library folder, set by the build from the
// configured install directories.
#ifndef ORVA_BIN_TO_LIBDIR
#define ORVA_BIN_TO_LIBDIR "../lib"
#endif

namespace orva::platform {

std::vector<std::filesystem::path> library_dirs_for(const std::filesystem::path& program) {
  const std::filesystem::path bin = program.parent_path();
  std::vector<std::filesystem::path> dirs{(bin / ORVA_BIN_TO_LIBDIR).lexically_normal()};
  const std::filesystem::path beside = (bin / "../lib").lexically_normal();
  if (beside != dirs.front()) dirs.push_back(beside);
  return dirs;
}

std::filesystem::path find_library_beside(const std::filesystem::path& program,
                                          const std::string& file) {
  for (const auto& dir : library_dirs_for(program)) {
    std::error_code ec;
    if (std::filesystem::exists(dir / file, ec)) return dir / file;
  }
  return {};
}

}  // namespace orva::platform
