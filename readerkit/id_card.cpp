#include "readerkit/id_card.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/gbk.h"
#include "readerkit/serial_link.h"

namespace orva::readerkit {
namespace {

constexpr std::uint8_t kPreamble[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
constexpr std::size_t kAnswerHeaderSize = 7;

constexpr std::uint8_t kFindCard[] = {0x20, 0x01};
constexpr std::uint8_t kSelectCard[] = {0x20, 0x02};
constexpr std::uint8_t kReadBaseInfo[] = {0x30, 0x01};

constexpr int kProbeHeaderTimeoutMs = 1000;
constexpr int kBodyTimeoutMs = 2000;

// Body of a successful read: status, two lengths, text record, photo, check.
constexpr std::size_t kTextOffset = 7;
constexpr std::size_t kPhotoOffset = kTextOffset + kIdTextRecordSize;
constexpr std::size_t kBaseInfoBodySize = kPhotoOffset + kIdPhotoSize + 1;

struct IdAnswer {
  std::array<std::uint8_t, kAnswerHeaderSize> header{};
  std::size_t length = 0;
  std::array<std::uint8_t, kIdMaxAnswerBody> body{};
};

enum class Exchange { kOk, kNoHeader, kNoBody, kTooLong };

Exchange exchange(LibraryState& state, std::span<const std::uint8_t> command, int header_timeout_ms,
                  IdAnswer& answer) {
  std::array<std::uint8_t, kIdMaxCommandFrame> frame{};
  const std::size_t size = id_command_frame(command, frame);
  if (size == 0 || serial_write(state, {frame.data(), size}) != 0) return Exchange::kNoHeader;
  if (serial_read(state, answer.header, header_timeout_ms) != static_cast<int>(kAnswerHeaderSize)) {
    return Exchange::kNoHeader;
  }
  answer.length = static_cast<std::size_t>(answer.header[5] << 8 | answer.header[6]);
  if (answer.length > answer.body.size()) return Exchange::kTooLong;
  if (serial_read(state, {answer.body.data(), answer.length}, kBodyTimeoutMs) !=
      static_cast<int>(answer.length)) {
    return Exchange::kNoBody;
  }
  return Exchange::kOk;
}

// Decimal value of a text made of digits only (empty: 0); -1 otherwise.
int read_code(std::string_view text) {
  if (text.size() > 4) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Names are written in UTF-8 here and converted to GBK once.
struct CodeNames {
  std::string sex[10];
  std::string nation[99];
  std::string unknown;
};

const CodeNames& code_names() {
  static const CodeNames names = [] {
    CodeNames n;
    n.sex[0] = gbk::from_utf8("未知");
    n.sex[1] = gbk::from_utf8("男");
    n.sex[2] = gbk::from_utf8("女");
    n.sex[9] = gbk::from_utf8("未明");
    static constexpr std::string_view kNations[] = {
        "汉",   "蒙古", "回",     "藏",     "维吾尔", "苗",   "彝",   "壮",     "布依",     "朝鲜",
        "满",   "侗",   "瑶",     "白",     "土家",   "哈尼", "哈萨克", "傣",   "黎",       "傈僳",
        "佤",   "畲",   "高山",   "拉祜",   "水",     "东乡", "纳西", "景颇",   "柯尔克孜", "土",
        "达斡尔", "仫佬", "羌",   "布朗",   "撒拉",   "毛难", "仡佬", "锡伯",   "阿昌",     "普米",
        "塔吉克", "怒", "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安", "裕固",   "京",       "塔塔尔",
        "独龙", "鄂伦春", "赫哲", "门巴",   "珞巴",   "基诺",
    };
    static_assert(std::size(kNations) == 56);
    for (std::size_t i = 0; i < std::size(kNations); ++i) n.nation[i + 1] = gbk::from_utf8(kNations[i]);
    n.nation[97] = gbk::from_utf8("其他");
    n.nation[98] = gbk::from_utf8("外国血统");
    n.unknown = n.sex[0];
    return n;
  }();
  return names;
}

template <std::size_t N>
void set_text(std::array<char, N>& out, const std::string& text) {
  out.fill('\0');
  std::copy_n(text.begin(), std::min(text.size(), N - 1), out.begin());
}

// One field: UCS-2 code units up to the first 0 (at most N of them) as GBK,
// trailing spaces removed, NUL-terminated within N bytes.
template <std::size_t N>
std::size_t convert_field(std::span<const std::uint8_t> field, std::array<char, N>& out) {
  std::array<std::uint8_t, kIdTextRecordSize> staging{};
  std::copy_n(field.begin(), std::min(field.size(), staging.size()), staging.begin());
  out.fill('\0');
  std::size_t used = 0;
  for (std::size_t k = 0; k < N && 2 * k + 1 < staging.size(); ++k) {
    const auto unit = static_cast<char16_t>(staging[2 * k] | staging[2 * k + 1] << 8);
    if (unit == 0) break;
    std::uint8_t bytes[2];
    const std::size_t n = gbk::encode_ucs2(unit, bytes);
    if (used + n > N - 1) break;
    for (std::size_t b = 0; b < n; ++b) out[used++] = static_cast<char>(bytes[b]);
  }
  while (used > 0 && out[used - 1] == ' ') out[--used] = '\0';
  return used;
}

}  // namespace

std::size_t id_command_frame(std::span<const std::uint8_t> command,
                             std::array<std::uint8_t, kIdMaxCommandFrame>& out) {
  const std::size_t size = command.size() + 8;
  if (size > out.size()) return 0;
  std::copy(std::begin(kPreamble), std::end(kPreamble), out.begin());
  const std::size_t length = command.size() + 1;
  out[5] = static_cast<std::uint8_t>(length >> 8);
  out[6] = static_cast<std::uint8_t>(length & 0xFF);
  std::uint8_t check = out[5] ^ out[6];
  for (std::size_t i = 0; i < command.size(); ++i) {
    out[7 + i] = command[i];
    check ^= command[i];
  }
  out[7 + command.size()] = check;
  return size;
}

void convert_text_record(std::span<const std::uint8_t, kIdTextRecordSize> text, IdCardRecord& out) {
  convert_field(text.subspan(0, 30), out.name);
  const std::size_t sex_len = convert_field(text.subspan(30, 2), out.sex);
  const std::size_t nation_len = convert_field(text.subspan(32, 4), out.nation);
  convert_field(text.subspan(36, 16), out.birth);
  convert_field(text.subspan(52, 70), out.address);
  convert_field(text.subspan(122, 36), out.id_number);
  convert_field(text.subspan(158, 30), out.authority);
  convert_field(text.subspan(188, 16), out.valid_from);
  convert_field(text.subspan(204, 16), out.valid_until);
  convert_field(text.subspan(220, 36), out.reserved);

  const CodeNames& names = code_names();
  const int sex = read_code({out.sex.data(), sex_len});
  if (sex == 0 || sex == 1 || sex == 2 || sex == 9) set_text(out.sex, names.sex[sex]);
  const int nation = read_code({out.nation.data(), nation_len});
  const bool known = (nation >= 1 && nation <= 56) || nation == 97 || nation == 98;
  set_text(out.nation, known ? names.nation[nation] : names.unknown);
}

int read_id_card(LibraryState& state, IdCardRecord& out, int read_header_timeout_ms) {
  // Large: the answer body buffer alone is 2041 bytes.
  IdAnswer answer;
  // A missing or unready card shows in the read that follows; these two
  // answers are not judged.
  for (const auto& probe : {std::span<const std::uint8_t>(kFindCard), std::span<const std::uint8_t>(kSelectCard)}) {
    exchange(state, probe, kProbeHeaderTimeoutMs, answer);
  }

  switch (exchange(state, kReadBaseInfo, read_header_timeout_ms, answer)) {
    case Exchange::kOk: break;
    case Exchange::kNoHeader: return -11;
    case Exchange::kNoBody: return -21;
    case Exchange::kTooLong: return -41;
  }
  return take_base_info_answer(static_cast<std::uint16_t>(answer.length),
                               std::span<const std::uint8_t>(answer.body.data(), answer.length), out);
}

int take_base_info_answer(std::uint16_t length, std::span<const std::uint8_t> body, IdCardRecord& out) {
  if (body.size() != length) return -41;
  std::uint8_t check = static_cast<std::uint8_t>(length >> 8) ^ static_cast<std::uint8_t>(length & 0xFF);
  for (const std::uint8_t b : body) check ^= b;
  if (check != 0) return -41;
  if (body.size() < 3) return -41;
  if (body[0] != 0x00 || body[1] != 0x00 || body[2] != 0x90) return -51;
  if (body.size() < kBaseInfoBodySize) return -41;

  IdCardRecord record;
  convert_text_record(body.subspan(kTextOffset).first<kIdTextRecordSize>(), record);
  std::copy_n(body.begin() + kPhotoOffset, kIdPhotoSize, record.photo.begin());
  out = record;
  return 0;
}

namespace {

template <class T, std::size_t N>
void copy_out(const std::array<T, N>& from, void* to) {
  std::memcpy(to, from.data(), N);
}

}  // namespace

int read_id_card_out(const IdCardOutputs& outputs, const std::function<int(IdCardRecord&)>& read) {
  for (void* p : outputs) {
    if (p == nullptr) return -1;
  }
  IdCardRecord record;
  const int result = read(record);
  if (result != 0) return result;
  copy_out(record.name, outputs[0]);
  copy_out(record.sex, outputs[1]);
  copy_out(record.nation, outputs[2]);
  copy_out(record.birth, outputs[3]);
  copy_out(record.address, outputs[4]);
  copy_out(record.id_number, outputs[5]);
  copy_out(record.authority, outputs[6]);
  copy_out(record.valid_from, outputs[7]);
  copy_out(record.valid_until, outputs[8]);
  copy_out(record.reserved, outputs[9]);
  copy_out(record.spare, outputs[10]);
  copy_out(record.photo, outputs[11]);
  return 0;
}

}  // namespace orva::readerkit
