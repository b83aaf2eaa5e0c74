#include "control/operations/offline_pin.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <vector>

#include "control/diag/log.h"
#include "control/kernel/card_channel.h"
#include "control/kernel/selection.h"
#include "control/link/ic_commands.h"
#include "control/link/link_state.h"
#include "control/operations/card_session.h"
#include "platform/secure_wipe.h"

namespace orva::control {
namespace {

constexpr int kWaitSeconds = 5;
constexpr int kStatusOk = 0x9000;
constexpr int kStatusDataNotFound = 0x6A88;

constexpr std::uint8_t kVerifyHeader[] = {0x00, 0x20, 0x00, 0x80, 0x08};
using VerifyApdu = std::array<std::uint8_t, sizeof kVerifyHeader + std::tuple_size_v<PinBlock>>;

// Wipes a buffer that held PIN material when it goes out of scope.
template <class Buffer>
class WipedOnExit {
 public:
  explicit WipedOnExit(Buffer& buffer) : buffer_(buffer) {}
  ~WipedOnExit() { platform::secure_wipe(buffer_.data(), buffer_.size() * sizeof buffer_[0]); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  Buffer& buffer_;
};

// 1 when the counter is 0, 0 when it is not, or kPinExchangeFailed,
// kPinNoTryCounter, kPinCounterStatus, kPinCounterMalformed.
int read_try_counter() {
  const std::uint8_t get_counter[] = {0x80, 0xCA, 0x9F, 0x17, 0x00};
  std::vector<std::uint8_t> answer;
  if (card_exchange(get_counter, answer, kWaitSeconds) != 0) return kPinExchangeFailed;
  if (card_sw() == kStatusDataNotFound) return kPinNoTryCounter;
  if (card_sw() != kStatusOk) return kPinCounterStatus;
  if (answer.size() != 4 || answer[0] != 0x9F || answer[1] != 0x17 || answer[2] != 0x01) {
    return kPinCounterMalformed;
  }
  WriteLog('D', "LeftVerifyCount=[%x]", answer[3]);
  return answer[3] == 0 ? 1 : 0;
}

// 4 correct, 3..1 tries left, 0 none left; -2 exchange failed, -54 6983,
// -55 6984, -56 another status.
int verify_pin(const PinBlock& block) {
  VerifyApdu apdu{};
  const WipedOnExit wipe_apdu(apdu);
  std::copy(std::begin(kVerifyHeader), std::end(kVerifyHeader), apdu.begin());
  std::copy(block.begin(), block.end(), apdu.begin() + sizeof kVerifyHeader);

  // The dump shows the command with the block as FF: never the PIN.
  VerifyApdu shown{};
  shown.fill(0xFF);
  std::copy(std::begin(kVerifyHeader), std::end(kVerifyHeader), shown.begin());
  WriteLogHex('D', "Ic_PinVerify send:", shown.data(), static_cast<int>(shown.size()));

  std::vector<std::uint8_t> answer;
  const int rc = card_exchange(apdu, answer, kWaitSeconds);
  WriteLog('D', "VerifyPinSW=[%2X%02X]", cardSW1, cardSW2);
  if (rc != 0) return -2;
  const int sw = card_sw();
  if (sw == kStatusOk) return 4;
  if (sw == 0x6983) return -54;
  if (sw == 0x6984) return -55;
  if ((sw >> 8) == 0x63) {
    const int low = sw & 0xFF;
    return (low >= 0xC1 && low <= 0xC3) ? low - 0xC0 : 0;
  }
  return -56;
}

}  // namespace

bool build_pin_block(const char* digits, int count, PinBlock& block) {
  if (count < kMinPinDigits || count > kMaxPinDigits || digits == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
  }
  // Nibbles: 2, the count, the digits, F up to 16.
  block.fill(0xFF);
  block[0] = static_cast<std::uint8_t>(0x20 | count);
  for (int i = 0; i < count; ++i) {
    std::uint8_t& byte = block[1 + static_cast<std::size_t>(i) / 2];
    const auto digit = static_cast<std::uint8_t>(digits[i] - '0');
    byte = i % 2 == 0 ? static_cast<std::uint8_t>((digit << 4) | 0x0F)
                      : static_cast<std::uint8_t>((byte & 0xF0) | digit);
  }
  return true;
}

int IC_VerifyOfflinePinCode(int icflag, int port, int baud, const char* pin, int pin_length,
                            int& used_interface) {
  WriteLog('D', "[IC_VerifyOfflinePinCode]=======Start=====");
  WriteLog('D', "[IC_VerifyOfflinePinCode]port[%d],baud[%d],icflag[%d]", port, baud, icflag);
  cancelFlg = false;

  PinBlock block{};
  const WipedOnExit wipe_block(block);
  if (!build_pin_block(pin, pin_length, block)) {
    WriteLog('D', "[IC_VerifyOfflinePinCode]PIN refused: not 4 to 14 digits");
    return kPinVerifyFailed;
  }

  const int opened = PBOC20_TAVO_OpenCOM(port, baud, kWaitSeconds);
  if (opened != 0) {
    if (opened != -1 && opened != -2) PBOC20_TAVO_CloseCOM(baud);
    return opened == -1 ? kPinPortRejected : kPinPortFailed;
  }

  int interface = icflag;
  const int powered = power_up_card(icflag, kWaitSeconds, interface, [](int tried, int resu) {
    WriteLog('I', "[IC_VerifyOfflinePinCode][Icflag=%d]DCC_ICC_GetInfo: resu=[%d]", tried, resu);
  });
  if (powered != 0) {
    PBOC20_TAVO_CloseCOM(baud);
    return kPinNoCard;
  }
  used_interface = interface;

  WriteLog('I', "[IC_VerifyOfflinePinCode] lf_MutilSelectADF_JL start");
  int blocked = 0;
  const int selected = lf_MutilSelectADF(kDebitCreditAids, blocked, kWaitSeconds);
  WriteLog('I', "[IC_VerifyOfflinePinCode] lf_MutilSelectADF_JL %d", selected);
  if (selected != 0) {
    leave_card_session(baud, kWaitSeconds);
    return selected == -99 ? kPinNoDirectory : kPinSelectFailed;
  }

  const int counter = read_try_counter();
  WriteLog('I', "[IC_VerifyOfflinePinCode] ReadVerifyCount=[%d]", counter);
  if (counter < 0 || counter == 1) {
    // A counter of 0 gets no VERIFY: the answer is 0, no try left.
    leave_card_session(baud, kWaitSeconds);
    return counter < 0 ? counter : 0;
  }

  const int verified = verify_pin(block);
  WriteLog('I', "[IC_VerifyOfflinePinCode] Ic_PinVerify=[%d]", verified);
  leave_card_session(baud, kWaitSeconds);
  if (verified < 0) return kPinVerifyFailed;
  WriteLog('D', "[IC_VerifyOfflinePinCode]=======end=====");
  return verified;
}

}  // namespace orva::control
