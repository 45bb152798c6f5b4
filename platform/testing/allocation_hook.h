// Test support: the global operator new of a test program that links allocation_hook.cc counts
// every allocation, and can be made to throw std::bad_alloc while a scope lasts, so that tests
// can show what the code does when memory runs out.
#ifndef KALVOSH_PLATFORM_TESTING_ALLOCATION_HOOK_H_
#define KALVOSH_PLATFORM_TESTING_ALLOCATION_HOOK_H_

namespace kalvosh::testing {

// How many allocations the program has asked for so far, refused ones included.
long Allocations();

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

}  // namespace kalvosh::testing

#endif  // KALVOSH_PLATFORM_TESTING_ALLOCATION_HOOK_H_
