// Measures an online transaction, NTgenARQC followed by NTARPCICScript,
// called through the control's dispatch interface as a container calls
// them, on a simulated PBOC card whose line is paced at the baud rate (10
// bits a byte each way), and compares the time of both calls with the floor
// their exchanges set (bench/wire_floor.h).
// Usage: bench_online [runs]   (default 5 per baud rate)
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

constexpr const char* kArqcText =
    "P012000000000000Q012000000001000R003156S00820161228T00260U006101530V004TEST";
constexpr const char* kScriptText =
    "P012000000001000Q012000000000000R003156S00820161228T00260U006101530V004TEST";
// The host's answer: authentication data and a balance load script.
constexpr const char* kHostAnswer =
    "910A1122334455667788303072189F180400000001860F04DA9F790A00000001000011223344";

// Calls a method with an I2 first argument, then texts (an I2 where
// `i2_at` says so).
std::string invoke(OrvaDispatch* control, std::int32_t dispid, const std::vector<std::string>& texts,
                   std::size_t i2_at = 0) {
  // At most eight arguments: the I2 and seven more.
  OrvaVariant args[8];
  const std::size_t count = std::min<std::size_t>(texts.size() + 1, 8);
  for (auto& a : args) orva_variant_init(&a);
  args[0].vt = ORVA_VT_I2;
  args[0].value.i2 = 1;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    OrvaVariant& a = args[i + 1];
    if (i2_at != 0 && i + 1 == i2_at) {
      a.vt = ORVA_VT_I2;
      a.value.i2 = 0;
    } else {
      a.vt = ORVA_VT_BSTR;
      a.value.bstr = orva_bstr_alloc(texts[i].c_str());
    }
  }
  const OrvaDispParams params{args, static_cast<std::uint32_t>(count)};
  OrvaVariant result;
  const OrvaResult r = control->vtbl->Invoke(control, dispid, ORVA_DISPATCH_METHOD, &params, &result, nullptr);
  for (auto& a : args) orva_variant_clear(&a);
  std::string answer = r == ORVA_S_OK && result.vt == ORVA_VT_BSTR ? result.value.bstr : "(failed)";
  orva_variant_clear(&result);
  return answer;
}

// The n-th '|'-separated field (from 0).
std::string field(const std::string& text, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = text.find('|', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const std::size_t end = text.find('|', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Both halves; the answers of both.
std::pair<std::string, std::string> transaction(OrvaDispatch* control, const std::string& baud) {
  const std::string first = invoke(control, 7, {kArqcText, "", "1", baud, ""});
  const std::string second = invoke(
      control, 8, {kScriptText, kHostAnswer, "", "1", baud, field(first, 2), ""}, 3);
  return {first, second};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  const auto drive_c = std::filesystem::temp_directory_path() / "orva-bench-online";
  std::filesystem::create_directories(drive_c);
  orva::platform::set_environment("ORVA_DRIVE_C", drive_c.string());

  orva::sim::Simulator sim;
  if (!sim.start()) return 1;
  orva::platform::set_environment("ORVA_COM1", sim.slave_path());
  auto reader = orva::sim::CardReader::install(sim);
  std::string error;
  if (!reader->load_profile(orva::sim::profile_path("pboc_online.json"), &error)) {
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

  int status = 0;
  for (const int baud : {9600, 115200}) {
    std::vector<double> seconds;
    orva::bench::Floor floor;
    std::pair<std::string, std::string> answers;
    transaction(control, std::to_string(baud));  // warm-up: line set to this baud
    for (int i = 0; i < runs; ++i) {
      sim.recorder().clear();
      const auto start = Clock::now();
      answers = transaction(control, std::to_string(baud));
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      floor = orva::bench::floor_of(sim.recorder().events(), baud);
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    if (answers.first.rfind("0|", 0) != 0 || answers.second.rfind("0|DF31052000000000|", 0) != 0) {
      status = 1;
    }
    std::printf(
        "NTgenARQC + NTARPCICScript, %d baud: %d exchanges, %zu bytes on the wire\n"
        "  floor %.4f s   measured median %.4f s (min %.4f, max %.4f, %d runs)   ratio %.3f\n"
        "  answers %.40s... / %s\n",
        baud, floor.exchanges, floor.bytes, floor.seconds, median, seconds.front(), seconds.back(),
        runs, median / floor.seconds, answers.first.c_str(), answers.second.c_str());
  }
  control->vtbl->Release(control);
  sim.stop();
  std::filesystem::remove_all(drive_c);
  return status;
}
