// The stand-in's face on a real terminal.
#ifndef KALVOSH_PLATFORM_TERMINAL_TERMINAL_H_
#define KALVOSH_PLATFORM_TERMINAL_TERMINAL_H_

#include "platform/standin/standin.h"

namespace kalvosh::standin {

// The host process's own system, made on first use: its standard handles reach screen buffers
// shown on the terminals behind standard output and standard error, and the console input of
// the controlling terminal; handles that are no terminal are files.
//
// A screen buffer is its terminal's visible screen as it is once the terminal has answered:
// sized like it (80x24 if it does not say; at most kMaxSide a side and 2^20 cells in all, the
// bottom rows of a larger screen), with the cursor where the terminal reports its own (on the
// bottom row if it does not say, or is not asked: keys already waiting, not in the foreground, a
// running program at the other end of a pipe, TERM unset or "dumb"), drawn by TerminalDisplay,
// or as plain lines by PlainDisplay where TERM names no cursor addressing. Standard output and
// standard error on one terminal share one buffer. The wait for the answers ends on the answer
// to a device attributes request sent behind the cursor query (terminal_answers.h); keys typed
// meanwhile go back to the terminal's input in the order typed, and an answer still owed when
// the wait ends is taken out of the input at the end of the process.
//
// The console input's mode sets the terminal's line editing, echo and signal keys (mode 0 is
// raw input). Ctrl+C, Ctrl+\ and a hang-up (SIGINT, SIGQUIT, SIGHUP) are the control events
// CTRL_C_EVENT, CTRL_BREAK_EVENT and CTRL_CLOSE_EVENT for the registered handlers; when none
// takes one, the signal's own default ends the process. Those that come while the system is made
// wait for the first handler. However the process ends (ExitProcess, exit, or any signal whose
// default ends it), a terminal whose settings the process changed gets back what it had before,
// unless another program has changed them since; a stop gives them back for its length. With a
// pipe or socket as a standard handle and a program still at its other end, no setting is
// changed at all: the pipeline's other programs may be changing the same terminal.
System& TerminalSystem();

}  // namespace kalvosh::standin

#endif  // KALVOSH_PLATFORM_TERMINAL_TERMINAL_H_
