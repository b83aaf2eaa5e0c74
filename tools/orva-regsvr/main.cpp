// orva-regsvr: registers or unregisters a control module, as a system's
// registration tool does: loads the module and runs its DllRegisterServer
// or DllUnregisterServer. It comes with the control's own package, whose
// installation and removal run it; orva-ctl register does the same for a
// user.
//
//   orva-regsvr register MODULE      exit 0 when the entry point succeeded
//   orva-regsvr unregister MODULE    1 when it failed or the module could
//                                    not be loaded, 2 for a wrong command line
#include <cstdio>
#include <string>

#include "tools/container/control_client.h"

int main(int argc, char** argv) {
  const std::string command = argc == 3 ? argv[1] : "";
  if (command != "register" && command != "unregister") {
    std::fputs("usage: orva-regsvr register|unregister MODULE\n", stderr);
    return 2;
  }
  const auto outcome = orva::container::run_self_registration(argv[2], command == "unregister");
  if (!outcome.ok) {
    std::fprintf(stderr, "orva-regsvr: %s\n", outcome.text.c_str());
    return 1;
  }
  std::puts(outcome.text.c_str());
  return 0;
}
