#include "terminal.h"

#include <unistd.h>

namespace kalvosh::standin {

// Placeholder: screen buffers kept in memory only, sized like a common terminal.
System& TerminalSystem() {
  static System* system = [] {
    auto* s = new System;
    ScreenBuffer* screen = nullptr;
    auto output = [&](int fd) {
      if (isatty(fd) == 0) return s->FileHandle();
      if (screen == nullptr) screen = &s->AddScreenBuffer(80, 25);
      return s->HandleTo(*screen);
    };
    s->SetStdHandle(STD_OUTPUT_HANDLE, output(1));
    s->SetStdHandle(STD_ERROR_HANDLE, output(2));
    s->SetStdHandle(STD_INPUT_HANDLE, isatty(0) != 0 ? s->ConsoleInputHandle() : s->FileHandle());
    return s;
  }();
  return *system;
}

}  // namespace kalvosh::standin
