#pragma once
// Where the tools find their settings and write their log.
#include <filesystem>
#include <vector>

namespace orva::platform {

// The directories searched for a tool's settings file, the user's first:
//   POSIX:   $XDG_CONFIG_HOME (when absolute), else $HOME/.config (when
//            $HOME is absolute); then /etc.
//   Windows: %APPDATA% (the user's roaming settings), then %ProgramData%
//            (the machine's, for every user).
// A directory whose variable is unset or not absolute is left out.
std::vector<std::filesystem::path> settings_directories();

// The directory a tool that runs without a terminal writes its log file
// into: %LOCALAPPDATA% on Windows (the program's own folder goes under it).
// Empty on POSIX, where standard error is kept by the service manager.
std::filesystem::path log_directory();

}  // namespace orva::platform
