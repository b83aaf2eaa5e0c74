#pragma once
// Memory that runs out on demand. The program that links
// allocation_hooks.cpp replaces the global operator new and delete of the
// whole process, the deliverables' own allocations included.

namespace orva::test {

// While one is alive, every operator new on the thread that made it throws
// std::bad_alloc (the nothrow forms return null). Other threads, the
// simulator's among them, allocate as usual.
class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // Allocations refused so far by this one.
  int refused() const;

 private:
  int refused_before_;
};

}  // namespace orva::test
