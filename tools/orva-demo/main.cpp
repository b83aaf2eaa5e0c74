// orva-demo: drives a reader through ORVA_ReaderKit and prints each step with
// the bytes exchanged. Without arguments it starts the embedded simulated
// reader and points port 1 at it; with --port N it uses a real device
// (ORVA_COM<N> or /dev/ttyS<N-1>) and cannot show the bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/hex.h"
#include "platform/process.h"
#include "readerkit/ORVA_ReaderKit.h"
#include "readerkit/ic_exchange.h"
#include "readerkit/serial_link.h"
#include "sim/simulator.h"

namespace {

std::string spaced_hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ' ';
    text += orva::hex::to_hex(std::span(&bytes[i], 1));
  }
  return text.empty() ? "(none)" : text;
}

class Demo {
 public:
  explicit Demo(orva::sim::Simulator* sim) : sim_(sim) {}

  // Prints one step: its title, its result and the bytes that crossed the line.
  void step(const std::string& title, int result) {
    std::printf("%-44s result %d\n", title.c_str(), result);
    if (!sim_) return;
    // Selection without an answer completes before the reader has read it.
    sim_->recorder().wait_to_reader(1, 200);
    std::printf("    host -> reader: %s\n", spaced_hex(sim_->recorder().to_reader()).c_str());
    std::printf("    reader -> host: %s\n", spaced_hex(sim_->recorder().from_reader()).c_str());
    sim_->recorder().clear();
  }

 private:
  orva::sim::Simulator* sim_;
};

}  // namespace

int main(int argc, char** argv) {
  int port = 1;
  std::unique_ptr<orva::sim::Simulator> sim;
  if (argc == 3 && std::strcmp(argv[1], "--port") == 0) {
    port = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: orva-demo [--port N]\n");
    return 2;
  } else {
    sim = std::make_unique<orva::sim::Simulator>();
    if (!sim->start()) {
      std::fprintf(stderr, "orva-demo: cannot start the simulated reader\n");
      return 1;
    }
    orva::platform::set_environment("ORVA_COM1", sim->slave_path());
    std::printf("simulated reader on %s (ORVA_COM1)\n\n", sim->slave_path().c_str());
  }
  Demo demo(sim.get());

  demo.step("Open_Com(" + std::to_string(port) + ", 9600)", Open_Com(port, 9600));
  for (int bank = 0; bank <= 3; ++bank) {
    Set_Bank(bank);
    demo.step("Set_Bank(" + std::to_string(bank) + "), Sel_Module(2) [IC]", Sel_Module(2));
    demo.step("Set_Bank(" + std::to_string(bank) + "), Sel_Module(0) [stripe]", Sel_Module(0));
  }
  Set_Bank(0);
  demo.step("Close_Com()", Close_Com());

  // The device-information query and a framed IC command, through the
  // library's command layer.
  auto& state = orva::readerkit::library_state();
  demo.step("command layer: open port", orva::readerkit::open_port(state, port, 9600));
  const std::uint8_t query[] = {'T', 'T', 'O', 'R', 'V', 'A', 'T', 'T'};
  std::vector<std::uint8_t> info(37);
  orva::readerkit::serial_write(state, query);
  const int got = orva::readerkit::serial_read(state, info, 2000);
  demo.step("device information \"TTORVATT\" (37 bytes)", got);
  if (got == 37) {
    std::printf("    text: %.37s\n", reinterpret_cast<const char*>(info.data()));
  }

  orva::readerkit::IcReply reply;
  const std::uint8_t module_info[] = {0x31, 0x11, 0x00};
  const int rc = orva::readerkit::ic_exchange(state, module_info, 2000, reply);
  demo.step("IC command 31 11 00 in a reader frame", rc);
  if (rc == 0) {
    std::printf("    reader status %04X, %zu data bytes\n", reply.status, reply.length);
  }
  orva::readerkit::close_port(state);
  return 0;
}
