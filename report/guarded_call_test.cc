#include "report/guarded_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace kalvosh {
namespace {

// Many more threads than processors, each taking the lock again and again: every increment of
// the plain counter is made under the lock, and the waiters, pausing and yielding, leave the
// holder room to finish (ctest's timeout is the judge of "promptly").
TEST(CallLockTest, ManyMoreThreadsThanProcessors) {
  const unsigned threads = 4 * std::max(1u, std::thread::hardware_concurrency());
  constexpr int kRounds = 20000;
  CallLock lock;
  long counter = 0;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.Lock();
        ++counter;
        lock.Unlock();
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(counter, static_cast<long>(threads) * kRounds);
  EXPECT_FALSE(lock.IsTaken());
}

}  // namespace
}  // namespace kalvosh
