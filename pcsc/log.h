#pragma once
// The driver's lines in pcscd's log (pcscd --foreground shows them, else
// syslog). Outside pcscd (tests, other hosts) they go to the log function
// the program provides under the same name, or to standard error.
// Card data never go to the log.
#include <string>

namespace orva::pcsc {

enum class LogLevel { kDebug = 0, kInfo = 1, kError = 2, kCritical = 3 };

void log_line(LogLevel level, const std::string& text);

}  // namespace orva::pcsc
