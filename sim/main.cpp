// orva-sim: serves a simulated reader on a pseudo-terminal until terminated.
// The first line of output is the path of the device to open, e.g.
//   ORVA_COM1=$(orva-sim | head -1)   (or use --link to get a fixed path)
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "sim/id_card_module.h"
#include "sim/simulator.h"
#include "sim/stripe_module.h"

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
  // A bank card on the stripe module (answers as soon as it is asked) and a
  // resident ID card on the ID card module.
  orva::sim::StripeSetup stripe;
  stripe.card = {"B6222020000000000^SAMPLE/CARD^49121010000000000000",
                 "6222020000000000=49121010000012345",
                 "996222020000000000=1561560500050000001012345=000000"};
  orva::sim::StripeModule::install(sim, stripe);
  orva::sim::IdCardData id;
  id.name = "张三";
  id.sex = "1";
  id.nation = "01";
  id.birth = "19800101";
  id.address = "北京市东城区景山前街4号";
  id.id_number = "11010119800101123X";
  id.authority = "北京市公安局东城分局";
  id.valid_from = "20100101";
  id.valid_until = "20300101";
  orva::sim::IdCardModule::install(sim, id);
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
