// Test support: the global operator new of a test program that links allocation_hook.cc counts
// every allocation and every live block, and can be made to throw std::bad_alloc, for every
// allocation while a scope lasts or for the k-th one only, so that tests can show what the code
// does when memory runs out, wherever it runs out.
#ifndef KALVOSH_PLATFORM_TESTING_ALLOCATION_HOOK_H_
#define KALVOSH_PLATFORM_TESTING_ALLOCATION_HOOK_H_

namespace kalvosh::testing {

// How many allocations the program has asked for so far, refused ones included.
long Allocations();

// How many blocks from operator new have not been given back yet.
long LiveAllocations();

// While it lasts, every allocation is refused.
class OutOfMemory {
 public:
  OutOfMemory();
  ~OutOfMemory();
  OutOfMemory(const OutOfMemory&) = delete;
  OutOfMemory& operator=(const OutOfMemory&) = delete;
  // How many allocations were refused while this scope lasted.
  int refused() const;
};

// While it lasts, allocations are counted from 1 and the k-th is refused; the others go
// through. With k = 0 none is refused, which counts the allocations that a piece of code makes.
class FailNthAllocation {
 public:
  explicit FailNthAllocation(long k);
  ~FailNthAllocation();
  FailNthAllocation(const FailNthAllocation&) = delete;
  FailNthAllocation& operator=(const FailNthAllocation&) = delete;
  // How many allocations were asked for while this scope lasted, the refused one included.
  long made() const;
  // Whether the k-th allocation came, and was refused.
  bool refused() const;
};

}  // namespace kalvosh::testing

#endif  // KALVOSH_PLATFORM_TESTING_ALLOCATION_HOOK_H_
