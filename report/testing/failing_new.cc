/*
 * Replaces the global operator new and delete: while an OutOfMemory object lives, each allocation
 * is counted and throws std::bad_alloc, and otherwise memory comes from malloc and returns to
 * free.
 */
#include "report/testing/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_failing{false};
std::atomic<int> g_refused{0};

}  // namespace

void* operator new(std::size_t size) {
  if (g_failing.load()) {
    ++g_refused;
    throw std::bad_alloc();
  }
  // A zero-byte request asks malloc for one byte, so a null result from malloc(0) cannot end in
  // bad_alloc.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kalvosh::testing {

OutOfMemory::OutOfMemory() {
  g_refused = 0;
  g_failing = true;
}
OutOfMemory::~OutOfMemory() { g_failing = false; }
int OutOfMemory::refused() const { return g_refused.load(); }

}  // namespace kalvosh::testing
