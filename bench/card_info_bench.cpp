// Measures NTgetICCardInfo, called through the control's dispatch interface
// as a container calls it, on a simulated PBOC card whose line is paced at
// the baud rate (10 bits a byte each way), and compares its time with the
// floor that the exchange itself sets:
//   every IC command is one exchange: the command frame out, the answer
//   frame back; after sending, the control pauses 80 ms before it reads.
//   An exchange therefore lasts at least max(80 ms, time of the command's
//   bytes + time of the answer's bytes); the floor is the sum over the
//   exchanges of one call (raw module-selection bytes count with the
//   command that follows them; the last selection, sent while the link is
//   closed, delays nothing).
// Usage: bench_card_info [runs]   (default 5 per case)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/wire_floor.h"
#include "control/include/orva_automation.h"
#include "control/shell/linux/automation_objects.h"
#include "platform/host/environment.h"
#include "sim/card/card_reader.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using orva::bench::Floor;
using orva::bench::floor_of;

std::string invoke_card_info(OrvaDispatch* control, const std::string& tags, const std::string& baud) {
  const std::string texts[] = {tags, "", "1", baud, ""};
  OrvaVariant args[6];
  orva_variant_init(&args[0]);
  args[0].vt = ORVA_VT_I2;
  args[0].value.i2 = 1;
  for (int i = 0; i < 5; ++i) {
    orva_variant_init(&args[i + 1]);
    args[i + 1].vt = ORVA_VT_BSTR;
    args[i + 1].value.bstr = orva_bstr_alloc(texts[i].c_str());
  }
  const OrvaDispParams params{args, 6};
  OrvaVariant result;
  const OrvaResult r = control->vtbl->Invoke(control, 6, ORVA_DISPATCH_METHOD, &params, &result, nullptr);
  for (auto& a : args) orva_variant_clear(&a);
  std::string answer = r == ORVA_S_OK && result.vt == ORVA_VT_BSTR ? result.value.bstr : "(failed)";
  orva_variant_clear(&result);
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  const auto drive_c = std::filesystem::temp_directory_path() / "orva-bench-card-info";
  std::filesystem::create_directories(drive_c);
  orva::platform::set_environment("ORVA_DRIVE_C", drive_c.string());

  orva::sim::Simulator sim;
  if (!sim.start()) return 1;
  orva::platform::set_environment("ORVA_COM1", sim.slave_path());
  auto reader = orva::sim::CardReader::install(sim);
  std::string error;
  if (!reader->load_profile(orva::sim::profile_path("pboc_debit.json"), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  sim.set_line_pacing(true);

  void* out = nullptr;
  orva::control::get_class_object(&ORVA_CLSID_QXB_KRDS_ORVA, &ORVA_IID_IClassFactory, &out);
  auto* factory = static_cast<OrvaClassFactory*>(out);
  factory->vtbl->CreateInstance(factory, nullptr, &ORVA_IID_IDispatch, &out);
  factory->vtbl->Release(factory);
  auto* control = static_cast<OrvaDispatch*>(out);

  struct Case {
    const char* label;
    const char* tags;
  };
  const Case cases[] = {{"tag list AIJ (typical request)", "AIJ"}, {"all items A-U", ""}};
  int status = 0;
  for (const int baud : {9600, 115200}) {
    for (const auto& c : cases) {
      std::vector<double> seconds;
      Floor floor;
      std::string answer;
      invoke_card_info(control, c.tags, std::to_string(baud));  // warm-up: line set to this baud
      for (int i = 0; i < runs; ++i) {
        sim.recorder().clear();
        const auto start = Clock::now();
        answer = invoke_card_info(control, c.tags, std::to_string(baud));
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        floor = floor_of(sim.recorder().events(), baud);
      }
      std::sort(seconds.begin(), seconds.end());
      const double median = seconds[seconds.size() / 2];
      if (answer.rfind("0|", 0) != 0) status = 1;
      std::printf(
          "NTgetICCardInfo, %s, %d baud: %d exchanges, %zu bytes on the wire\n"
          "  floor %.4f s   measured median %.4f s (min %.4f, max %.4f, %d runs)   ratio %.3f\n"
          "  answer %s\n",
          c.label, baud, floor.exchanges, floor.bytes, floor.seconds, median, seconds.front(),
          seconds.back(), runs, median / floor.seconds, answer.c_str());
    }
  }
  control->vtbl->Release(control);
  sim.stop();
  std::filesystem::remove_all(drive_c);
  return status;
}
