#pragma once
// The project's own registry on Linux: where a control module records its
// classes when it registers itself, and where a container finds the class id
// and the module of a ProgID. docs/registry.md describes the directory and
// its record files; in short:
//
//   <dir>/progids/<progid in lower case>   progid=, clsid=
//   <dir>/classes/{CLSID}                  clsid=, progid=, name=, module=,
//                                          threading_model=, misc_status=,
//                                          typelib=, typelib_version=,
//                                          implemented_category= (repeated)
//   <dir>/typelibs/{LIBID}                 libid=, name=, version=, module=
//   <dir>/categories/{CATID}               catid=, description.<locale>=
//
// Every record is text, one "key=value" a line; blank lines and lines that
// start with '#' are ignored. Files are replaced atomically (a temporary file
// beside them, then a rename), so a reader sees the old or the new record.
//
// Directories, first match wins when looking up:
//   $ORVA_REGISTRY_DIR                          when set and not empty: the
//                                               only one (tests, scratch use)
//   $XDG_DATA_HOME/orva/registry                per user (XDG_DATA_HOME
//                                               defaults to ~/.local/share)
//   /etc/orva/registry                          system-wide
// Registration writes to $ORVA_REGISTRY_DIR when set, else system-wide when
// run by root, else per user.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "control/include/orva_identities.h"

namespace orva::registry {

// The environment variable that replaces every registry directory.
inline constexpr const char* kDirectoryVariable = "ORVA_REGISTRY_DIR";
// The system-wide directory.
inline constexpr const char* kSystemDirectory = "/etc/orva/registry";

enum class Status {
  ok,
  not_found,      // no such record
  access_denied,  // no right to write (or read) the directory
  invalid,        // a name or value that may not be stored, or a damaged record
  failed,         // any other file-system failure
};

// "{0932F99A-652E-41A2-938F-70323AFB21DB}": braces, upper case.
std::string guid_text(const OrvaGuid& guid);
// Reads a class id in the registry's form, with or without braces, either
// case; nothing else (no blanks, no other separators).
std::optional<OrvaGuid> parse_guid(std::string_view text);
bool guid_equal(const OrvaGuid& a, const OrvaGuid& b);

// A ProgID that may be registered: 1 to 39 characters, letters, digits, '.'
// and '_', starting with a letter. Only such names become file names.
bool valid_progid(std::string_view progid);

// One record: its "key=value" lines in file order. Keys are lower-case
// letters, digits, '_' and '.'; values hold no line break or zero byte.
class Record {
 public:
  // The first value of key, or nullopt.
  std::optional<std::string> get(std::string_view key) const;
  // Every value of key, in order.
  std::vector<std::string> get_all(std::string_view key) const;
  // Gives key the one value value, in the place of its first line (at the
  // end when missing).
  void set(std::string_view key, std::string_view value);
  // Adds key=value unless exactly that line is there already.
  void add(std::string_view key, std::string_view value);
  // Removes the lines key=value (all of key when value is nullopt).
  void remove(std::string_view key, std::optional<std::string_view> value = std::nullopt);

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  // The file text, or nullopt when a key or value cannot be stored.
  std::optional<std::string> serialize() const;
  // Reads a file text; nullopt for a line that is neither blank, a comment
  // nor key=value with a valid key.
  static std::optional<Record> parse(std::string_view text);

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// One registry directory and its records.
class Registry {
 public:
  explicit Registry(std::filesystem::path directory) : dir_(std::move(directory)) {}
  const std::filesystem::path& directory() const { return dir_; }

  // ProgID -> class id. not_found when the ProgID is not registered or not
  // valid, invalid when its record is damaged.
  Status find_progid(std::string_view progid, OrvaGuid& clsid) const;
  Status read_class(const OrvaGuid& clsid, Record& record) const;
  Status read_typelib(const OrvaGuid& libid, Record& record) const;
  Status read_category(const OrvaGuid& catid, Record& record) const;

  // Writes the class record (its clsid= and progid= are taken from it) and
  // the ProgID's record pointing at it.
  Status write_class(const Record& record);
  // Removes the class record and the ProgID record that points at it (a
  // ProgID taken over by another class stays). ok when there was none.
  Status remove_class(const OrvaGuid& clsid);
  Status write_typelib(const Record& record);
  Status remove_typelib(const OrvaGuid& libid);
  // Creates the category or adds a description in another locale; the
  // description is cut to ORVA_CATEGORY_DESCRIPTION_MAX characters.
  Status define_category(const OrvaGuid& catid, std::uint32_t locale,
                         std::string_view description);
  // Adds or removes the class's implemented_category mark. Marking needs
  // the class record (not_found without it); unmarking a class or a mark
  // that is not there is ok.
  Status mark_category(const OrvaGuid& clsid, const OrvaGuid& catid, bool implemented);

  // The system's reason behind the last access_denied or failed status
  // returned (errno, or the file-system library's code), for a person to
  // read; empty until a file-system call fails.
  const std::error_code& last_error() const { return last_error_; }

 private:
  Status errno_status() const;
  Status read(const std::filesystem::path& path, Record& record) const;
  Status write(const std::filesystem::path& path, const Record& record);
  std::filesystem::path class_path(const OrvaGuid& clsid) const;
  std::filesystem::path progid_path(std::string_view progid) const;

  std::filesystem::path dir_;
  mutable std::error_code last_error_;
};

// The directory registration writes to (see above); empty when there is none
// (no ORVA_REGISTRY_DIR, not root, and neither XDG_DATA_HOME nor HOME set).
std::filesystem::path write_directory();
// The directories a lookup searches, in order.
std::vector<std::filesystem::path> search_directories();

// What a container needs to create a class by its ProgID.
struct ProgIdLookup {
  Status status = Status::not_found;  // ok, not_found, invalid, access_denied, failed
  OrvaGuid clsid{};
  std::string progid;            // as registered
  std::string module;            // the module file that serves the class
  std::string threading_model;
  std::filesystem::path directory;  // the registry directory that answered
  std::error_code error;  // access_denied, failed: the system's reason
};

// Looks the ProgID up (without regard to case) in the search directories,
// the first that has it wins, and reads its class record there (or in a
// later directory). not_found: no directory registers the ProgID (also an
// invalid ProgID); invalid: its record or its class record is damaged, or
// the class record names no module. A missing directory is no error.
ProgIdLookup find_class_by_progid(std::string_view progid);

// Says what a lookup's status means, for messages: "is not registered" ...
const char* status_text(Status status);

}  // namespace orva::registry
