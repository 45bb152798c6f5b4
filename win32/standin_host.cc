// The stand-in's own process system when it is built for Windows.
//
// There the stand-in serves the unit tests only (run under Wine), and every test installs the
// system it needs. Its terminal face, which shows screen buffers on a POSIX terminal, is not
// built; in its place the process's own system has no console: every standard handle is a
// file, so that output made without an installed system goes nowhere.
#include "terminal.h"

namespace kalvosh::standin {

System& TerminalSystem() {
  static System* system = [] {
    auto* s = new System;
    s->SetStdHandle(STD_INPUT_HANDLE, s->FileHandle());
    s->SetStdHandle(STD_OUTPUT_HANDLE, s->FileHandle());
    s->SetStdHandle(STD_ERROR_HANDLE, s->FileHandle());
    return s;
  }();
  return *system;
}

}  // namespace kalvosh::standin
