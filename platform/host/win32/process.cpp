/*
 * Turns console control events into one event that a thread can wait on, and wraps a few socket
 * and file calls. block_termination_signals has to come first: without its handler, nothing here
 * wakes wait_for_termination_signal.
 */
#include "platform/host/process.h"

#include <winsock2.h>
#include <windows.h>

namespace orva::platform {
namespace {

// Manual reset: set once, by the console's handler, and stays set.
HANDLE termination_event() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(termination_event());
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void block_termination_signals() {
  // Creates the event before the handler is registered, as Windows runs the handler on a thread of
  // its own.
  termination_event();
  SetConsoleCtrlHandler(&on_console_event, TRUE);
}

void wait_for_termination_signal() { WaitForSingleObject(termination_event(), INFINITE); }

std::optional<std::size_t> descriptor_limit() { return std::nullopt; }

bool prepare_listening_socket(std::uintptr_t socket) {
  const BOOL on = TRUE;
  return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool replace_symlink(const std::string& target, const std::string& link_path) {
  // CreateSymbolicLinkA refuses a name that is taken, so the old entry goes first.
  DeleteFileA(link_path.c_str());
  return CreateSymbolicLinkA(link_path.c_str(), target.c_str(), 0) != 0;
}

void remove_file(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace orva::platform
