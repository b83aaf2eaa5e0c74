#pragma once
// Where a program of ours finds the project's shared libraries: in the
// library folder of the installation its bin/ belongs to. An installation
// under /usr keeps them in the multiarch folder (lib/x86_64-linux-gnu), an
// installation into a plain prefix and the build tree in the lib/ beside
// bin/.
#include <filesystem>
#include <string>
#include <vector>

namespace orva::platform {

// The folders to look in for the program whose file is `program`, most
// likely first: the installed library folder relative to bin/ (as
// configured, e.g. ../lib/x86_64-linux-gnu), then ../lib. Either may not
// exist.
std::vector<std::filesystem::path> library_dirs_for(const std::filesystem::path& program);

// The first of library_dirs_for(program) that holds `file`, joined with it;
// empty when none does.
std::filesystem::path find_library_beside(const std::filesystem::path& program,
                                          const std::string& file);

}  // namespace orva::platform
