// 200 SELECT APDUs to the sample card's contact slot at 115200 baud (the
// simulated line paced at 10 bits a byte each way), two ways:
//   direct: ORVA_ReaderKit's ICC_Exchange on the serial port;
//   PC/SC:  SCardTransmit through Debian's pcscd, which runs the driver
//           libifd-orva.so on the same simulated reader.
// Each is compared with its wire floor: the bytes that crossed the line
// (the simulator's recording: the APDU frames, and for pcscd also its
// presence polls) at 10 bits a byte. The reader library adds no pause of its
// own (the control's 80 ms after sending belongs to the control only).
// The direct path runs once more without pacing: what is left then is the
// two ends' own work per exchange.
// pcscd listens on /run/pcscd/pcscd.comm only: the PC/SC half is skipped
// while another pcscd runs or when pcscd is not installed.
// Usage: bench_pcsc [count]   (default 200)
#include <PCSC/winscard.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/hex.h"
#include "readerkit/ORVA_ReaderKit.h"
#include "platform/host/environment.h"
#include "sim/card/card_reader.h"
#include "sim/simulator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kBaud = 115200;

const std::vector<std::uint8_t> kSelect =
    orva::hex::bytes("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 00");
const std::string kFci = "6F15840E315041592E5359532E4444463031A5038801019000";

struct Run {
  double seconds = 0;
  double median_seconds = 0;  // of one exchange
  std::size_t wire_bytes = 0;
  double floor_seconds() const { return static_cast<double>(wire_bytes) * 10.0 / kBaud; }
};

std::size_t wire_bytes(orva::sim::Simulator& sim) {
  return sim.recorder().to_reader().size() + sim.recorder().from_reader().size();
}

template <class F>
Run timed(orva::sim::Simulator& sim, int count, F&& exchange) {
  sim.recorder().clear();
  std::vector<double> each;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto begin = Clock::now();
    if (!exchange()) {
      std::fprintf(stderr, "exchange %d failed\n", i);
      std::exit(1);
    }
    each.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::nth_element(each.begin(), each.begin() + count / 2, each.end());
  r.median_seconds = each[static_cast<std::size_t>(count / 2)];
  r.wire_bytes = wire_bytes(sim);
  return r;
}

bool other_pcscd_running() {
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (comm && std::getline(comm, name) && name == "pcscd") return true;
  }
  return false;
}

