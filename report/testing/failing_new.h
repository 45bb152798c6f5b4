// Test support: makes the global operator new throw std::bad_alloc while a scope lasts, so that
// tests can show what the code does when memory runs out. Link failing_new.cc into the test.
#ifndef KALVOSH_REPORT_TESTING_FAILING_NEW_H_
#define KALVOSH_REPORT_TESTING_FAILING_NEW_H_

namespace kalvosh::testing {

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

#endif  // KALVOSH_REPORT_TESTING_FAILING_NEW_H_
