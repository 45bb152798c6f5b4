// The guarded system call: a system call made under the process-wide call lock, with the
// floating-point state saved around it and the error mode set so that no message box can stop
// the run.
#ifndef KALVOSH_REPORT_GUARDED_CALL_H_
#define KALVOSH_REPORT_GUARDED_CALL_H_

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "platform/win32.h"

namespace kalvosh {

// A spin lock: taken by an atomic exchange, released by a plain store. A thread that finds it
// taken waits until it reads free before it tries the exchange again, with the processor's
// pause hint between reads and, once it has waited a while, giving its processor to others: so
// that waiters do not starve the holder when there are more threads than processors.
class CallLock {
 public:
  void Lock() noexcept {
    int spins = 0;
    while (flag_.exchange(kTaken, std::memory_order_acquire) != 0) {
      while (IsTaken()) {
        if (spins < kSpinsBeforeYield) {
          ++spins;
          Pause();
        } else {
          std::this_thread::yield();
        }
      }
    }
  }
  void Unlock() noexcept { flag_.store(0, std::memory_order_release); }
  bool IsTaken() const noexcept { return flag_.load(std::memory_order_relaxed) != 0; }

 private:
  static constexpr std::uint32_t kTaken = 0xFFFFFFFF;
  static constexpr int kSpinsBeforeYield = 64;

  static void Pause() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }

  std::atomic<std::uint32_t> flag_{0};
};

inline CallLock& TheCallLock() noexcept {
  static CallLock lock;
  return lock;
}

// Critical errors fail without a message box, and so do files that cannot be opened.
inline constexpr UINT kGuardedErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

// Runs `call` under the call lock with the floating-point environment saved and restored and
// the error mode set to kGuardedErrorMode and put back; returns what `call` returns.
template <class F>
auto GuardedSystemCall(F&& call) noexcept -> std::invoke_result_t<F> {
  CallLock& lock = TheCallLock();
  lock.Lock();
  std::fenv_t saved;
  std::fegetenv(&saved);
  const UINT previous_mode = SetErrorMode(kGuardedErrorMode);
  struct Restore {
    std::fenv_t& saved;
    UINT previous_mode;
    CallLock& lock;
    ~Restore() {
      std::fesetenv(&saved);
      SetErrorMode(previous_mode);
      lock.Unlock();
    }
  } restore{saved, previous_mode, lock};
  return call();
}

}  // namespace kalvosh

#endif  // KALVOSH_REPORT_GUARDED_CALL_H_
