#include "pcsc/ifd_codes.h"

namespace orva::pcsc {

RESPONSECODE presence_code(Outcome outcome, bool present) {
  switch (outcome) {
    case Outcome::kOk: return present ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
    case Outcome::kNoCard: return IFD_ICC_NOT_PRESENT;
    case Outcome::kTimeout: return IFD_RESPONSE_TIMEOUT;
    default: return IFD_COMMUNICATION_ERROR;
  }
}

RESPONSECODE power_code(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk: return IFD_SUCCESS;
    case Outcome::kNoCard:
    case Outcome::kBadAnswer: return IFD_ERROR_POWER_ACTION;
    case Outcome::kTimeout: return IFD_RESPONSE_TIMEOUT;
    default: return IFD_COMMUNICATION_ERROR;
  }
}

RESPONSECODE transmit_code(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk: return IFD_SUCCESS;
    case Outcome::kNoCard: return IFD_ICC_NOT_PRESENT;
    case Outcome::kTimeout: return IFD_RESPONSE_TIMEOUT;
    case Outcome::kBufferTooSmall: return IFD_ERROR_INSUFFICIENT_BUFFER;
    default: return IFD_COMMUNICATION_ERROR;
  }
}

}  // namespace orva::pcsc
