// The module's self-registration into a registry directory of the test's
// own, and finding the control by its ProgID there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "registry/registry.h"
#include "control/shell/linux/registration.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using registry::Status;

constexpr const char* kModule = "/opt/orva/lib/libQXB_KRDS_ORVA.so.1";
const std::string kControl = "{0932F99A-652E-41A2-938F-70323AFB21DB}";
const std::string kPage = "{34BA6F77-893F-4038-A0D8-54D9C763BE51}";
const std::string kLibrary = "{B58A774B-7306-4EA4-96F8-990F629B4DC7}";
const std::string kSafeForInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
const std::string kSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under the directory, relative to it.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
  }
  return names;
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orva-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ / "registry";
    ::setenv(registry::kDirectoryVariable, dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(registry::kDirectoryVariable);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Puts a plain file where the registry needs a folder, so that every
  // write below it fails.
  void block(const std::string& folder) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / folder) << "in the way\n";
  }

  fs::path root_;
  fs::path dir_;
};

TEST_F(RegistrationTest, WritesTheRecordsAContainerNeeds) {
  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);

  EXPECT_EQ(files_in(dir_),
            (std::set<std::string>{"progids/jqwkrdsorva.jqwkrdsorvactrl.1",
                                   "progids/jqwkrdsorva.jqwkrdsorvaproppage.1",
                                   "classes/" + kControl, "classes/" + kPage,
                                   "typelibs/" + kLibrary, "categories/" + kSafeForInitializing,
                                   "categories/" + kSafeForScripting}));
  EXPECT_EQ(read(dir_ / "classes" / kControl),
            "# orva registry record\n"
            "clsid=" + kControl + "\n"
            "progid=JQWKRDSORVA.JQWKRDSORVACtrl.1\n"
            "name=QXB_KRDS_ORVA Control\n"
            "module=/opt/orva/lib/libQXB_KRDS_ORVA.so.1\n"
            "threading_model=Apartment\n"
            "control=1\n"
            "insertable=0\n"
            "misc_status=0x20191\n"
            "typelib=" + kLibrary + "\n"
            "typelib_version=1.0\n"
            "implemented_category=" + kSafeForInitializing + "\n"
            "implemented_category=" + kSafeForScripting + "\n");
  EXPECT_EQ(read(dir_ / "classes" / kPage),
            "# orva registry record\n"
            "clsid=" + kPage + "\n"
            "progid=JQWKRDSORVA.JQWKRDSORVAPropPage.1\n"
            "name=QXB_KRDS_ORVA Property Page\n"
            "module=/opt/orva/lib/libQXB_KRDS_ORVA.so.1\n"
            "threading_model=Apartment\n");
  EXPECT_EQ(read(dir_ / "progids/jqwkrdsorva.jqwkrdsorvactrl.1"),
            "# orva registry record\n"
            "progid=JQWKRDSORVA.JQWKRDSORVACtrl.1\n"
            "clsid=" + kControl + "\n");
  EXPECT_EQ(read(dir_ / "typelibs" / kLibrary),
            "# orva registry record\n"
            "libid=" + kLibrary + "\n"
            "name=QXB_KRDS_ORVALib\n"
            "version=1.0\n"
            "module=/opt/orva/lib/libQXB_KRDS_ORVA.so.1\n");
  EXPECT_EQ(read(dir_ / "categories" / kSafeForInitializing),
            "# orva registry record\n"
            "catid=" + kSafeForInitializing + "\n"
            "description.409=Controls safely initializable from persistent data!\n");
  EXPECT_EQ(read(dir_ / "categories" / kSafeForScripting),
            "# orva registry record\n"
            "catid=" + kSafeForScripting + "\n"
            "description.409=Controls safely scriptable!\n");

  // Registering again changes nothing (no mark twice, no temporary file left).
  const std::string before = read(dir_ / "classes" / kControl);
  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);
  EXPECT_EQ(read(dir_ / "classes" / kControl), before);
  EXPECT_EQ(files_in(dir_).size(), 7u);
}

TEST_F(RegistrationTest, ProgIdFindsTheClassAndModuleWithoutRegardToCase) {
  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);
  for (const char* progid : {"JQWKRDSORVA.JQWKRDSORVACtrl.1", "jqwkrdsorva.jqwkrdsorvactrl.1"}) {
    const auto found = registry::find_class_by_progid(progid);
    ASSERT_EQ(found.status, Status::ok) << progid;
    EXPECT_TRUE(registry::guid_equal(found.clsid, ORVA_CLSID_QXB_KRDS_ORVA));
    EXPECT_EQ(found.progid, "JQWKRDSORVA.JQWKRDSORVACtrl.1");
    EXPECT_EQ(found.module, kModule);
    EXPECT_EQ(found.threading_model, "Apartment");
    EXPECT_EQ(found.directory, dir_);
  }
  const auto page = registry::find_class_by_progid("JQWKRDSORVA.JQWKRDSORVAPropPage.1");
  ASSERT_EQ(page.status, Status::ok);
  EXPECT_TRUE(registry::guid_equal(page.clsid, ORVA_CLSID_QXB_KRDS_ORVAPropPage));
  // Near misses, and names that would leave the folder if they became paths.
  for (const char* progid : {"JQWKRDSORVA.JQWKRDSORVACtrl", "JQWKRDSORVA.JQWKRDSORVACtrl.12", "",
                             "../classes/" "{0932F99A-652E-41A2-938F-70323AFB21DB}",
                             "JQWKRDSORVA/../../etc"}) {
    EXPECT_EQ(registry::find_class_by_progid(progid).status, Status::not_found) << progid;
  }
}

