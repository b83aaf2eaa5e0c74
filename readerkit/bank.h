#pragma once
// Bank modes adapt the command bytes to the reader model: bank 1 readers are
// addressed with a prefix in front of every command, bank 2 readers
// acknowledge module selection, bank 3 readers know a fifth module.
#include <cstdint>
#include <span>

#include "readerkit/library_state.h"

namespace orva::readerkit {

// Address prefix in front of IC module commands (empty outside bank 1).
std::span<const std::uint8_t> ic_prefix(std::int32_t bank_mode);
// Address prefix in front of magnetic-stripe commands (empty outside bank 1).
std::span<const std::uint8_t> stripe_prefix(std::int32_t bank_mode);

// Switches the reader's active module with the bank mode's escape sequence.
// 0 on success; -1 when the write fails or the bank mode or module number is
// invalid; -2 when a bank-2 reader does not acknowledge within 2000 ms.
int select_module(LibraryState& state, int module);

}  // namespace orva::readerkit
