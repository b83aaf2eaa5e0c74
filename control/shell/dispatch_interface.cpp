#include "control/shell/dispatch_interface.h"

#include <array>

namespace orva::control {
namespace {

constexpr OrvaVarType T = ORVA_VT_BSTR;
constexpr OrvaVarType I2 = ORVA_VT_I2;

// Parameter lists shared by several members.
constexpr OrvaVarType kCardInfoTypes[] = {I2, T, T, T, T, T};
constexpr const char* kCardInfoNames[] = {"Icflag", "TagList", "AIDList", "Port", "Brate", "ExtNo"};

constexpr OrvaVarType kGenArqcTypes[] = {I2, T, T, T, T, T};
constexpr const char* kGenArqcNames[] = {"Icflag", "aryInput", "AIDList", "Port", "Brate", "ExtNo"};

constexpr OrvaVarType kArpcTypes[] = {I2, T, T, I2, T, T, T, T};
constexpr const char* kArpcNames[] = {"Icflag", "Txdata", "ARPC", "status",
                                      "Port",   "Brate",  "lpicappdata", "ExtNo"};

constexpr OrvaVarType kDetailTypes[] = {I2, T, T, T, T};
constexpr const char* kDetailNames[] = {"Icflag", "AIDList", "Port", "Brate", "ExtNo"};

constexpr OrvaVarType kBalanceTypes[] = {T, T};
constexpr const char* kBalanceNames[] = {"sPort", "sGate"};

constexpr OrvaVarType kAppStatusTypes[] = {I2, T, T, T};
constexpr const char* kAppStatusNames[] = {"Icflag", "Port", "Brate", "ExtNo"};

constexpr OrvaVarType kReadCardTypes[] = {T, T, T, T, T};
constexpr const char* kReadCardNames[] = {"sMode", "sPort", "sGate", "sBaud", "sTimeout"};

constexpr OrvaVarType kWriteCardTypes[] = {T, T, T, T, T, T, T, T};
constexpr const char* kWriteCardNames[] = {"sMode",    "sPort",    "sGate",    "sBaud",
                                           "sTimeout", "sTr1Data", "sTr2Data", "sTr3Data"};

constexpr OrvaVarType kCardNumberTypes[] = {T, T, T, T};
constexpr const char* kCardNumberNames[] = {"sTagList", "sPort", "sGate", "sTimeout"};

constexpr OrvaVarType kPinTypes[] = {I2, T, T, T, T, I2};
constexpr const char* kPinNames[] = {"Icflag", "Port", "Brate", "ExtNo", "PinValue", "PinLenth"};

constexpr OrvaVarType kPowerOffTypes[] = {I2, T, T, I2};
constexpr const char* kPowerOffNames[] = {"Icflag", "portNo", "baud", "timeout"};

template <std::size_t N>
constexpr OrvaMemberDesc method(const char* name, std::int32_t dispid, OrvaVarType result,
                                const OrvaVarType (&types)[N], const char* const (&names)[N]) {
  return OrvaMemberDesc{name, dispid, ORVA_MEMBER_METHOD, result, N, types, names};
}

constexpr OrvaMemberDesc method0(const char* name, std::int32_t dispid) {
  return OrvaMemberDesc{name, dispid, ORVA_MEMBER_METHOD, ORVA_VT_EMPTY, 0, nullptr, nullptr};
}

constexpr OrvaMemberDesc property(const char* name, std::int32_t dispid) {
  return OrvaMemberDesc{name, dispid, ORVA_MEMBER_PROPERTY, ORVA_VT_BSTR, 0, nullptr, nullptr};
}

constexpr std::array kMembers = {
    property("sBalance", kDispSBalance),
    property("sTrData", kDispSTrData),
    property("sCardNumber", kDispSCardNumber),
    property("sAtrNumber", kDispSAtrNumber),
    property("NBAtrNumber", kDispNBAtrNumber),
    method("NTgetICCardInfo", kDispNTgetICCardInfo, T, kCardInfoTypes, kCardInfoNames),
    method("NTgenARQC", kDispNTgenARQC, T, kGenArqcTypes, kGenArqcNames),
    method("NTARPCICScript", kDispNTARPCICScript, T, kArpcTypes, kArpcNames),
    method("NTGetTxDetail", kDispNTGetTxDetail, T, kDetailTypes, kDetailNames),
    method0("NtAbortReadCard", kDispNtAbortReadCard),
    method("NtGetBalance", kDispNtGetBalance, ORVA_VT_I4, kBalanceTypes, kBalanceNames),
    method("NtGetAppStatus", kDispNtGetAppStatus, ORVA_VT_I4, kAppStatusTypes, kAppStatusNames),
    method("NtReadCard", kDispNtReadCard, I2, kReadCardTypes, kReadCardNames),
    method("NtWriteCard", kDispNtWriteCard, I2, kWriteCardTypes, kWriteCardNames),
    method("NtGetCardNumber", kDispNtGetCardNumber, I2, kCardNumberTypes, kCardNumberNames),
    method("NTVerifyOfflinePinCode", kDispNTVerifyOfflinePinCode, T, kPinTypes, kPinNames),
    method("NtGGetCardNumber", kDispNtGGetCardNumber, I2, kCardNumberTypes, kCardNumberNames),
    method("NTGetQcDetail", kDispNTGetQcDetail, T, kDetailTypes, kDetailNames),
    method("NBNTARPCICScript", kDispNBNTARPCICScript, T, kArpcTypes, kArpcNames),
    method("NBNtGGetCardNumber", kDispNBNtGGetCardNumber, I2, kCardNumberTypes, kCardNumberNames),
    method("NBNtGetCardNumber", kDispNBNtGetCardNumber, I2, kCardNumberTypes, kCardNumberNames),
    method("NBNTgetICCardInfo", kDispNBNTgetICCardInfo, T, kCardInfoTypes, kCardInfoNames),
    method("NTPOWEROFF", kDispNTPOWEROFF, T, kPowerOffTypes, kPowerOffNames),
    method0("AboutBox", kDispAboutBox),
};

const OrvaTypeInfo kTypeInfo = {
    "_DQXB_KRDS_ORVA",
    "Dispatch interface for QXB_KRDS_ORVA Control",
    &ORVA_DIID__DQXB_KRDS_ORVA,
    static_cast<std::uint32_t>(kMembers.size()),
    kMembers.data(),
};

}  // namespace

bool same_member_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const OrvaTypeInfo& dispatch_type_info() { return kTypeInfo; }

std::span<const OrvaMemberDesc> dispatch_members() { return kMembers; }

const OrvaMemberDesc* find_member(std::int32_t dispid) {
  for (const auto& m : kMembers) {
    if (m.dispid == dispid) return &m;
  }
  return nullptr;
}

const OrvaMemberDesc* find_member_by_name(std::string_view name) {
  for (const auto& m : kMembers) {
    if (same_member_name(name, m.name)) return &m;
  }
  return nullptr;
}

}  // namespace orva::control