TEST_F(RegistrationTest, UnregistrationKeepsTheCategories) {
  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);
  ASSERT_EQ(control::unregister_server(dir_), ORVA_S_OK);
  EXPECT_EQ(files_in(dir_), (std::set<std::string>{"categories/" + kSafeForInitializing,
                                                   "categories/" + kSafeForScripting}));
  EXPECT_EQ(registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA).status, Status::not_found);
  // Nothing left to remove is no failure; registering again works.
  EXPECT_EQ(control::unregister_server(dir_), ORVA_S_OK);
  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);
  EXPECT_EQ(registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA).status, Status::ok);
}

// Each step's failure stops the registration with its own result; what was
// done before stays.
TEST_F(RegistrationTest, StopsAtTheFirstFailingStep) {
  struct Case {
    const char* blocked;
    OrvaResult result;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"typelibs", ORVA_SELFREG_E_TYPELIB, {"typelibs"}},
      {"classes", ORVA_SELFREG_E_CLASS, {"classes", "typelibs/" + kLibrary}},
      {"progids", ORVA_SELFREG_E_CLASS, {"progids", "classes/" + kControl, "typelibs/" + kLibrary}},
      {"categories",
       ORVA_E_FAIL,
       {"categories", "classes/" + kControl, "classes/" + kPage, "typelibs/" + kLibrary,
        "progids/jqwkrdsorva.jqwkrdsorvactrl.1", "progids/jqwkrdsorva.jqwkrdsorvaproppage.1"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    block(c.blocked);
    EXPECT_EQ(control::register_server(dir_, kModule), c.result) << c.blocked;
    EXPECT_EQ(files_in(dir_), c.left) << c.blocked;
  }
  // A module path that cannot be stored in a record fails the first step.
  fs::remove_all(dir_);
  EXPECT_EQ(control::register_server(dir_, "/opt/evil\nmodule=/tmp/x.so"), ORVA_SELFREG_E_TYPELIB);
  EXPECT_EQ(control::register_server(dir_, ""), ORVA_SELFREG_E_TYPELIB);
  EXPECT_TRUE(files_in(dir_).empty());
}

// A status of access_denied or failed comes with the system's reason, which
// a container shows.
TEST_F(RegistrationTest, AFailingFileSystemCallKeepsTheSystemsReason) {
  block("progids");
  registry::Registry reg(dir_);
  OrvaGuid clsid{};
  EXPECT_EQ(reg.find_progid(ORVA_PROGID_QXB_KRDS_ORVA, clsid), Status::failed);
  EXPECT_EQ(reg.last_error(), std::errc::not_a_directory);
  registry::Record record;
  record.set("progid", "Some.Thing.1");
  record.set("clsid", registry::guid_text(ORVA_CLSID_QXB_KRDS_ORVA));
  reg = registry::Registry(root_ / "other");
  std::ofstream(root_ / "other") << "in the way\n";
  EXPECT_EQ(reg.write_class(record), Status::failed);
  EXPECT_TRUE(reg.last_error()) << "the folder cannot be made: a file is in the way";

  const auto found = registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA);
  EXPECT_EQ(found.status, Status::failed);
  EXPECT_EQ(found.error, std::errc::not_a_directory);
  EXPECT_EQ(found.directory, dir_);
}

TEST_F(RegistrationTest, UnregistrationRemovesTheMarksFirstAndStopsAtTheTypeLibrary) {
  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);
  // A type library entry that cannot be removed (a folder with content).
  fs::remove(dir_ / "typelibs" / kLibrary);
  fs::create_directories(dir_ / "typelibs" / kLibrary / "in-the-way");
  EXPECT_EQ(control::unregister_server(dir_), ORVA_SELFREG_E_TYPELIB);
  // The marks went, the classes stayed.
  const std::string record = read(dir_ / "classes" / kControl);
  EXPECT_EQ(record.find("implemented_category"), std::string::npos) << record;
  EXPECT_EQ(registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA).status, Status::ok);
}

