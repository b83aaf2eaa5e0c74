// One registry directory: reading and atomically replacing its records.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "registry/registry.h"

namespace orva::registry {
namespace fs = std::filesystem;
namespace {

// Records are a few hundred bytes; anything far larger is not one of ours.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

// Stores and finds records as single files under one directory, with file names derived from the
// class id or the ProgID. Public methods validate and normalise their input, then go through one
// shared read and one shared write. A class takes two files, its own record and a ProgID link to
// it, and the order in which these are written and removed keeps a half-done operation
// recoverable. File-system errors are reduced to a Status, while the system's own code is kept in
// last_error_, a single slot that later calls on the same object overwrite.
Status status_of(std::error_code ec, std::error_code& kept) {
  kept = ec;
  if (!ec) return Status::ok;
  // A read-only file system counts as missing rights, because the caller cannot write there
  // either.
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
      ec == std::errc::read_only_file_system) {
    return Status::access_denied;
  }
  if (ec == std::errc::no_such_file_or_directory) return Status::not_found;
  return Status::failed;
}


// Only ASCII letters change, so the result does not depend on the locale; a ProgID can hold no
// others.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// A name no other writer picks: the target's name, a dot and random digits.
fs::path temporary_beside(const fs::path& path) {
  // One generator per thread needs no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx",
                static_cast<unsigned long long>(random()));
  // The leading dot keeps the name apart from any record's, which starts with a letter or '{'.
  // Staying in the target's directory keeps the later rename within one file system.
  std::string name(1, '.');
  name += path.filename().string();
  name += suffix;
  name += ".tmp";
  return path.parent_path() / name;
}

Status remove_file(const fs::path& path, std::error_code& kept) {
  std::error_code ec;
  fs::remove(path, ec);  // false without error when it was not there
  return status_of(ec, kept);
}

}  // namespace

fs::path Registry::class_path(const OrvaGuid& clsid) const {
  return dir_ / "classes" / guid_text(clsid);
}

// Only a valid ProgID (letters, digits, '.', '_', a letter first) reaches
// here, so the name stays inside progids/.
fs::path Registry::progid_path(std::string_view progid) const {
  // Folding the case here makes lookups ignore it even where file names are case-sensitive.
  return dir_ / "progids" / lower(progid);
}

// Call this directly after the failing call, before anything else can change errno.
Status Registry::errno_status() const {
  return status_of(std::error_code(errno, std::generic_category()), last_error_);
}

Status Registry::read(const fs::path& path, Record& record) const {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno_status();
  std::string text;
  char chunk[4096];
  std::size_t n;
  bool too_long = false;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Tested before appending, so text never outgrows the limit: 16 full chunks make exactly 65536
    // bytes and pass, one byte more is too long.
    if (text.size() + n > kMaxRecordBytes) {
      too_long = true;
      break;
    }
    text.append(chunk, n);
  }
  const bool read_error = std::ferror(file) != 0;
  // Taken before fclose, which may overwrite errno.
  if (read_error) last_error_ = std::error_code(errno, std::generic_category());
  std::fclose(file);
  if (read_error) return Status::failed;
  if (too_long) return Status::invalid;
  auto parsed = Record::parse(text);
  if (!parsed) return Status::invalid;
  // The caller's record is touched only once the whole file has parsed.
  record = std::move(*parsed);
  return Status::ok;
}

Status Registry::write(const fs::path& path, const Record& record) {
  // Serialising comes first, so a record that cannot be stored leaves the disk untouched.
  const auto text = record.serialize();
  if (!text) return Status::invalid;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return status_of(ec, last_error_);
  const fs::path temporary = temporary_beside(path);
  // "x": never open a file that is already there (another writer's).
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (file == nullptr) return errno_status();
  // The parser skips this line because of its '#', so rewriting a record does not pile up
  // headings.
  const std::string heading = "# orva registry record\n";
  bool ok = std::fwrite(heading.data(), 1, heading.size(), file) == heading.size() &&
            std::fwrite(text->data(), 1, text->size(), file) == text->size();
  // Flushing pushes buffered bytes out now, so that an error such as a full disk shows while its
  // errno can still be read.
  ok = std::fflush(file) == 0 && ok;
  const Status write_status = ok ? Status::ok : errno_status();
  // fclose stands left of the && so that the file is closed after a failed write too.
  ok = std::fclose(file) == 0 && ok;
  if (ok) {
    // The target is replaced in one step and only after a complete write; on every failure the old
    // record stays as it was.
    fs::rename(temporary, path, ec);
    if (!ec) return Status::ok;
  }
  std::error_code ignored;
  // A separate error code is used here so that the rename's reason in ec is not lost.
  fs::remove(temporary, ignored);
  if (ec) return status_of(ec, last_error_);
  // An ok write_status at this point means that only fclose failed.
  return write_status == Status::ok ? Status::failed : write_status;
}

