// Measures the conversion of one ID card text record (256 bytes of UCS-2
// fields) into GBK text fields, as ReadCard does it for every card, and the
// same conversion with a search of the code page from its first entry for
// each character, for comparison.
// Usage: bench_id_text_convert [iterations]   (default 2000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "readerkit/id_card.h"
#include "sim/id_card_module.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FieldSpec {
  std::size_t offset;
  std::size_t bytes;
  std::size_t out_size;
};

constexpr FieldSpec kFields[] = {{0, 30, 31},   {30, 2, 6},     {32, 4, 11},   {36, 16, 9},   {52, 70, 71},
                                 {122, 36, 19}, {158, 30, 31},  {188, 16, 9},  {204, 16, 9},  {220, 36, 37}};

// The code page as one table of entries, searched from its start.
std::vector<orva::gbk::Entry> linear_table() {
  std::vector<orva::gbk::Entry> table;
  for (std::size_t i = 0; i < orva::gbk::kEntryCount; ++i) table.push_back(orva::gbk::entry_at(i));
  return table;
}

std::string convert_field_linear(const std::vector<orva::gbk::Entry>& table, const std::uint8_t* field,
                                 const FieldSpec& spec) {
  std::string out;
  for (std::size_t k = 0; k < spec.out_size && 2 * k + 1 < spec.bytes; ++k) {
    const auto unit = static_cast<char16_t>(field[2 * k] | field[2 * k + 1] << 8);
    if (unit == 0) break;
    const auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.unit == unit; });
    if (it == table.end()) continue;
    const std::size_t n = unit < 0x80 ? 1 : 2;
    if (out.size() + n > spec.out_size - 1) break;
    if (n == 1) {
      out.push_back(static_cast<char>(it->trail));
    } else {
      out.push_back(static_cast<char>(it->lead));
      out.push_back(static_cast<char>(it->trail));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

template <class F>
double median_us(int iterations, F&& f) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(iterations));
  for (int i = 0; i < iterations; ++i) {
    const auto start = Clock::now();
    f();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

  // A card whose text fields are full: Chinese name, address and authority.
  orva::sim::IdCardData card;
  card.name = "欧阳娜娜拉提甫江买买提明热依拉";
  card.sex = "2";
  card.nation = "05";
  card.birth = "19871231";
  card.address = "新疆维吾尔自治区乌鲁木齐市天山区解放南路东巷一百二十三号附九号院内四单元";
  card.id_number = "65010219871231002X";
  card.authority = "乌鲁木齐市公安局天山分局户政管理科签发";
  card.valid_from = "20150101";
  card.valid_until = "20350101";
  card.reserved = "";
  const auto record = card.text_record();

  orva::readerkit::IdCardRecord out;
  orva::readerkit::convert_text_record(record, out);  // builds the lookup index once
  const double fast = median_us(iterations, [&] { orva::readerkit::convert_text_record(record, out); });

  const auto table = linear_table();
  std::vector<std::string> linear_fields(std::size(kFields));
  const int linear_iterations = std::max(1, iterations / 20);
  const double linear = median_us(linear_iterations, [&] {
    for (std::size_t f = 0; f < std::size(kFields); ++f) {
      linear_fields[f] = convert_field_linear(table, record.data() + kFields[f].offset, kFields[f]);
    }
  });

  // Both ways must produce the same text (sex and nationality are replaced
  // by names afterwards and are left out of the comparison).
  const char* fast_fields[] = {out.name.data(), nullptr, nullptr, out.birth.data(), out.address.data(),
                               out.id_number.data(), out.authority.data(), out.valid_from.data(),
                               out.valid_until.data(), out.reserved.data()};
  for (std::size_t f = 0; f < std::size(kFields); ++f) {
    if (fast_fields[f] != nullptr && linear_fields[f] != fast_fields[f]) {
      std::fprintf(stderr, "field %zu differs between the two conversions\n", f);
      return 1;
    }
  }

  std::printf("text record conversion (one ReadCard answer, %zu characters of address):\n",
              std::strlen(out.address.data()) / 2);
  std::printf("  indexed lookup:        median %8.2f us over %d runs\n", fast, iterations);
  std::printf("  linear table search:   median %8.2f us over %d runs\n", linear, linear_iterations);
  std::printf("  ratio: %.0fx\n", linear / fast);
  return 0;
}