TEST_F(RegistrationTest, DamagedOrMissingRecordsAreNotTakenForARegistration) {
  // No directory at all.
  EXPECT_EQ(registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA).status, Status::not_found);

  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);
  const fs::path link = dir_ / "progids/jqwkrdsorva.jqwkrdsorvactrl.1";
  struct Case {
    const char* progid_record;
    Status status;
  };
  const Case cases[] = {
      {"progid=JQWKRDSORVA.JQWKRDSORVACtrl.1\nclsid=not-a-class-id\n", Status::invalid},
      {"progid=JQWKRDSORVA.Other.1\nclsid={0932F99A-652E-41A2-938F-70323AFB21DB}\n", Status::invalid},
      {"just some text\n", Status::invalid},
      // A ProgID whose class record is gone.
      {"progid=JQWKRDSORVA.JQWKRDSORVACtrl.1\nclsid={00000000-0000-0000-0000-000000000001}\n",
       Status::invalid},
  };
  for (const auto& c : cases) {
    std::ofstream(link, std::ios::binary | std::ios::trunc) << c.progid_record;
    EXPECT_EQ(registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA).status, c.status)
        << c.progid_record;
  }
  // A class record without its module.
  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);
  registry::Registry reg(dir_);
  registry::Record record;
  ASSERT_EQ(reg.read_class(ORVA_CLSID_QXB_KRDS_ORVA, record), Status::ok);
  record.remove("module");
  ASSERT_EQ(reg.write_class(record), Status::ok);
  EXPECT_EQ(registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA).status, Status::invalid);
}

TEST_F(RegistrationTest, CategoryDescriptionsAreCutAndKeptPerLocale) {
  registry::Registry reg(dir_);
  const OrvaGuid catid = ORVA_CATID_SafeForScripting;
  ASSERT_EQ(reg.define_category(catid, 0x409, std::string(200, 'd')), Status::ok);
  ASSERT_EQ(reg.define_category(catid, 0x804, "second locale"), Status::ok);
  registry::Record record;
  ASSERT_EQ(reg.read_category(catid, record), Status::ok);
  EXPECT_EQ(record.get("description.409"), std::string(127, 'd'));
  EXPECT_EQ(record.get("description.804"), "second locale");
  // Registering sets the control's own description again, the other stays.
  ASSERT_EQ(control::register_server(dir_, kModule), ORVA_S_OK);
  ASSERT_EQ(reg.read_category(catid, record), Status::ok);
  EXPECT_EQ(record.get("description.409"), "Controls safely scriptable!");
  EXPECT_EQ(record.get("description.804"), "second locale");
}

TEST_F(RegistrationTest, WithoutTheOverrideTheUserDirectoryComesBeforeTheSystemOne) {
  ::unsetenv(registry::kDirectoryVariable);
  ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  const auto dirs = registry::search_directories();
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(dirs[0], root_ / "orva" / "registry");
  EXPECT_EQ(dirs[1], fs::path("/etc/orva/registry"));
  // A class registered per user is found there.
  ASSERT_EQ(control::register_server(dirs[0], kModule), ORVA_S_OK);
  const auto found = registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA);
  EXPECT_EQ(found.status, Status::ok);
  EXPECT_EQ(found.directory, dirs[0]);
  ::unsetenv("XDG_DATA_HOME");
}

