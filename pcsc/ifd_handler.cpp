// The IFD handler entry points pcscd calls. Each finds its reader by the
// LUN's reader number, runs one reader call and maps the outcome
// (ifd_codes.h); nothing thrown crosses into pcscd.
#include <cstring>
#include <string>

#include "pcsc/device_name.h"
#include "pcsc/driver_state.h"
#include "pcsc/ifd_api.h"
#include "pcsc/ifd_codes.h"
#include "pcsc/log.h"
#include "pcsc/reader.h"

namespace {

using orva::pcsc::driver_state;
using orva::pcsc::Outcome;
using orva::pcsc::Reader;

std::uint32_t reader_number(DWORD lun) { return static_cast<std::uint32_t>((lun >> 16) & 0xFFFF); }
std::size_t slot_of(DWORD lun) { return static_cast<std::size_t>(lun & 0xFFFF); }

// A one-byte capability.
RESPONSECODE put_byte(PDWORD length, PUCHAR value, unsigned char byte) {
  if (*length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
  *value = byte;
  *length = 1;
  return IFD_SUCCESS;
}

template <class F>
RESPONSECODE guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    orva::pcsc::log_line(orva::pcsc::LogLevel::kCritical, std::string("internal error: ") + e.what());
  } catch (...) {
    orva::pcsc::log_line(orva::pcsc::LogLevel::kCritical, "internal error");
  }
  return IFD_COMMUNICATION_ERROR;
}

}  // namespace

RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
  return guarded([&]() -> RESPONSECODE {
    const std::string text = DeviceName ? DeviceName : "";
    const std::uint32_t number = reader_number(Lun);
    const std::size_t slot = slot_of(Lun);
    if (number >= orva::pcsc::kMaxReaders || slot >= orva::pcsc::kSlotCount) {
      orva::pcsc::log_line(orva::pcsc::LogLevel::kCritical, "no such reader or slot: LUN " + std::to_string(Lun));
      return IFD_COMMUNICATION_ERROR;
    }
    // pcscd opens every slot; the slots after the first share the reader.
    if (driver_state().join(number, slot, text)) return IFD_SUCCESS;
    std::string error;
    const auto name = orva::pcsc::parse_device_name(text, &error);
    std::unique_ptr<Reader> reader = name ? Reader::open(*name, &error) : nullptr;
    if (!reader) {
      orva::pcsc::log_line(orva::pcsc::LogLevel::kCritical, "cannot open the reader: " + error);
      return IFD_COMMUNICATION_ERROR;
    }
    orva::pcsc::log_line(orva::pcsc::LogLevel::kInfo, "reader opened at " + text);
    driver_state().add(number, slot, text, std::move(reader));
    return IFD_SUCCESS;
  });
}

// Readers of this driver are named by a device path (DEVICENAME); a bare
// channel number names nothing.
RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD Channel) {
  (void)Lun;
  orva::pcsc::log_line(orva::pcsc::LogLevel::kCritical,
                       "CHANNELID " + std::to_string(Channel) + " is not supported: give DEVICENAME path[:BAUD]");
  return IFD_COMMUNICATION_ERROR;
}

RESPONSECODE IFDHCloseChannel(DWORD Lun) {
  return guarded([&]() -> RESPONSECODE {
    driver_state().close_slot(reader_number(Lun), slot_of(Lun));
    return IFD_SUCCESS;
  });
}

RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
  return guarded([&]() -> RESPONSECODE {
    if (Length == nullptr || Value == nullptr) return IFD_COMMUNICATION_ERROR;
    const auto reader = driver_state().find(reader_number(Lun));
    if (!reader) return IFD_COMMUNICATION_ERROR;
    switch (Tag) {
      case TAG_IFD_ATR:
      case SCARD_ATTR_ATR_STRING: {
        const auto atr = reader->atr(slot_of(Lun));
        if (*Length < atr.length) return IFD_ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(Value, atr.bytes.data(), atr.length);
        *Length = static_cast<DWORD>(atr.length);
        return IFD_SUCCESS;
      }
      case TAG_IFD_SLOTS_NUMBER: return put_byte(Length, Value, orva::pcsc::kSlotCount);
      // Both slots share one channel: pcscd must not use them at the same time.
      case TAG_IFD_SLOT_THREAD_SAFE: return put_byte(Length, Value, 0);
      // Readers are independent of each other.
      case TAG_IFD_THREAD_SAFE: return put_byte(Length, Value, 1);
      case TAG_IFD_SIMULTANEOUS_ACCESS: return put_byte(Length, Value, orva::pcsc::kMaxReaders);
      default: return IFD_ERROR_TAG;
    }
  });
}

