// The stand-in's face on a real terminal.
#ifndef KALVOSH_STANDIN_TERMINAL_H_
#define KALVOSH_STANDIN_TERMINAL_H_

#include "standin.h"

namespace kalvosh::standin {

// The host process's own system, made on first use: its standard handles reach screen buffers
// shown on the terminals behind standard output and standard error, and the console input of
// the controlling terminal; handles that are no terminal are files.
System& TerminalSystem();

}  // namespace kalvosh::standin

#endif  // KALVOSH_STANDIN_TERMINAL_H_
