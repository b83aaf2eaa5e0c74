#pragma once
#include <string>
#include <string_view>

namespace orva::platform {

// Maps a Windows path on drive C ("c:\NAME", either case, either slash) to
// the directory that stands in for drive C:
//   $ORVA_DRIVE_C/NAME           when ORVA_DRIVE_C is set and not empty,
//   $XDG_STATE_HOME/orva/drive_c/NAME, else $HOME/.local/state/orva/drive_c/NAME,
//   else /tmp/orva-drive_c-<uid>/NAME.
// The default directory is created (mode 0700) if it does not exist yet.
// Backslashes in NAME become '/'; ".." components are dropped so the result
// stays inside the drive directory. Other paths are returned unchanged.
std::string map_windows_path(std::string_view path);

// The directory standing in for drive C (see map_windows_path).
std::string drive_c_directory();

}  // namespace orva::platform