RESPONSECODE IFDHSetCapabilities(DWORD Lun, DWORD Tag, DWORD Length, PUCHAR Value) {
  (void)Lun;
  (void)Length;
  (void)Value;
  switch (Tag) {
    case TAG_IFD_ATR:
    case SCARD_ATTR_ATR_STRING:
    case TAG_IFD_SLOTS_NUMBER:
    case TAG_IFD_SLOT_THREAD_SAFE:
    case TAG_IFD_THREAD_SAFE:
    case TAG_IFD_SIMULTANEOUS_ACCESS: return IFD_ERROR_VALUE_READ_ONLY;
    default: return IFD_ERROR_TAG;
  }
}

// The reader exchanges whole APDUs with the card: T=0 and T=1 cost nothing
// to choose, and there is nothing to negotiate.
RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR Flags, UCHAR PTS1, UCHAR PTS2,
                                       UCHAR PTS3) {
  (void)Flags;
  (void)PTS1;
  (void)PTS2;
  (void)PTS3;
  return guarded([&]() -> RESPONSECODE {
    if (slot_of(Lun) >= orva::pcsc::kSlotCount || !driver_state().find(reader_number(Lun))) {
      return IFD_COMMUNICATION_ERROR;
    }
    return Protocol == SCARD_PROTOCOL_T0 || Protocol == SCARD_PROTOCOL_T1 ? IFD_SUCCESS : IFD_PROTOCOL_NOT_SUPPORTED;
  });
}

RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  return guarded([&]() -> RESPONSECODE {
    if (AtrLength == nullptr) return IFD_COMMUNICATION_ERROR;
    const DWORD capacity = *AtrLength;
    *AtrLength = 0;
    const auto reader = driver_state().find(reader_number(Lun));
    if (!reader) return IFD_COMMUNICATION_ERROR;
    const std::size_t slot = slot_of(Lun);
    switch (Action) {
      case IFD_POWER_DOWN: return orva::pcsc::power_code(reader->power_down(slot));
      case IFD_POWER_UP:
      case IFD_RESET: {
        // Power-up of a powered card resets it: the reader knows no warm reset.
        orva::pcsc::Atr atr;
        const Outcome o = reader->power_up(slot, &atr);
        if (o != Outcome::kOk) return orva::pcsc::power_code(o);
        if (Atr == nullptr || capacity < atr.length) return IFD_ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(Atr, atr.bytes.data(), atr.length);
        *AtrLength = static_cast<DWORD>(atr.length);
        return IFD_SUCCESS;
      }
      default: return IFD_NOT_SUPPORTED;
    }
  });
}

RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength,
                               PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER RecvPci) {
  return guarded([&]() -> RESPONSECODE {
    if (RxLength == nullptr) return IFD_COMMUNICATION_ERROR;
    const DWORD capacity = *RxLength;
    *RxLength = 0;
    const auto reader = driver_state().find(reader_number(Lun));
    if (!reader || (TxBuffer == nullptr && TxLength != 0)) return IFD_COMMUNICATION_ERROR;
    std::size_t got = 0;
    const Outcome o = reader->transmit(slot_of(Lun), std::span<const std::uint8_t>(TxBuffer, TxLength), RxBuffer,
                                       capacity, &got);
    if (o != Outcome::kOk) return orva::pcsc::transmit_code(o);
    *RxLength = static_cast<DWORD>(got);
    if (RecvPci != nullptr) RecvPci->Protocol = SendPci.Protocol;
    return IFD_SUCCESS;
  });
}

RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength, PUCHAR RxBuffer,
                         DWORD RxLength, LPDWORD pdwBytesReturned) {
  (void)TxBuffer;
  (void)TxLength;
  (void)RxBuffer;
  (void)RxLength;
  if (pdwBytesReturned != nullptr) *pdwBytesReturned = 0;
  return guarded([&]() -> RESPONSECODE {
    if (!driver_state().find(reader_number(Lun))) return IFD_COMMUNICATION_ERROR;
    // The reader offers none of the features (PIN pad, ...): an empty list.
    if (dwControlCode == CM_IOCTL_GET_FEATURE_REQUEST) return IFD_SUCCESS;
    return IFD_ERROR_NOT_SUPPORTED;
  });
}

RESPONSECODE IFDHICCPresence(DWORD Lun) {
  return guarded([&]() -> RESPONSECODE {
    const auto reader = driver_state().find(reader_number(Lun));
    if (!reader) return IFD_COMMUNICATION_ERROR;
    bool present = false;
    const Outcome o = reader->presence(slot_of(Lun), &present);
    return orva::pcsc::presence_code(o, present);
  });
}
