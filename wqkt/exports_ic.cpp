// Exports for the IC card module over either transport: beeper, LED,
// contact slots, the contactless card and APDU exchange.
#include "common/guard.h"
#include "readerkit/ic_commands.h"
#include "wqkt/WQKT_API.h"
#include "wqkt/channel_choice.h"

using namespace orva::wqkt;
namespace rk = orva::readerkit;

namespace {

// Callers size answer buffers for the longest answer the reader can give.
std::span<std::uint8_t> answer_buffer(unsigned char* out) { return {out, rk::kMaxAnswerData}; }

}  // namespace

extern "C" {

int32_t Control_Beep(int32_t transport, int32_t a, int32_t b) {
  return orva::guard(-1, [&] { return on_channel(transport, [&](rk::IcChannel& c) { return rk::control_beep(c, a, b); }); });
}

int32_t Control_LED(int32_t transport, int32_t /*x*/, int32_t state) {
  return orva::guard(-1, [&] { return on_channel(transport, [&](rk::IcChannel& c) { return rk::control_led(c, state); }); });
}

int32_t ContactCard_CheckState(int32_t transport, int32_t slot_type) {
  return orva::guard(-1, [&] {
    return on_channel(transport, [&](rk::IcChannel& c) { return rk::contact_check_state(c, slot_type); });
  });
}

int32_t ContactCard_PowerOn(int32_t transport, int32_t slot_type, int32_t wait, unsigned char* out) {
  return orva::guard(-1, [&] {
    if (out == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) {
      return rk::contact_power_on(c, slot_type, wait, answer_buffer(out));
    });
  });
}

int32_t ContactCard_PowerOff(int32_t transport, int32_t slot_type) {
  return orva::guard(-1, [&] {
    return on_channel(transport, [&](rk::IcChannel& c) { return rk::contact_power_off(c, slot_type); });
  });
}

int32_t ContactlessCard_Activate(int32_t transport, int32_t p, unsigned char* out) {
  return orva::guard(-1, [&] {
    if (out == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) { return rk::contactless_activate(c, p, answer_buffer(out)); });
  });
}

int32_t ContactlessCard_Halt(int32_t transport, int32_t p) {
  return orva::guard(-1, [&] { return on_channel(transport, [&](rk::IcChannel& c) { return rk::contactless_halt(c, p); }); });
}

int32_t ICC_Exchange(int32_t transport, int32_t slot_type, const unsigned char* apdu, int32_t apdu_length,
                     unsigned char* out, int32_t* out_length) {
  return orva::guard(-1, [&] {
    if (apdu_length < 0 || (apdu == nullptr && apdu_length > 0) || out == nullptr || out_length == nullptr) {
      return -1;
    }
    const int n = on_channel(transport, [&](rk::IcChannel& c) {
      return rk::icc_exchange(c, slot_type, std::span(apdu, static_cast<std::size_t>(apdu_length)),
                              answer_buffer(out));
    });
    if (n >= 0) *out_length = n;
    return n;
  });
}

}  // extern "C"
