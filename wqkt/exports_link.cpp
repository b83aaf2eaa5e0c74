// Exports for the hex helpers, the serial port, module selection (serial
// switch or HID device), the HID device's closing and the version queries.
#include <algorithm>

#include "common/guard.h"
#include "readerkit/bank.h"
#include "readerkit/hex_text.h"
#include "readerkit/ic_commands.h"
#include "readerkit/serial_link.h"
#include "wqkt/WQKT_API.h"
#include "wqkt/channel_choice.h"

using namespace orva::wqkt;
namespace rk = orva::readerkit;

extern "C" {

int32_t asciitohex(const char* text, unsigned char* out) {
  return orva::guard(-1, [&] { return rk::ascii_to_hex(text, out); });
}

int32_t hextoascii(const unsigned char* data, int32_t length, char* out) {
  return orva::guard(-1, [&] { return rk::hex_to_ascii(data, length, out); });
}

int32_t Open_Com(int32_t port, int32_t baud) {
  return orva::guard(-1, [&] { return rk::open_port(library_state().serial, port, baud); });
}

int32_t Close_Com(void) {
  return orva::guard(-1, [&] {
    rk::close_port(library_state().serial);
    return 0;
  });
}

int32_t Sel_Module(int32_t transport, int32_t module) {
  return orva::guard(-1, [&] {
    LibraryState& state = library_state();
    // This reader model switches modules as bank mode 0 readers do.
    if (transport == 0) return rk::select_module(state.serial, module);
    std::uint16_t product = 0;
    if (module == 0) {
      product = kProductModule0;
    } else if (module == 2) {
      product = kProductModule2;
    } else {
      return -1;
    }
    return state.hid.open(kVendor, product) ? 0 : -1;
  });
}

int32_t Disable_Module(void) {
  return orva::guard(-1, [&] {
    library_state().hid.close();
    return 0;
  });
}

int32_t Get_Version(int32_t transport, int32_t which, unsigned char* out) {
  return orva::guard(-1, [&] {
    if (out == nullptr) return -1;
    LibraryState& state = library_state();
    if (transport == 0) {
      return rk::query_device_info(state.serial,
                                   std::span<std::uint8_t, rk::kDeviceInfoSize>(out, rk::kDeviceInfoSize));
    }
    if (which == 0 || which == 2) {
      const auto& text = state.hid.product_text();
      std::copy(text.begin(), text.end(), out);
    }
    return 0;
  });
}

int32_t Change_Baudrate(int32_t code) {
  return orva::guard(-1, [&] { return on_channel(0, [&](rk::IcChannel& c) { return rk::change_ic_baudrate(c, code); }); });
}

int32_t Get_ICVer(int32_t /*unused*/, unsigned char* out) {
  return orva::guard(-1, [&] {
    if (out == nullptr) return -1;
    return on_channel(0, [&](rk::IcChannel& c) {
      return rk::get_ic_module_info(c, std::span(out, rk::kMaxAnswerData));
    });
  });
}

}  // extern "C"