// Total and ratio, then the median exchange against the floor of one (the
// median shrugs off the scheduler's stalls on a loaded machine).
void print(const char* what, const Run& r, int count) {
  const double floor_one = r.floor_seconds() / count;
  std::printf("%-22s %9.1f %9.1f %8.3f %10.2f %10.2f %8.3f %8zu\n", what, r.floor_seconds() * 1000,
              r.seconds * 1000, r.seconds / r.floor_seconds(), floor_one * 1000, r.median_seconds * 1000,
              r.median_seconds / floor_one, r.wire_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  orva::sim::Simulator sim;
  if (!sim.start()) return 1;
  auto cards = orva::sim::CardReader::install(sim);
  std::string error;
  if (!cards->load_profile(orva::sim::profile_path("pboc_debit.json"), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  sim.set_line_pacing(true);
  std::printf("%d x SELECT 1PAY.SYS.DDF01 at %d baud, simulated line paced at 10 bits a byte\n", count, kBaud);
  std::printf("%-22s %9s %9s %8s %10s %10s %8s %8s\n", "path", "floor ms", "took ms", "ratio", "floor/APDU",
              "median ms", "ratio", "bytes");

  // Direct: the reader library on the port.
  orva::platform::set_environment("ORVA_COM1", sim.slave_path());
  if (Open_Com(1, kBaud) != 0 || Sel_Module(2) != 0) {
    std::fprintf(stderr, "cannot open the simulated reader\n");
    return 1;
  }
  unsigned char atr[64];
  if (ContactCard_PowerOn(0, 2, atr) <= 0) {
    std::fprintf(stderr, "no card\n");
    return 1;
  }
  unsigned char out[512];
  std::int32_t out_len = 0;
  const Run direct = timed(sim, count, [&] {
    const int n = ICC_Exchange(0, kSelect.data(), static_cast<std::int32_t>(kSelect.size()),
                               out, &out_len);
    return n > 0 && orva::hex::to_hex(std::span(out, static_cast<std::size_t>(n))) == kFci;
  });
  print("ICC_Exchange", direct, count);
  // The same without the line's time: what both ends' own work (the library,
  // the simulator, the scheduler waking each) adds to every exchange.
  sim.set_line_pacing(false);
  const Run unpaced = timed(sim, count, [&] {
    const int n = ICC_Exchange(0, kSelect.data(), static_cast<std::int32_t>(kSelect.size()), out, &out_len);
    return n > 0 && orva::hex::to_hex(std::span(out, static_cast<std::size_t>(n))) == kFci;
  });
  sim.set_line_pacing(true);
  std::printf("%-22s %9s %9.1f %8s %10s %10.3f %8s %8zu  (line not paced)\n", "ICC_Exchange, no line", "-",
              unpaced.seconds * 1000, "-", "-", unpaced.median_seconds * 1000, "-", unpaced.wire_bytes);
  ContactCard_PowerOff(0);
  Close_Com();

  if (other_pcscd_running() || std::system("command -v pcscd >/dev/null 2>&1") != 0) {
    std::printf("PC/SC path skipped: %s\n", other_pcscd_running() ? "another pcscd runs" : "pcscd is not installed");
    sim.stop();
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / ("orva-bench-pcsc-" + std::to_string(::getpid()));
  fs::create_directories(dir / "conf");
  std::ofstream(dir / "conf" / "orva") << "FRIENDLYNAME \"ORVA Bench\"\nDEVICENAME " << sim.slave_path() << ":"
                                         << kBaud << "\nLIBPATH " << ORVA_PCSC_DRIVER << "\n";
  std::fflush(stdout);
  const pid_t pcscd = ::fork();
  if (pcscd == 0) {
    const std::string log = (dir / "pcscd.log").string();
    std::freopen(log.c_str(), "w", stdout);
    std::freopen(log.c_str(), "a", stderr);
    const std::string conf = (dir / "conf").string();
    ::execlp("pcscd", "pcscd", "--foreground", "--config", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  const char* reader = "ORVA Bench 00 00";
  LONG rc = SCARD_E_NO_SERVICE;
  for (int i = 0; i < 100 && rc != SCARD_S_SUCCESS; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (context == 0 && SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
      context = 0;
      continue;
    }
    rc = SCardConnect(context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
  }
  int status = 1;
  if (rc != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "cannot connect to \"%s\" through pcscd: %s (see %s)\n", reader, pcsc_stringify_error(rc),
                 (dir / "pcscd.log").c_str());
  } else {
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    const Run through_pcscd = timed(sim, count, [&] {
      DWORD n = sizeof out;
      return SCardTransmit(card, pci, kSelect.data(), static_cast<DWORD>(kSelect.size()), nullptr, out, &n) ==
                 SCARD_S_SUCCESS &&
             orva::hex::to_hex(std::span(out, n)) == kFci;
    });
    print("SCardTransmit (pcscd)", through_pcscd, count);
    std::printf("PC/SC path / direct path: %.3f in all, %.3f median\n", through_pcscd.seconds / direct.seconds,
                through_pcscd.median_seconds / direct.median_seconds);
    SCardDisconnect(card, SCARD_UNPOWER_CARD);
    status = 0;
  }
  if (context != 0) SCardReleaseContext(context);
  ::kill(pcscd, SIGTERM);
  ::waitpid(pcscd, nullptr, 0);
  fs::remove_all(dir);
  sim.stop();
  return status;
}
