// orva-sim: serves a simulated reader on a pseudo-terminal until terminated.
// The first line of output is the path of the device to open, e.g.
//   ORVA_COM1=$(orva-sim | head -1)   (or use --link to get a fixed path)
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "sim/simulator.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: orva-sim [--link PATH]\n"
               "  Prints the simulated reader's device path on the first line and serves\n"
               "  until SIGINT or SIGTERM. --link PATH also makes PATH a symbolic link to it.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string link_path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
      link_path = argv[++i];
    } else {
      usage();
      return 2;
    }
  }

  orva::platform::block_termination_signals();
  orva::sim::Simulator sim;
  if (!sim.start()) {
    std::fprintf(stderr, "orva-sim: cannot create a pseudo-terminal\n");
    return 1;
  }
  if (!link_path.empty() && !orva::platform::replace_symlink(sim.slave_path(), link_path)) {
    std::fprintf(stderr, "orva-sim: cannot create the link %s\n", link_path.c_str());
    return 1;
  }
  std::printf("%s\n", sim.slave_path().c_str());
  std::fflush(stdout);

  orva::platform::wait_for_termination_signal();
  sim.stop();
  if (!link_path.empty()) orva::platform::remove_file(link_path);
  return 0;
}
