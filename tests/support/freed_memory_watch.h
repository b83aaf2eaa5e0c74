#pragma once
// Freed memory searched for a secret. The program that links
// allocation_hooks.cpp replaces the global operator new and delete of the
// whole process, the deliverables' own allocations included; while a watch
// is alive, every block that operator delete frees on the thread that made
// the watch is searched for the secret's bytes before it is released.
#include <string>
#include <string_view>

namespace orva::test {

class FreedMemoryWatch {
 public:
  explicit FreedMemoryWatch(std::string_view secret);
  ~FreedMemoryWatch();
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  // Blocks freed so far, and those of them that still held the secret.
  int blocks_freed() const { return freed_; }
  int blocks_holding_secret() const { return holding_; }

  // Called by the replaced operator delete (not to be called by tests).
  static void inspect(const void* block, std::size_t size) noexcept;

 private:
  std::string secret_;
  FreedMemoryWatch* outer_;
  int freed_ = 0;
  int holding_ = 0;
};

}  // namespace orva::test
