#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/host/environment.h"

namespace orva::platform {
namespace {

TEST(DynamicLibrary, DllNamesMapToSharedObjectsOrTheirVariable) {
  set_environment("ORVA_DLL_WLTRS", "");
  EXPECT_EQ(shared_library_name("WltRS.dll"), "libWltRS.so");
  EXPECT_EQ(shared_library_name("Other"), "libOther.so");
  set_environment("ORVA_DLL_WLTRS", "/opt/x/libdecoder.so");
  EXPECT_EQ(shared_library_name("WltRS.dll"), "/opt/x/libdecoder.so");
  EXPECT_EQ(shared_library_name("WLTRS.DLL"), "/opt/x/libdecoder.so");
  set_environment("ORVA_DLL_MY_LIB_2", "/tmp/a.so");
  EXPECT_EQ(shared_library_name("my-lib.2.dll"), "/tmp/a.so");
  set_environment("ORVA_DLL_WLTRS", "");
}

TEST(DynamicLibrary, MissingLibraryStaysClosedAndHasNoSymbols) {
  DynamicLibrary lib;
  EXPECT_FALSE(lib.open("/nonexistent/libnothing.so"));
  EXPECT_FALSE(lib.is_open());
  EXPECT_EQ(lib.symbol("GetBmp"), nullptr);
}

TEST(DynamicLibrary, AFailedOpenKeepsTheLoadersReasonUntilTheNextOpen) {
  DynamicLibrary lib;
  EXPECT_FALSE(lib.open("/nonexistent/libnothing.so"));
  EXPECT_EQ(lib.last_error(), "/nonexistent/libnothing.so: cannot open shared object file: No such file or directory");
  // Not a shared object at all: the loader says so, not "not found".
  const std::string text_file = (std::filesystem::temp_directory_path() /
                                ("orva-not-a-library-" + std::to_string(std::random_device{}()) + ".so"))
                                   .string();
  std::ofstream(text_file) << "not a library\n";
  EXPECT_FALSE(lib.open(text_file));
  EXPECT_NE(lib.last_error().find(text_file + ": "), std::string::npos) << lib.last_error();
  EXPECT_EQ(lib.last_error().find("No such file"), std::string::npos) << lib.last_error();
  std::filesystem::remove(text_file);
  ASSERT_TRUE(lib.open("libc.so.6"));
  EXPECT_EQ(lib.last_error(), "");
}

}  // namespace
}  // namespace orva::platform
