#pragma once
// The one place where the reader's outcomes become pcsc-lite's IFD codes.
//
//                      presence          power up           transmit
//   kOk                PRESENT/NOT_PRES. SUCCESS            SUCCESS
//   kNoCard            ICC_NOT_PRESENT   ERROR_POWER_ACTION ICC_NOT_PRESENT
//   kTimeout           RESPONSE_TIMEOUT  RESPONSE_TIMEOUT   RESPONSE_TIMEOUT
//   kBadAnswer         -                 ERROR_POWER_ACTION COMMUNICATION_ERROR
//   kBufferTooSmall    -                 -                  ERROR_INSUFFICIENT_BUFFER
//   anything else      COMMUNICATION_ERROR
// A power down that fails reports like a power up (ERROR_POWER_ACTION when
// the reader refused, else the channel's code).
#include "pcsc/ifd_api.h"

#include "pcsc/reader.h"

namespace orva::pcsc {

RESPONSECODE presence_code(Outcome outcome, bool present);
RESPONSECODE power_code(Outcome outcome);
RESPONSECODE transmit_code(Outcome outcome);

}  // namespace orva::pcsc