Status Registry::find_progid(std::string_view progid, OrvaGuid& clsid) const {
  if (!valid_progid(progid)) return Status::not_found;
  Record record;
  const Status s = read(progid_path(progid), record);
  if (s != Status::ok) return s;
  const auto text = record.get("clsid");
  const auto named = record.get("progid");
  const auto guid = text ? parse_guid(*text) : std::nullopt;
  // The record must name the ProgID it is filed under. Case is ignored because the file name is
  // lower case while the record keeps the registered spelling.
  if (!guid || !named || !equal_ignoring_case(*named, progid)) return Status::invalid;
  clsid = *guid;
  return Status::ok;
}

Status Registry::read_class(const OrvaGuid& clsid, Record& record) const {
  const Status s = read(class_path(clsid), record);
  if (s != Status::ok) return s;
  const auto text = record.get("clsid");
  const auto guid = text ? parse_guid(*text) : std::nullopt;
  // On a mismatch the record has already been filled, so callers must go by the status.
  return guid && guid_equal(*guid, clsid) ? Status::ok : Status::invalid;
}

Status Registry::read_typelib(const OrvaGuid& libid, Record& record) const {
  return read(dir_ / "typelibs" / guid_text(libid), record);
}

Status Registry::read_category(const OrvaGuid& catid, Record& record) const {
  return read(dir_ / "categories" / guid_text(catid), record);
}

Status Registry::write_class(const Record& record) {
  const auto text = record.get("clsid");
  const auto clsid = text ? parse_guid(*text) : std::nullopt;
  const auto progid = record.get("progid");
  if (!clsid || !progid || !valid_progid(*progid)) return Status::invalid;
  Record normalised = record;
  // parse_guid also accepts lower case and missing braces; storing the one canonical form keeps
  // the record in line with its file name.
  normalised.set("clsid", guid_text(*clsid));
  // The class goes first, so a failure in between leaves no new link to a class that was not
  // written. The link then replaces any earlier one for this ProgID, even one to another class.
  Status s = write(class_path(*clsid), normalised);
  if (s != Status::ok) return s;
  Record link;
  link.set("progid", *progid);
  link.set("clsid", guid_text(*clsid));
  return write(progid_path(*progid), link);
}

Status Registry::remove_class(const OrvaGuid& clsid) {
  Record record;
  Status s = read_class(clsid, record);
  if (s == Status::not_found) return Status::ok;
  if (s == Status::ok) {
    if (const auto progid = record.get("progid"); progid && valid_progid(*progid)) {
      OrvaGuid registered{};
      // A missing or damaged link does not stop the removal of the class. One that cannot be read
      // does, and the class record then stays for another try.
      s = find_progid(*progid, registered);
      if (s == Status::ok && guid_equal(registered, clsid)) {
        // The link goes before the class record: if the second removal fails, the record still
        // names the ProgID and the call can be repeated.
        s = remove_file(progid_path(*progid), last_error_);
        if (s != Status::ok) return s;
      } else if (s == Status::access_denied || s == Status::failed) {
        return s;
      }
    }
  } else if (s != Status::invalid) {
    return s;  // a damaged record is removed all the same
  }
  return remove_file(class_path(clsid), last_error_);
}

Status Registry::write_typelib(const Record& record) {
  const auto text = record.get("libid");
  const auto libid = text ? parse_guid(*text) : std::nullopt;
  if (!libid) return Status::invalid;
  Record normalised = record;
  normalised.set("libid", guid_text(*libid));
  return write(dir_ / "typelibs" / guid_text(*libid), normalised);
}

Status Registry::remove_typelib(const OrvaGuid& libid) {
  return remove_file(dir_ / "typelibs" / guid_text(libid), last_error_);
}

Status Registry::define_category(const OrvaGuid& catid, std::uint32_t locale,
                                 std::string_view description) {
  Record record;
  const Status s = read_category(catid, record);
  // A damaged category is started afresh. One that merely could not be read is left alone, since
  // rewriting it would lose its other descriptions.
  if (s != Status::ok && s != Status::not_found && s != Status::invalid) return s;
  if (s != Status::ok) record = Record();
  char key[32];
  // The locale is written in hexadecimal without leading zeros: 1033 gives "description.409". It
  // has to be lower case, as valid_key() refuses capitals.
  std::snprintf(key, sizeof key, "description.%x", static_cast<unsigned>(locale));
  record.set("catid", guid_text(catid));
  record.set(key, description.substr(0, ORVA_CATEGORY_DESCRIPTION_MAX));
  return write(dir_ / "categories" / guid_text(catid), record);
}

Status Registry::mark_category(const OrvaGuid& clsid, const OrvaGuid& catid, bool implemented) {
  Record record;
  const Status s = read_class(clsid, record);
  if (s == Status::not_found && !implemented) return Status::ok;
  if (s != Status::ok) return s;
  // Marks are compared as text, so they are stored and sought in the canonical form of
  // guid_text().
  const std::string mark = guid_text(catid);
  const auto marks = record.get_all("implemented_category");
  const bool marked = std::find(marks.begin(), marks.end(), mark) != marks.end();
  // Nothing is written when the mark is already as wanted, so repeating a call needs no write
  // access.
  if (marked == implemented) return Status::ok;
  if (implemented) {
    record.add("implemented_category", mark);
  } else {
    record.remove("implemented_category", mark);
  }
  // The ProgID link does not change, so only the class file is rewritten.
  return write(class_path(clsid), record);
}

}  // namespace orva::registry
