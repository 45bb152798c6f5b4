#include "platform/testing/allocation_hook.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations{0};
std::atomic<bool> g_failing{false};
std::atomic<int> g_refused{0};

}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (g_failing.load()) {
    ++g_refused;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// GCC sees the free() of these replacements inlined into code that used `new` and takes it for
// a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace kalvosh::testing {

long Allocations() { return g_allocations.load(); }

OutOfMemory::OutOfMemory() {
  g_refused = 0;
  g_failing = true;
}
OutOfMemory::~OutOfMemory() { g_failing = false; }
int OutOfMemory::refused() const { return g_refused.load(); }

}  // namespace kalvosh::testing
