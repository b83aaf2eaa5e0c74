#include "sim/id_card_module.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "common/utf8.h"
#include "sim/simulator.h"

namespace orva::sim {
namespace {

constexpr std::uint8_t kPreamble[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
constexpr std::size_t kHeaderSize = 7;

using Status = std::array<std::uint8_t, 3>;
constexpr Status kStatusOk = {0x00, 0x00, 0x90};
constexpr Status kStatusFound = {0x00, 0x00, 0x9F};
constexpr Status kStatusNotFound = {0x00, 0x00, 0x80};
constexpr Status kStatusNotSelected = {0x00, 0x00, 0x81};
constexpr Status kStatusReadFailed = {0x00, 0x00, 0x41};
constexpr Status kStatusNoSuchCommand = {0x00, 0x00, 0x21};
constexpr Status kStatusFrameCheck = {0x00, 0x00, 0x10};

struct Field {
  const std::string IdCardData::*text;
  std::size_t offset;
  std::size_t characters;
};

constexpr Field kFields[] = {
    {&IdCardData::name, 0, 15},         {&IdCardData::sex, 30, 1},
    {&IdCardData::nation, 32, 2},       {&IdCardData::birth, 36, 8},
    {&IdCardData::address, 52, 35},     {&IdCardData::id_number, 122, 18},
    {&IdCardData::authority, 158, 15},  {&IdCardData::valid_from, 188, 8},
    {&IdCardData::valid_until, 204, 8}, {&IdCardData::reserved, 220, 18},
};

std::string string_or_empty(const nlohmann::json& j, const char* key) {
  return j.contains(key) ? j.at(key).get<std::string>() : std::string();
}

}  // namespace

std::vector<std::uint8_t> IdCardData::default_photo() {
  std::vector<std::uint8_t> photo(kIdPhotoSize);
  for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  return photo;
}

std::array<std::uint8_t, kIdTextSize> IdCardData::text_record() const {
  std::array<std::uint8_t, kIdTextSize> record{};
  if (raw_text) {
    std::copy_n(raw_text->begin(), std::min(raw_text->size(), record.size()), record.begin());
    return record;
  }
  for (const auto& field : kFields) {
    std::u16string units = utf8::to_ucs2(this->*field.text);
    units.resize(field.characters, u' ');
    for (std::size_t i = 0; i < units.size(); ++i) {
      record[field.offset + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
      record[field.offset + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
  }
  return record;
}

std::array<std::uint8_t, kIdPhotoSize> IdCardData::photo_record() const {
  std::array<std::uint8_t, kIdPhotoSize> record{};
  std::copy_n(photo.begin(), std::min(photo.size(), record.size()), record.begin());
  return record;
}

IdCardData IdCardData::from_json(const nlohmann::json& section) {
  IdCardData card;
  card.name = string_or_empty(section, "name");
  card.sex = string_or_empty(section, "sex");
  card.nation = string_or_empty(section, "nation");
  card.birth = string_or_empty(section, "birth");
  card.address = string_or_empty(section, "address");
  card.id_number = string_or_empty(section, "id_number");
  card.authority = string_or_empty(section, "authority");
  card.valid_from = string_or_empty(section, "valid_from");
  card.valid_until = string_or_empty(section, "valid_until");
  card.reserved = string_or_empty(section, "reserved");
  if (section.contains("photo_hex")) {
    std::vector<std::uint8_t> photo;
    if (!hex::from_hex(section.at("photo_hex").get<std::string>(), photo)) {
      throw std::invalid_argument("photo_hex is not hex text");
    }
    card.photo = std::move(photo);
  }
  return card;
}

std::shared_ptr<IdCardModule> IdCardModule::install(Simulator& sim, std::optional<IdCardData> card) {
  auto module = std::make_shared<IdCardModule>(std::move(card));
  sim.add_module(module, kPriority);
  return module;
}

IdCardModule::IdCardModule(std::optional<IdCardData> card) : card_(std::move(card)) {}

void IdCardModule::set_fault(std::uint16_t command, std::optional<IdAnswerFault> fault) {
  if (fault) {
    faults_[command] = *fault;
  } else {
    faults_.erase(command);
  }
}

std::vector<std::uint8_t> IdCardModule::answer_frame(Status status, std::span<const std::uint8_t> data,
                                                     const IdAnswerFault& fault) {
  std::vector<std::uint8_t> body;
  const Status st = fault.status.value_or(status);
  body.insert(body.end(), st.begin(), st.end());
  body.insert(body.end(), data.begin(), data.end());
  if (fault.body_size) body.resize(3 + *fault.body_size, 0x00);

  const std::size_t length = body.size() + 1;  // with the check byte
  const auto len_hi = static_cast<std::uint8_t>(length >> 8);
  const auto len_lo = static_cast<std::uint8_t>(length & 0xFF);
  std::uint8_t check = len_hi ^ len_lo;
  for (std::uint8_t b : body) check ^= b;
  if (fault.bad_check) check = static_cast<std::uint8_t>(~check);

  std::vector<std::uint8_t> out(std::begin(kPreamble), std::end(kPreamble));
  const std::uint16_t announced = fault.announced_length.value_or(static_cast<std::uint16_t>(length));
  out.push_back(static_cast<std::uint8_t>(announced >> 8));
  out.push_back(static_cast<std::uint8_t>(announced & 0xFF));
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(check);
  if (fault.cut_after && *fault.cut_after < out.size()) out.resize(*fault.cut_after);
  return out;
}

int IdCardModule::take(std::span<const std::uint8_t> input, Simulator& sim) {
  const std::size_t n = std::min(input.size(), std::size(kPreamble));
  if (!std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n), std::begin(kPreamble))) {
    return kNotMine;
  }
  if (input.size() < kHeaderSize) return kNeedMore;
  const std::size_t length = static_cast<std::size_t>(input[5] << 8 | input[6]);
  const std::size_t total = kHeaderSize + length;
  if (input.size() < total) return kNeedMore;

  const auto body = input.subspan(kHeaderSize, length);
  std::uint8_t check = input[5] ^ input[6];
  for (std::uint8_t b : body) check ^= b;
  commands_.emplace_back(body.begin(), body.end() - (length > 0 ? 1 : 0));

  Status status = kStatusNoSuchCommand;
  std::vector<std::uint8_t> data;
  std::uint16_t command = 0;
  if (check != 0 || length == 0) {
    status = kStatusFrameCheck;
  } else if (length >= 3) {
    command = static_cast<std::uint16_t>(body[0] << 8 | body[1]);
    switch (command) {
      case kFindCard:
        status = card_ ? kStatusFound : kStatusNotFound;
        if (card_) data.assign(4, 0x00);
        break;
      case kSelectCard:
        status = card_ ? kStatusOk : kStatusNotSelected;
        if (card_) data.assign(8, 0x00);
        break;
      case kReadBaseInfo:
        status = card_ ? kStatusOk : kStatusReadFailed;
        if (card_) {
          data = {0x01, 0x00, 0x04, 0x00};  // text and photo lengths
          const auto text = card_->text_record();
          const auto photo = card_->photo_record();
          data.insert(data.end(), text.begin(), text.end());
          data.insert(data.end(), photo.begin(), photo.end());
        }
        break;
      default: break;
    }
  }

  IdAnswerFault fault;
  if (auto it = faults_.find(command); command != 0 && it != faults_.end()) fault = it->second;
  if (!fault.silent) {
    auto bytes = answer_frame(status, data, fault);
    sim.send_after(fault.delay_ms, std::move(bytes));
  }
  return static_cast<int>(total);
}

}  // namespace orva::sim
