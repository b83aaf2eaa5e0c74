// The replaced global operator new and delete behind FailingAllocations and
// FreedMemoryWatch.
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string_view>

#include "tests/support/failing_allocations.h"
#include "tests/support/freed_memory_watch.h"

namespace {

thread_local bool failing = false;
thread_local int refused_count = 0;
thread_local orva::test::FreedMemoryWatch* watch = nullptr;

void* allocate(std::size_t size) {
  if (failing) {
    ++refused_count;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (p != nullptr && watch != nullptr) orva::test::FreedMemoryWatch::inspect(p, malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// Every ordinary form is replaced, so that what one form allocates another
// form may free (the sanitizers check that allocation and release match).
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace orva::test {

FailingAllocations::FailingAllocations() : refused_before_(refused_count) { failing = true; }

FailingAllocations::~FailingAllocations() { failing = false; }

int FailingAllocations::refused() const { return refused_count - refused_before_; }

FreedMemoryWatch::FreedMemoryWatch(std::string_view secret) : secret_(secret), outer_(watch) {
  watch = this;
}

FreedMemoryWatch::~FreedMemoryWatch() { watch = outer_; }

void FreedMemoryWatch::inspect(const void* block, std::size_t size) noexcept {
  FreedMemoryWatch* w = watch;
  if (w == nullptr || w->secret_.empty()) return;
  ++w->freed_;
  const std::string_view bytes(static_cast<const char*>(block), size);
  if (bytes.find(w->secret_) != std::string_view::npos) ++w->holding_;
}

}  // namespace orva::test
