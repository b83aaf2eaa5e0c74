#pragma once
// The control's dispatch interface _DQXB_KRDS_ORVA as a whole: the dispatch
// identifier, kind, parameter types and answer type of every member. This is
// the content of the type library; the container sees it through
// GetTypeInfo and reaches members by name through GetIDsOfNames.
#include <cstdint>
#include <span>
#include <string_view>

#include "control/include/orva_automation.h"

namespace orva::control {

// Dispatch identifiers. They never change between versions.
enum DispId : std::int32_t {
  kDispSBalance = 1,
  kDispSTrData = 2,
  kDispSCardNumber = 3,
  kDispSAtrNumber = 4,
  kDispNBAtrNumber = 5,
  kDispNTgetICCardInfo = 6,
  kDispNTgenARQC = 7,
  kDispNTARPCICScript = 8,
  kDispNTGetTxDetail = 9,
  kDispNtAbortReadCard = 10,
  kDispNtGetBalance = 11,
  kDispNtGetAppStatus = 12,
  kDispNtReadCard = 13,
  kDispNtWriteCard = 14,
  kDispNtGetCardNumber = 15,
  kDispNTVerifyOfflinePinCode = 16,
  kDispNtGGetCardNumber = 17,
  kDispNTGetQcDetail = 18,
  kDispNBNTARPCICScript = 19,
  kDispNBNtGGetCardNumber = 20,
  kDispNBNtGetCardNumber = 21,
  kDispNBNTgetICCardInfo = 22,
  kDispNTPOWEROFF = 23,
  kDispAboutBox = -552,
};

// The interface description (static data, valid for the module's lifetime).
const OrvaTypeInfo& dispatch_type_info();

// All members, in declaration order (5 properties, 18 methods, the about box).
std::span<const OrvaMemberDesc> dispatch_members();

// The member with this identifier, or nullptr.
const OrvaMemberDesc* find_member(std::int32_t dispid);

// Names of members and parameters compare without regard to (ASCII) case.
bool same_member_name(std::string_view a, std::string_view b);

// The member with this name, compared without regard to case, or nullptr.
const OrvaMemberDesc* find_member_by_name(std::string_view name);

}  // namespace orva::control
