// Where the registry lives, and finding a class by its ProgID.
#include <cstdlib>

#include "registry/registry.h"
#include "platform/user.h"

namespace orva::registry {
namespace fs = std::filesystem;
namespace {

// Builds the paths of the registry directories from the environment and resolves a ProgID to its
// class and module through them. Writing picks a single directory, while lookup walks an ordered
// list whose order decides which registration wins. A lookup goes in two stages, ProgID to class
// id and then class id to class record, and the second starts in the directory where the first
// succeeded. An environment variable set to an empty string counts as unset throughout.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// $XDG_DATA_HOME/orva/registry; XDG_DATA_HOME must be absolute to count, and
// defaults to $HOME/.local/share.
fs::path user_directory() {
  // A relative XDG_DATA_HOME is passed over, and HOME is tried as if the variable were not set.
  if (const char* data = environment("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return fs::path(data) / "orva" / "registry";
  }
  if (const char* home = environment("HOME"); home != nullptr && home[0] == '/') {
    return fs::path(home) / ".local" / "share" / "orva" / "registry";
  }
  // The empty path means that there is no per-user directory: search_directories() leaves it out,
  // write_directory() hands it on to its caller.
  return {};
}

}  // namespace

fs::path write_directory() {
  if (const char* dir = environment(kDirectoryVariable)) return dir;
  if (platform::running_as_administrator()) return kSystemDirectory;
  return user_directory();
}

std::vector<fs::path> search_directories() {
  // The override stands alone, so neither per-user nor system-wide registrations can show through
  // it.
  if (const char* dir = environment(kDirectoryVariable)) return {dir};
  std::vector<fs::path> dirs;
  if (fs::path user = user_directory(); !user.empty()) dirs.push_back(std::move(user));
  dirs.emplace_back(kSystemDirectory);
  return dirs;
}

ProgIdLookup find_class_by_progid(std::string_view progid) {
  ProgIdLookup found;
  if (!valid_progid(progid)) return found;
  const std::vector<fs::path> dirs = search_directories();
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const Registry registry(dirs[i]);
    const Status s = registry.find_progid(progid, found.clsid);
    // Only a missing record moves the search on. A damaged or unreadable one ends it, so that it
    // is reported instead of being hidden by a later directory.
    if (s == Status::not_found) continue;
    found.status = s;
    if (s != Status::ok) {
      found.directory = dirs[i];
      if (s == Status::access_denied || s == Status::failed) found.error = registry.last_error();
      return found;
    }
    // The class record is looked for from the directory that knows the
    // ProgID on, as a per-user ProgID may name a system-wide class.
    for (std::size_t j = i; j < dirs.size(); ++j) {
      Record record;
      const Registry registry(dirs[j]);
      // With the ProgID found at i = 1, directory 0 is not asked for the class, even if it holds a
      // record for the same class id.
      const Status c = registry.read_class(found.clsid, record);
      if (c == Status::not_found) continue;
      // This is where the class record lies, which may be a later directory than the one holding
      // the ProgID.
      found.directory = dirs[j];
      found.status = c;
      if (c == Status::access_denied || c == Status::failed) found.error = registry.last_error();
      if (c != Status::ok) return found;
      found.progid = record.get("progid").value_or(std::string(progid));
      found.module = record.get("module").value_or("");
      found.threading_model = record.get("threading_model").value_or("");
      // The other fields stay filled in, so a caller can still say which class lacks its module.
      if (found.module.empty()) found.status = Status::invalid;
      return found;
    }
    found.directory = dirs[i];
    found.status = Status::invalid;  // a ProgID whose class is gone
    return found;
  }
  found.status = Status::not_found;
  return found;
}

const char* status_text(Status status) {
  switch (status) {
    case Status::ok:
      return "ok";
    case Status::not_found:
      return "not registered";
    case Status::access_denied:
      return "access denied";
    case Status::invalid:
      return "damaged registration record";
    case Status::failed:
      return "registry not readable";
  }
  return "unknown";
}

}  // namespace orva::registry
