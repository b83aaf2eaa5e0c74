// Exports for contactless memory cards over either transport.
#include "common/guard.h"
#include "readerkit/memory_card_commands.h"
#include "wqkt/WQKT_API.h"
#include "wqkt/channel_choice.h"

using namespace orva::wqkt;
namespace rk = orva::readerkit;

namespace {

std::span<const std::uint8_t, rk::kKeySize> key_of(const unsigned char* key) {
  return std::span<const std::uint8_t, rk::kKeySize>(key, rk::kKeySize);
}

}  // namespace

extern "C" {

int32_t ContactlessMemoryCard_Activate(int32_t transport, int32_t p, unsigned char* out) {
  return orva::guard(-1, [&] {
    if (out == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) {
      return rk::contactless_memory_activate(c, p, std::span(out, rk::kMaxAnswerData));
    });
  });
}

int32_t ContactlessMemoryCard_ConfirmKey(int32_t transport, int32_t block, int32_t key_type,
                                         const unsigned char* key) {
  return orva::guard(-1, [&] {
    if (key == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) { return rk::confirm_block_key(c, block, key_type, key_of(key)); });
  });
}

int32_t ContactlessMemoryCard_ReadBlock(int32_t transport, int32_t block, unsigned char* out) {
  return orva::guard(-1, [&] {
    if (out == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) {
      return rk::read_block(c, block, std::span<std::uint8_t, rk::kBlockSize>(out, rk::kBlockSize));
    });
  });
}

int32_t ContactlessMemoryCard_WriteBlock(int32_t transport, int32_t block, const unsigned char* data) {
  return orva::guard(-1, [&] {
    if (data == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) {
      return rk::write_block(c, block, std::span<const std::uint8_t, rk::kBlockSize>(data, rk::kBlockSize));
    });
  });
}

int32_t ContactlessMemoryCard_ReadVal(int32_t transport, int32_t block, unsigned char* out) {
  return orva::guard(-1, [&] {
    if (out == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) {
      return rk::read_value(c, block, std::span<std::uint8_t, rk::kValueSize>(out, rk::kValueSize));
    });
  });
}

int32_t ContactlessMemoryCard_WriteVal(int32_t transport, int32_t block, const int32_t* value) {
  return orva::guard(-1, [&] {
    if (value == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) { return rk::write_value(c, block, *value); });
  });
}

int32_t ContactlessMemoryCard_AddVal(int32_t transport, int32_t block, const int32_t* value) {
  return orva::guard(-1, [&] {
    if (value == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) { return rk::add_value(c, block, *value); });
  });
}

int32_t ContactlessMemoryCard_SubVal(int32_t transport, int32_t block, const int32_t* value) {
  return orva::guard(-1, [&] {
    if (value == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) { return rk::subtract_value(c, block, *value); });
  });
}

int32_t ContactlessMemoryCard_LoadKey(int32_t transport, int32_t x, int32_t y, const unsigned char* key) {
  return orva::guard(-1, [&] {
    if (key == nullptr) return -1;
    return on_channel(transport, [&](rk::IcChannel& c) { return rk::load_key(c, x, y, key_of(key)); });
  });
}

}  // extern "C"
