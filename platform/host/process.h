#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orva::platform {

// Blocks SIGINT and SIGTERM for the whole process. Call before any thread is
// started so that every thread inherits the mask.
void block_termination_signals();
// Waits until SIGINT or SIGTERM arrives (after block_termination_signals).
// On Windows: until the console's Ctrl+C, Ctrl+Break or close event, or the
// end of the user's session.
void wait_for_termination_signal();

// How many descriptors this process may hold open, where the system limits
// them per process (POSIX: RLIMIT_NOFILE); nullopt where it does not (Windows,
// whose sockets are handles) or the limit is infinite.
std::optional<std::size_t> descriptor_limit();

// Readies a TCP socket (its native handle) for bind() and listen(). POSIX: the
// address may be bound again at once after a restart (SO_REUSEADDR). Windows:
// no other socket may bind the same address (SO_EXCLUSIVEADDRUSE), since
// there SO_REUSEADDR would let another program take the port over.
bool prepare_listening_socket(std::uintptr_t socket);

// Replaces whatever is at link_path with a symbolic link to target.
bool replace_symlink(const std::string& target, const std::string& link_path);
// Removes a file or symbolic link; a missing one is not an error.
void remove_file(const std::string& path);

}  // namespace orva::platform
