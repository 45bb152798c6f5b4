// What the interleaved benchmarks (bench/goals.cc, bench/peers.cc) share: sides that run a
// number of units of work and give their time, batches of about kBatchSeconds, and the subjects
// they check.
#ifndef KALVOSH_BENCH_INTERLEAVE_H_
#define KALVOSH_BENCH_INTERLEAVE_H_

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/char_set.h"

namespace kalvosh::bench {
using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping a result it sees unused, or the stores before this point.
template <class T>
inline void Keep(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One side of a goal: runs `count` units of its work and gives what they took, in seconds or
// in another unit that the other side of the same goal measures in as well.
class Side {
 public:
  Side() = default;
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;
  virtual ~Side() = default;
  virtual double Run(std::size_t count) = 0;
};
using SidePtr = std::unique_ptr<Side>;

// A side whose every unit is timed as a whole.
template <class Unit>
class TimedSide final : public Side {
 public:
  explicit TimedSide(Unit unit) : unit_(std::move(unit)) {}
  double Run(std::size_t count) override {
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) unit_();
    return SecondsSince(start);
  }

 private:
  Unit unit_;
};

template <class Unit>
inline SidePtr Timed(Unit unit) {
  return std::make_unique<TimedSide<Unit>>(std::move(unit));
}

// A side whose units run as one loop of `count`, `loop(count)`, its result kept.
template <class Loop>
class LoopedSide final : public Side {
 public:
  explicit LoopedSide(Loop loop) : loop_(std::move(loop)) {}
  double Run(std::size_t count) override {
    const Clock::time_point start = Clock::now();
    Keep(loop_(count));
    return SecondsSince(start);
  }

 private:
  Loop loop_;
};

template <class Loop>
inline SidePtr Looped(Loop loop) {
  return std::make_unique<LoopedSide<Loop>>(std::move(loop));
}

// 0, 1, ..., size - 1, 0, 1, ...: each unit of a side takes the next of its inputs.
class Cycle {
 public:
  explicit Cycle(std::size_t size) : size_(size) {}
  std::size_t Next() {
    const std::size_t i = next_;
    next_ = next_ + 1 == size_ ? 0 : next_ + 1;
    return i;
  }

 private:
  std::size_t size_;
  std::size_t next_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Measuring.

constexpr double kBatchSeconds = 0.4e-3;

// The number of units that takes about kBatchSeconds, at least 1: the count doubles until a
// batch takes a quarter of that, each count timed three times and the fastest time taken, so
// that one interruption does not make the batches too small.
inline std::size_t BatchSize(Side& side) {
  std::size_t count = 1;
  for (;;) {
    double fastest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
      const Clock::time_point start = Clock::now();
      side.Run(count);
      fastest = std::min(fastest, SecondsSince(start));
    }
    if (fastest >= kBatchSeconds / 4 || count >= (std::size_t{1} << 30)) {
      const double scaled = static_cast<double>(count) * kBatchSeconds / std::max(fastest, 1e-9);
      return std::max<std::size_t>(1, static_cast<std::size_t>(scaled));
    }
    count *= 2;
  }
}

// The value below which a share `q` of the sorted values lies, between neighbours linearly.
inline double Quantile(const std::vector<double>& sorted, double q) {
  const double at = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double part = at - static_cast<double>(below);
  return sorted[below] * (1 - part) + sorted[above] * part;
}

// The processor this thread runs on now, or -1 where the system does not tell.
inline int CurrentCpu() {
#if defined(__linux__)
  return sched_getcpu();
#else
  return -1;
#endif
}

// ---------------------------------------------------------------------------------------------
// Inputs.

// The bytes that `mode` allows, each once, in byte order.
inline std::string AllowedText(std::string_view mode) {
  const kalvosh::CharSet set = kalvosh::AllowedSet(mode);
  std::string allowed;
  for (int b = 1; b < 256; ++b) {
    if (set.Contains(static_cast<unsigned char>(b))) allowed += static_cast<char>(b);
  }
  return allowed;
}

// Subjects of one length drawn at random from `allowed`, each at its own offset from a 64-byte
// boundary and followed by a zero byte, so that strspn stops where the subject ends.
class Subjects {
 public:
  Subjects(std::size_t length, std::string_view allowed, std::size_t count, unsigned seed) {
    std::mt19937_64 random(seed);
    const std::size_t slot = (length + 1 + 63 + 63) / 64 * 64;
    bytes_.assign(slot * count + 64, '\0');
    const auto base = reinterpret_cast<std::uintptr_t>(bytes_.data());
    const std::size_t first = (64 - base % 64) % 64;  // the first 64-byte boundary
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t offset = count == 1 ? 0 : random() % 64;
      char* subject = bytes_.data() + first + i * slot + offset;
      for (std::size_t j = 0; j < length; ++j) subject[j] = allowed[random() % allowed.size()];
      views_.emplace_back(subject, length);
    }
  }
  std::size_t size() const { return views_.size(); }
  std::string_view operator[](std::size_t i) const { return views_[i]; }
  // Byte `at` of every subject replaced by `byte`.
  void Put(std::size_t at, char byte) {
    for (const std::string_view view : views_) {
      bytes_[static_cast<std::size_t>(view.data() - bytes_.data()) + at] = byte;
    }
  }

 private:
  std::vector<char> bytes_;
  std::vector<std::string_view> views_;
};

// "64 B", "4 KiB", "16 MiB".
inline std::string Bytes(std::size_t size) {
  if (size >= (1u << 20) && size % (1u << 20) == 0) return std::to_string(size >> 20) + " MiB";
  if (size >= (1u << 10) && size % (1u << 10) == 0) return std::to_string(size >> 10) + " KiB";
  return std::to_string(size) + " B";
}

// The processor's name as the system gives it.
inline std::string ProcessorName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown (no model name in /proc/cpuinfo)";
}

}  // namespace kalvosh::bench

#endif  // KALVOSH_BENCH_INTERLEAVE_H_
