// The process's own system where the program links the in-memory stand-in (kalvosh_standin):
// the unit tests, which install the system each of them needs. It has no console: every
// standard handle is a file, so that output made without an installed system goes nowhere.
#include "platform/standin/standin.h"

namespace kalvosh::standin {

System& DefaultSystem() {
  static System* const system = [] {
    auto* s = new System;
    s->SetStdHandle(STD_INPUT_HANDLE, s->FileHandle());
    s->SetStdHandle(STD_OUTPUT_HANDLE, s->FileHandle());
    s->SetStdHandle(STD_ERROR_HANDLE, s->FileHandle());
    return s;
  }();
  return *system;
}

}  // namespace kalvosh::standin
