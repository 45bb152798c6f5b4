/*
 * Replaces the global operator new and delete so that each allocation gets a number and each live
 * block is counted. The OutOfMemory and FailNthAllocation scopes set the shared atomics that
 * Refuse reads, which makes operator new throw std::bad_alloc.
 */
#include "platform/testing/allocation_hook.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations{0};
std::atomic<long> g_live{0};
std::atomic<bool> g_failing{false};
std::atomic<int> g_refused{0};

// The k-th allocation counted from g_counted_from is refused; 0 refuses none.
std::atomic<long> g_counted_from{0};
std::atomic<long> g_nth{0};

bool Refuse(long number) {
  if (g_failing.load()) {
    ++g_refused;
    return true;
  }
  const long nth = g_nth.load();
  // Example: if g_allocations was 100 when FailNthAllocation(3) began, allocation number 103 (the
  // third counted) is refused.
  return nth != 0 && number - g_counted_from.load() == nth;
}

}  // namespace

void* operator new(std::size_t size) {
  // The number is taken before the refusal check, so refused requests still count in
  // Allocations().
  const long number = ++g_allocations;
  if (Refuse(number)) throw std::bad_alloc();
  // A zero-byte request asks malloc for one byte, so it still gets a block of its own.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    ++g_live;
    return p;
  }
  throw std::bad_alloc();
}

// GCC sees the free() of these replacements inlined into code that used `new` and takes it for
// a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  --g_live;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace kalvosh::testing {

long Allocations() { return g_allocations.load(); }
long LiveAllocations() { return g_live.load(); }

OutOfMemory::OutOfMemory() {
  g_refused = 0;
  g_failing = true;
}
OutOfMemory::~OutOfMemory() { g_failing = false; }
int OutOfMemory::refused() const { return g_refused.load(); }

FailNthAllocation::FailNthAllocation(long k) {
  g_counted_from = g_allocations.load();
  g_nth = k;
}
FailNthAllocation::~FailNthAllocation() { g_nth = 0; }
long FailNthAllocation::made() const { return g_allocations.load() - g_counted_from.load(); }
// This becomes true once made() reaches k, because Refuse turned down exactly that allocation.
bool FailNthAllocation::refused() const { return g_nth.load() != 0 && made() >= g_nth.load(); }

}  // namespace kalvosh::testing
