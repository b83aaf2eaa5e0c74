#include "pcsc/log.h"

extern "C" {
#include <debuglog.h>
}

#include <cstdio>

// pcscd exports its log function to the drivers it loads; a host without
// one leaves the reference empty instead of failing to load the driver.
#pragma weak log_msg

namespace orva::pcsc {

void log_line(LogLevel level, const std::string& text) {
  static_assert(static_cast<int>(LogLevel::kCritical) == PCSC_LOG_CRITICAL);
  static_assert(static_cast<int>(LogLevel::kError) == PCSC_LOG_ERROR);
  if (&log_msg != nullptr) {
    log_msg(static_cast<int>(level), "ifd-orva: %s", text.c_str());
  } else {
    std::fprintf(stderr, "ifd-orva: %s\n", text.c_str());
  }
}

}  // namespace orva::pcsc