// Runs `check` in a child process that has a scratch /etc and /tmp of its
// own (empty file systems in memory, in a mount namespace of its own, so the
// real /etc is never written) and runs as the effective user `uid` there: 0
// is root, any other an ordinary user. `check` answers what went wrong, ""
// when nothing did; so does this function, for the child.
std::string in_scratch_system(uid_t uid, const std::function<std::string()>& check) {
  int report_pipe[2];
  if (::pipe(report_pipe) != 0) return "pipe failed";
  const uid_t outer = ::geteuid();
  const gid_t outer_group = ::getegid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report_pipe[0]);
    std::string report;
    const auto fail = [&](const char* step) { report = std::string(step) + ": " + std::strerror(errno); };
    // Files are created with the user and group of the process: both need
    // an identity in the namespace.
    const auto write_file = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY);
      if (fd < 0) return false;
      const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      return written;
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      fail("unshare");
    } else {
      const bool mapped =
          write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(outer) + " 1\n") &&
          write_file("/proc/self/setgroups", "deny") &&
          write_file("/proc/self/gid_map", std::to_string(uid) + " " + std::to_string(outer_group) + " 1\n");
      if (!mapped) {
        fail("identity map");
      } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fail("private mounts");
      } else if (::mount("scratch", "/etc", "tmpfs", 0, nullptr) != 0 ||
                 ::mount("scratch", "/tmp", "tmpfs", 0, nullptr) != 0) {
        fail("scratch mounts");
      } else if (::geteuid() != uid) {
        report = "not running as " + std::to_string(uid);
      } else {
        report = check();
      }
    }
    const ssize_t written = ::write(report_pipe[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(report_pipe[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(report_pipe[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(report_pipe[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    report += " (the child did not end normally)";
  }
  return report;
}

// "" when a equals b, else both.
std::string same(const fs::path& a, const fs::path& b) {
  return a == b ? "" : a.string() + " instead of " + b.string() + "; ";
}

// Without the override, root registers system-wide, and a user in the data
// directory of the XDG variables: $XDG_DATA_HOME when absolute, else
// $HOME/.local/share.
TEST(RegistryDirectories, WhereRegistrationWrites) {
  ::unsetenv(registry::kDirectoryVariable);
  EXPECT_EQ(in_scratch_system(0, [] {
              ::setenv("HOME", "/tmp/home", 1);
              ::setenv("XDG_DATA_HOME", "/tmp/data", 1);
              return same(registry::write_directory(), "/etc/orva/registry");
            }),
            "");
  EXPECT_EQ(in_scratch_system(1000, [] {
              std::string wrong;
              ::setenv("HOME", "/tmp/home", 1);
              ::setenv("XDG_DATA_HOME", "/tmp/data", 1);
              wrong += same(registry::write_directory(), "/tmp/data/orva/registry");
              ::unsetenv("XDG_DATA_HOME");
              wrong += same(registry::write_directory(), "/tmp/home/.local/share/orva/registry");
              ::setenv("XDG_DATA_HOME", "", 1);
              wrong += same(registry::write_directory(), "/tmp/home/.local/share/orva/registry");
              ::setenv("XDG_DATA_HOME", "data", 1);
              wrong += same(registry::write_directory(), "/tmp/home/.local/share/orva/registry");
              ::unsetenv("HOME");
              wrong += same(registry::write_directory(), "");
              return wrong;
            }),
            "");
}

// A user's own ProgID record that names a class registered system-wide: the
// class is found in the system directory.
TEST(RegistryDirectories, UserProgIdNamingASystemWideClass) {
  ::unsetenv(registry::kDirectoryVariable);
  EXPECT_EQ(in_scratch_system(1000, [] {
              ::setenv("HOME", "/tmp/home", 1);
              ::unsetenv("XDG_DATA_HOME");
              const fs::path system = "/etc/orva/registry";
              const fs::path user = "/tmp/home/.local/share/orva/registry";
              if (control::register_server(system, kModule) != ORVA_S_OK) return std::string("no registration");
              fs::create_directories(user);
              fs::copy(system / "progids", user / "progids", fs::copy_options::recursive);
              if (fs::exists(user / "classes")) return std::string("a class record per user");
              const auto found = registry::find_class_by_progid(ORVA_PROGID_QXB_KRDS_ORVA);
              std::string wrong;
              if (found.status != Status::ok) wrong += std::string(registry::status_text(found.status)) + "; ";
              wrong += same(found.directory, system);
              if (found.module != kModule) wrong += "module " + found.module;
              return wrong;
            }),
            "");
}

TEST(RegistryNames, ClassIdsAndProgIds) {
  const auto g = registry::parse_guid("{0932f99a-652e-41a2-938f-70323afb21db}");
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(registry::guid_equal(*g, ORVA_CLSID_QXB_KRDS_ORVA));
  EXPECT_EQ(registry::guid_text(*g), kControl);
  EXPECT_TRUE(registry::parse_guid(ORVA_CLSID_QXB_KRDS_ORVA_TEXT).has_value());
  for (const char* bad : {"", "{0932F99A-652E-41A2-938F-70323AFB21DB", "0932F99A652E41A2938F70323AFB21DB",
                          "{0932F99A-652E-41A2-938F-70323AFB21DG}", "{../../../../../../etc/passwd000}",
                          "{0932F99A-652E-41A2-938F_70323AFB21DB}"}) {
    EXPECT_FALSE(registry::parse_guid(bad).has_value()) << bad;
  }
  EXPECT_TRUE(registry::valid_progid("JQWKRDSORVA.JQWKRDSORVACtrl.1"));
  EXPECT_TRUE(registry::valid_progid("A_b.9"));
  for (const char* bad : {"", ".", "..", "../x", "a/b", "1abc", ".hidden", "a b", "a\\b",
                          "abcdefghijabcdefghijabcdefghijabcdefghij"}) {
    EXPECT_FALSE(registry::valid_progid(bad)) << bad;
  }
  // A record refuses keys and values it could not read back.
  registry::Record r;
  r.set("module", "a\nclsid=x");
  EXPECT_FALSE(r.serialize().has_value());
  EXPECT_FALSE(registry::Record::parse("Key=1\n").has_value());
  const auto parsed = registry::Record::parse("# note\r\n\nname=a=b\r\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->get("name"), "a=b");
}

}  // namespace
}  // namespace orva::test
