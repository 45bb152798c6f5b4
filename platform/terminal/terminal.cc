#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "platform/terminal/terminal_answers.h"
#include "platform/terminal/terminal_display.h"

namespace kalvosh::standin {
namespace {

// A terminal device the process reaches, and what the program has done to its settings. Kept in
// fixed storage: the signal handlers read and change it. The main thread changes it only with
// the handled signals held (SignalHold).
struct Terminal {
  dev_t device = 0;
  int fd = -1;  // the device opened for reading and writing
  // What the program asks of the terminal: the console input's mode (-1: none set), and quiet
  // input (no line editing, no echo) while a cursor position report is awaited.
  volatile sig_atomic_t input_mode = -1;
  volatile sig_atomic_t quiet = 0;
  // While `holding`, the terminal was set to `made` by the program, and held `base` before.
  termios base{};
  termios made{};
  volatile sig_atomic_t holding = 0;
};

constexpr int kMaxTerminals = 4;
Terminal g_terminals[kMaxTerminals];
int g_terminal_count = 0;

// The system lives in static storage, so that making it needs no memory; it is never destroyed
// (signal handlers and exit handlers use it until the very end).
alignas(System) unsigned char g_system_storage[sizeof(System)];
System* g_system = nullptr;
Display* g_displays[2] = {nullptr, nullptr};

// Whether the program may change terminal settings and ask the terminal things at all: not when
// it shares its job with other programs through pipes (`kalvosh | less`), which may be changing
// the same terminal's settings at the same moment.
bool g_terminal_own = false;

// Control events that come while the system is being made (during the cursor query) wait for the
// program's first control handler; the bits are 1 << event.
volatile sig_atomic_t g_building = 0;
volatile sig_atomic_t g_pending_events = 0;

// Set once the process ends: the terminals have their settings back for good.
volatile sig_atomic_t g_finished = 0;

// The answers to the cursor requests, and the terminal they were asked of while any is still
// owed or keys read with them wait to go back (until the end of the process at the latest).
AnswerScanner g_answers;
AnswerClock g_answer_clock;
AnswerTimes g_answer_times;
Terminal* volatile g_asked = nullptr;

// Where the program notes that the terminal it asked gave no cursor report (see
// SilentNotePath); empty when it notes nothing.
constexpr std::size_t kNotePathSize = 512;
char g_silent_note[kNotePathSize] = "";

// The screen buffer is the terminal's visible screen, at most kMaxSide (ScreenBuffer) on each
// side and at most this many cells in all (4 MiB of cells), more than any real screen shows.
constexpr long kMaxCells = 1L << 20;

constexpr int kFallbackWidth = 80;
constexpr int kFallbackHeight = 24;

// --- Terminal settings ---------------------------------------------------------------------
// Async-signal-safe, all of them: system calls and plain arithmetic.

bool SameSettings(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag) {
    return false;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// The process's own group, read when the system is made: nothing here changes it, and no other
// process can once this one runs its program.
pid_t g_own_group = -1;

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group != -1 && group == g_own_group;
}

// `base` with what the program asks of the terminal. The console input's mode: no line input is
// non-canonical input, no echo is no echo, no processed input passes Ctrl+C and the other control
// keys through as bytes; mode 0 is thus the terminal's raw mode, output processing aside (it is
// no input matter).
termios Wanted(const termios& base, const Terminal& t) {
  termios tio = base;
  if (const int mode = t.input_mode; mode >= 0) {
    if ((static_cast<DWORD>(mode) & ENABLE_LINE_INPUT) == 0) {
      tio.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      tio.c_cc[VMIN] = 1;
      tio.c_cc[VTIME] = 0;
    }
    if ((static_cast<DWORD>(mode) & ENABLE_ECHO_INPUT) == 0) {
      tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    }
    if ((static_cast<DWORD>(mode) & ENABLE_PROCESSED_INPUT) == 0) {
      tio.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
      tio.c_iflag &=
          ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    }
  }
  if (t.quiet != 0) {
    // Signal keys stay on: they reach the control handlers (or wait for the first one).
    tio.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
  }
  return tio;
}

// Gives the terminal what the program asks of it, on top of its present settings. Settings that
// another program made since the program's last change become the new base.
void Apply(Terminal& t) {
  if (!g_terminal_own || !InForeground(t.fd)) return;  // a background job may not change it
  termios now{};
  if (tcgetattr(t.fd, &now) != 0) return;
  if (t.holding == 0 || !SameSettings(now, t.made)) {
    t.base = now;
    t.holding = 0;
  }
  const termios want = Wanted(t.base, t);
  if (SameSettings(want, now)) return;
  if (tcsetattr(t.fd, TCSANOW, &want) != 0) return;
  if (SameSettings(want, t.base)) {
    t.holding = 0;
    return;
  }
  if (tcgetattr(t.fd, &t.made) != 0) t.made = want;
  t.holding = 1;
}

// Gives the terminal back the settings it had before the program's change, if it still holds
// what the program set: settings that another program made meanwhile are left alone.
void Restore(Terminal& t) {
  if (t.holding == 0) return;
  t.holding = 0;
  termios now{};
  if (!InForeground(t.fd) || tcgetattr(t.fd, &now) != 0 || !SameSettings(now, t.made)) return;
  tcsetattr(t.fd, TCSANOW, &t.base);
}

void RestoreTerminals() {
  for (int i = 0; i < g_terminal_count; ++i) Restore(g_terminals[i]);
}

void ReapplyTerminals() {
  if (g_finished != 0) return;
  for (int i = 0; i < g_terminal_count; ++i) {
    Terminal& t = g_terminals[i];
    if (t.input_mode >= 0 || t.quiet != 0) Apply(t);
  }
}

// --- The cursor position report ------------------------------------------------------------

// Whether the terminal passes keys on as they come, without echo: answers can be read then.
bool IsQuiet(int fd) {
  termios now{};
  return tcgetattr(fd, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0;
}

int WaitingBytes(int fd) {
  int waiting = 0;
  return ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

bool Reads(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_WRONLY;
}

bool Writes(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

// The terminal's input for the answers. Async-signal-safe. Signals that `wait_mask` lets
// through are taken only while it waits (nullptr: the mask stays as it is).
class TerminalInput final : public AnswerSource {
 public:
  TerminalInput(int fd, const sigset_t* wait_mask) : fd_(fd), wait_mask_(wait_mask) {}

  long NowMillis() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return MillisOf(now);
  }
  bool WaitForInput(long millis) override {
    pollfd p{fd_, POLLIN, 0};
    const timespec limit = WaitOf(millis);
    const int ready = ppoll(&p, 1, &limit, wait_mask_);
    if (ready < 0) return errno == EINTR;
    // A hung-up terminal (its far side closed) says POLLHUP, with POLLIN too once it is hung up
    // for good; only the bytes already in its queue can still be read, and Waiting counts them.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      gone_ = WaitingBytes(fd_) <= 0;
      return !gone_;
    }
    return ready > 0 && (p.revents & POLLIN) != 0;
  }
  long Waiting() override {
    // Bytes written to the terminal reach its input queue a moment later, through a kernel
    // worker; a poll that finds the queue empty first waits for that worker (Linux's n_tty), so
    // bytes still on their way count too.
    if (const int waiting = WaitingBytes(fd_); waiting != 0) {
      if (waiting < 0) gone_ = true;
      return waiting;
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    if ((p.revents & POLLIN) != 0) return WaitingBytes(fd_);
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) gone_ = true;
    return gone_ ? -1 : 0;
  }
  bool Read(char& c) override {
    for (;;) {
      const ssize_t n = read(fd_, &c, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      gone_ = true;
      return false;
    }
  }
  bool CanGiveBack() override {
    // TIOCSTI checks its permission before it reads its argument: with none, a permitted call
    // fails on the address alone, and nothing is put into the input.
    if (can_give_back_ < 0) {
      can_give_back_ = ioctl(fd_, TIOCSTI, nullptr) != 0 && errno == EFAULT ? 1 : 0;
    }
    return can_give_back_ == 1;
  }
  void GiveBack(std::string_view bytes) override {
    for (const char& c : bytes) {
      if (ioctl(fd_, TIOCSTI, &c) != 0) return;
    }
  }

  // Whether the terminal was found hung up, or its input unreadable.
  bool gone() const { return gone_; }

 private:
  int fd_;
  const sigset_t* wait_mask_;
  int can_give_back_ = -1;
  bool gone_ = false;
};

// Sets the signal handlers, once (MakeHandledSet first).
void InstallSignals();

// The handled signals wait while the main thread changes what their handlers use.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  // The mask before the hold.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// With the handled signals held (they are while the system is made).
void SetQuiet(Terminal& t, bool quiet) {
  t.quiet = quiet ? 1 : 0;
  Apply(t);
}

// The cursor's column and row as the terminal reports them, from 0 (a terminal may have more
// rows than a console coordinate reaches).
struct CursorReport {
  long column, row;
};

// --- Terminals that give no cursor report -------------------------------------------------

// The wait for the first answer as the user sets it in KALVOSH_ANSWER_WAIT: milliseconds from 0
// to 60000, 0 for not asking at all; -1 when it is unset or not such a number.
long AnswerWaitSetting() {
  const char* text = std::getenv("KALVOSH_ANSWER_WAIT");
  if (text == nullptr || *text == '\0') return -1;
  long millis = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    millis = millis * 10 + (*p - '0');
    if (millis > 60000) return -1;
  }
  return millis;
}

// The note that says that the terminal behind `fd` gave no cursor report when it was last asked,
// so that later runs on it do not wait for one: an empty file in the user's runtime directory
// ($XDG_RUNTIME_DIR, which must be a directory of the user's that no one else may write to),
// named by the terminal's device and the moment its device node was made. A pseudo-terminal's
// node is made anew with each terminal, so a later terminal that gets the same number is not
// taken for this one. False (no note) without such a directory.
bool SilentNotePath(int fd, char (&path)[kNotePathSize]) {
  path[0] = '\0';
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  struct stat dir_st {};
  struct stat tty_st {};
  if (dir == nullptr || dir[0] != '/' || lstat(dir, &dir_st) != 0 || !S_ISDIR(dir_st.st_mode) ||
      dir_st.st_uid != geteuid() || (dir_st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      fstat(fd, &tty_st) != 0) {
    return false;
  }
  const int n = std::snprintf(path, kNotePathSize, "%s/kalvosh-no-cursor-report-%llx-%llx.%09ld",
                              dir, static_cast<unsigned long long>(tty_st.st_rdev),
                              static_cast<unsigned long long>(tty_st.st_ctim.tv_sec),
                              static_cast<long>(tty_st.st_ctim.tv_nsec));
  if (n < 0 || static_cast<std::size_t>(n) >= kNotePathSize) {
    path[0] = '\0';
    return false;
  }
  return true;
}

bool Noted(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// Async-signal-safe.
void Note(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

// How long the answers are awaited, and whether the terminal is asked at all (`ask`): the user's
// setting, else the defaults unless the terminal is noted as giving no report.
AnswerTimes TimesFor(const Terminal& t, bool& ask) {
  AnswerTimes times;
  ask = true;
  if (const long setting = AnswerWaitSetting(); setting >= 0) {
    g_silent_note[0] = '\0';
    ask = setting > 0;
    times.first = setting;
    times.late = setting + times.late_second;
  } else if (SilentNotePath(t.fd, g_silent_note) && Noted(g_silent_note)) {
    ask = false;
  }
  return times;
}

// Asks the terminal where its cursor stands, with the device attributes request behind it, and
// waits until the terminal has answered both (AnswerTimes: up to 2 s while nothing comes), with
// the terminal quiet meanwhile (no line editing, no echo of the answers). Not asked when keys are
// already waiting to be read: they are the next command's. Keys typed during the wait go back in
// order. If an answer is still owed when the wait ends, the terminal stays quiet until the end of
// the process, which takes the answer out of the input then (SettleOwedAnswers).
// The handled signals are held meanwhile (MakeTerminalSystem) but during the wait, which lets
// through those that `unheld` does: their handlers then find g_answers whole.
std::optional<CursorReport> AskCursor(Terminal& t, const sigset_t& unheld) {
  bool ask = true;
  g_answer_times = TimesFor(t, ask);
  if (!ask) return std::nullopt;
  SetQuiet(t, true);
  if (!g_terminal_own || !IsQuiet(t.fd) || WaitingBytes(t.fd) != 0 || !Reads(t.fd)) {
    SetQuiet(t, false);
    return std::nullopt;
  }
  TerminalInput input(t.fd, &unheld);
  g_answer_clock = AnswerClock{input.NowMillis(), -1};
  if (write(t.fd, kCursorRequests.data(), kCursorRequests.size()) !=
      static_cast<ssize_t>(kCursorRequests.size())) {
    SetQuiet(t, false);
    return std::nullopt;
  }
  g_asked = &t;
  // The answers take a round trip through the terminal (about a millisecond through tmux). The
  // signal handlers are set meanwhile (some sixty calls), and the time zone, which the report's
  // date and time are converted with later, is read: the C library keeps it, and reading its
  // file takes a good part of that time.
  InstallSignals();
  tzset();
  const bool answered = ReadAnswers(input, g_answers, g_answer_clock, g_answer_times);
  std::optional<CursorReport> cursor;
  if (g_answers.cursor_known()) cursor = CursorReport{g_answers.column() - 1, g_answers.row() - 1};
  if (answered || input.gone()) {
    g_answers.Finish();
    GiveBackTyped(input, g_answers);
    g_asked = nullptr;
    SetQuiet(t, false);
  }
  return cursor;
}

// At the end of the process: answers still owed are taken out of the input (those that came
// and those that come within AnswerTimes' late bounds), and the keys read with the answers go
// back ahead of what else waits. A terminal that gave no cursor report by then is noted as such.
// Async-signal-safe.
void SettleOwedAnswers() {
  Terminal* t = g_asked;
  if (t == nullptr) return;
  g_asked = nullptr;
  TerminalInput input(t->fd, nullptr);
  if (IsQuiet(t->fd)) {
    // Keys typed meanwhile are read with the terminal's own settings, not the program's input
    // mode: Ctrl+C is a signal as at a shell, not a byte; Enter a line's end.
    t->input_mode = -1;
    Apply(*t);
    SettleAnswers(input, g_answers, g_answer_clock, g_answer_times);
    if (!g_answers.cursor_known() && !input.gone() && g_silent_note[0] != '\0') {
      Note(g_silent_note);
    }
  } else {
    g_answers.Finish();
    GiveBackTyped(input, g_answers);
  }
  t->quiet = 0;
}

// --- Signals -------------------------------------------------------------------------------

constexpr int kCtrlSignals[] = {SIGINT, SIGQUIT, SIGHUP};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Signals whose default ends the process (SIGKILL aside, which cannot be caught), real-time ones
// apart.
constexpr int kEndSignals[] = {
    SIGTERM,   SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
    SIGIO,     SIGSYS,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGSEGV,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t g_handled;  // every signal with a handler here

SignalHold::SignalHold() { sigprocmask(SIG_BLOCK, &g_handled, &previous_); }

// Raises `sig` with its default action and lets it through the handler's mask: the action (an
// end or a stop) happens before this returns, if it returns.
void TakeDefaultAction(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Puts the terminals back and ends the process as the signal would have ended it.
[[noreturn]] void EndBySignal(int sig) {
  g_finished = 1;
  SettleOwedAnswers();
  RestoreTerminals();
  TakeDefaultAction(sig);
  _exit(128 + sig);
}

DWORD EventOf(int sig) {
  return sig == SIGINT ? CTRL_C_EVENT : sig == SIGQUIT ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT;
}

int SignalOf(DWORD event) {
  return event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGQUIT : SIGHUP;
}

// Ctrl+C, Ctrl+\ and a hang-up become the console's control events. The handler chain decides;
// if no handler takes the event, the process ends as the signal would have ended it.
void OnCtrlSignal(int sig) {
  const int saved_errno = errno;
  const DWORD event = EventOf(sig);
  if (g_building != 0 || g_system == nullptr) {
    g_pending_events = g_pending_events | (1 << event);
  } else if (!g_system->RaiseCtrlEvent(event)) {
    EndBySignal(sig);
  }
  errno = saved_errno;
}

void OnEndSignal(int sig) { EndBySignal(sig); }

void OnStopSignal(int sig);

void Handle(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = g_handled;
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  sigaction(sig, &action, &previous);
  // A signal the parent ignored (a background job, nohup), or that has a handler already (a
  // sanitizer's), keeps it.
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
    sigaction(sig, &previous, nullptr);
  }
}

// A stop (Ctrl+Z, or reading or writing the terminal from the background): the terminals get
// back their settings while the process is stopped, and the program's settings again once it
// goes on in the foreground.
void OnStopSignal(int sig) {
  const int saved_errno = errno;
  RestoreTerminals();
  TakeDefaultAction(sig);  // stopped here
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  Handle(sig, OnStopSignal);
  ReapplyTerminals();
  errno = saved_errno;
}

// Going on after a stop that the process could not see coming (SIGSTOP).
void OnContinue(int) {
  const int saved_errno = errno;
  ReapplyTerminals();
  errno = saved_errno;
}

void OnResize(int) { NoteTerminalResized(); }

void MakeHandledSet() {
  sigemptyset(&g_handled);
  auto add = [](int sig) { sigaddset(&g_handled, sig); };
  for (int sig : kCtrlSignals) add(sig);
  for (int sig : kStopSignals) add(sig);
  for (int sig : kEndSignals) add(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) add(sig);
  add(SIGCONT);
  add(SIGWINCH);
}

bool g_handlers_set = false;

void InstallSignals() {
  if (g_handlers_set) return;
  g_handlers_set = true;
  for (int sig : kCtrlSignals) Handle(sig, OnCtrlSignal);
  for (int sig : kStopSignals) Handle(sig, OnStopSignal);
  for (int sig : kEndSignals) Handle(sig, OnEndSignal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Handle(sig, OnEndSignal);
  Handle(SIGCONT, OnContinue);
  Handle(SIGWINCH, OnResize);
}

// Runs the control events that came while the system was being made through the handler chain.
void DeliverPendingEvents() {
  while (g_pending_events != 0) {
    DWORD event = 0;
    {
      SignalHold hold;
      while ((g_pending_events & (1 << event)) == 0) ++event;
      g_pending_events = g_pending_events & ~(1 << event);
    }
    if (!g_system->RaiseCtrlEvent(event)) EndBySignal(SignalOf(event));
  }
}

void OnCtrlHandlersChange(bool changing) {
  static sigset_t previous;
  if (changing) {
    sigprocmask(SIG_BLOCK, &g_handled, &previous);
    return;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (!g_system->ctrl_handlers.empty()) DeliverPendingEvents();
}

// The end of the process, by ExitProcess or exit: what was drawn goes out, events still waiting
// get their handlers (or end the process), and the terminals get back their settings.
void FinishTerminals() {
  DeliverPendingEvents();
  for (Display* d : g_displays) {
    if (d != nullptr) d->Flush();
  }
  SignalHold hold;
  g_finished = 1;
  SettleOwedAnswers();
  RestoreTerminals();
}

// --- Making the system ---------------------------------------------------------------------

bool NameSaysUtf8(const char* name) {
  if (name == nullptr) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return true;
  }
  return false;
}

// Whether the terminal's locale is UTF-8. The environment names the locale of character types
// (LC_ALL, else LC_CTYPE, else LANG). A name that says its character set ("en_GB.UTF-8",
// "C.utf8", "de_DE.ISO-8859-1"), and the C locale, are taken at their word: loading a locale
// opens and maps its files, which costs more than the rest of a report's start. Only a name
// without one ("en_US") is looked up (without making it the process's locale); one that is not
// installed here is not UTF-8.
bool LocaleIsUtf8() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    return false;
  }
  if (const char* dot = std::strchr(name, '.'); dot != nullptr) return NameSaysUtf8(dot + 1);
  bool utf8 = false;
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{}); locale != locale_t{}) {
    const char* codeset = nl_langinfo_l(CODESET, locale);
    utf8 = codeset != nullptr && NameSaysUtf8(codeset);
    freelocale(locale);
  }
  return utf8;
}

// Whether the terminal named by TERM moves its cursor on request: not "dumb", and not when
// nothing is named.
bool TermAddressesCursor() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// What fstat says of the standard handles, read once while the system is made; null for one
// that fstat fails on.
struct stat g_standard_stats[3];
bool g_standard_stat_read[3] = {false, false, false};

void ReadStandardStats() {
  for (int fd = 0; fd < 3; ++fd) g_standard_stat_read[fd] = fstat(fd, &g_standard_stats[fd]) == 0;
}

const struct stat* StandardStat(int fd) {
  return g_standard_stat_read[fd] ? &g_standard_stats[fd] : nullptr;
}

// Whether a standard handle joins this program to another one that is still running: a pipe or
// a socket with a process at its other end. The pipeline's other programs share the terminal
// and may read it or change its settings at the same moment (`kalvosh | less` reads keys from
// it, `sudo cmd | kalvosh` a password): the program then asks the terminal nothing and changes
// none of its settings. A pipe whose other end is closed (the program that wrote into it has
// ended, or the one that read from it) joins nothing.
bool SharesJob() {
  for (int fd = 0; fd < 3; ++fd) {
    const struct stat* st = StandardStat(fd);
    if (st == nullptr || !(S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode))) continue;
    // No events asked: a read end without writers says POLLHUP, a write end without readers
    // POLLERR, whatever else.
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR)) == 0) return true;
  }
  return false;
}

bool SameDevice(int standard, dev_t device) {
  const struct stat* st = StandardStat(standard);
  return st != nullptr && S_ISCHR(st->st_mode) && st->st_rdev == device;
}

// The terminal behind `fd` (a terminal); one record per device. The record reads and writes the
// terminal through a standard handle's descriptor that is open for both, else through `fd` if it
// is `adopted` (opened for the purpose, and kept only if the record uses it), else through one
// opened anew; through `fd` itself when nothing else can be had (it may then be unable to read
// the answers). Nothing if the terminal's settings cannot be read.
Terminal* TerminalOf(int fd, bool adopted) {
  struct stat st {};
  if (fd < 3) {
    if (StandardStat(fd) == nullptr) return nullptr;
    st = *StandardStat(fd);
  } else if (fstat(fd, &st) != 0) {
    return nullptr;
  }
  for (int i = 0; i < g_terminal_count; ++i) {
    if (g_terminals[i].device == st.st_rdev) return &g_terminals[i];
  }
  if (g_terminal_count == kMaxTerminals) return nullptr;
  int use = -1;
  for (int standard = 0; standard < 3 && use < 0; ++standard) {
    if (SameDevice(standard, st.st_rdev) && (fcntl(standard, F_GETFL) & O_ACCMODE) == O_RDWR) {
      use = standard;
    }
  }
  bool opened = false;
  if (use < 0 && adopted) {
    use = fd;
  } else if (const char* name = use < 0 ? ttyname(fd) : nullptr; name != nullptr) {
    use = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    opened = use >= 0;
  }
  if (use < 0) use = fd;
  termios settings{};
  if (tcgetattr(use, &settings) != 0) {
    if (opened) close(use);
    return nullptr;
  }
  Terminal& t = g_terminals[g_terminal_count];
  t.device = st.st_rdev;
  t.fd = use;
  ++g_terminal_count;
  return &t;
}

// The screen buffer's place on a terminal: its size, and the terminal's row of its top row.
struct Placement {
  int width, height, first_row, terminal_rows;
};

Placement PlaceOn(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return {kFallbackWidth, kFallbackHeight, 0, kFallbackHeight};
  }
  // A screen larger than the cap keeps its bottom rows: the ones the cursor is on by then.
  const int width = std::min<int>(size.ws_col, ScreenBuffer::kMaxSide);
  const int height =
      static_cast<int>(std::min<long>({size.ws_row, ScreenBuffer::kMaxSide, kMaxCells / width}));
  return {width, height, size.ws_row - height, size.ws_row};
}

// A T made in memory from malloc, or nothing without the memory (operator new would throw, even
// its nothrow form, and with memory that short the exception itself cannot be had). Never freed
// once in use: it lives as long as the process.
template <class T, class... Args>
T* MakeOrNull(Args... args) {
  void* room = std::malloc(sizeof(T));
  return room != nullptr ? new (room) T(args...) : nullptr;
}

// A screen buffer shown on the terminal `t` behind `fd`; nothing without the memory for it (the
// standard handle is then no console handle, and the console calls fail on it).
ScreenBuffer* ShowOn(System& s, Terminal& t, int fd, bool ask, bool addressing, bool utf8,
                     const sigset_t& unheld) {
  const std::optional<CursorReport> reported = ask ? AskCursor(t, unheld) : std::nullopt;
  // The size as it is once the terminal has answered: a resize during the wait counts. One after
  // this reading is seen by the display before its next use.
  const int resizes = TerminalResizeCount();
  const Placement place = PlaceOn(fd);
  // Without an answer, the report starts on the bottom row: whatever the terminal shows above
  // stays, and scrolls up as the report goes on, rather than being written over.
  COORD cursor{0, static_cast<SHORT>(place.height - 1)};
  if (reported) {
    cursor.X = static_cast<SHORT>(std::clamp<long>(reported->column, 0, place.width - 1));
    cursor.Y =
        static_cast<SHORT>(std::clamp<long>(reported->row - place.first_row, 0, place.height - 1));
  }
  // A standard handle opened on the terminal for reading only is shown through the terminal's
  // own descriptor (TerminalOf), which writes.
  const int out = Writes(fd) ? fd : t.fd;
  // The display is made before the screen buffer: its 16 KiB of output room, of which a report
  // fills about 1 KiB, then lies below the cells, and the header that malloc writes behind the
  // last chunk lands in a page that the cells fill anyway, not in a page of its own.
  Display* display = addressing ? static_cast<Display*>(MakeOrNull<TerminalDisplay>(
                                      out, utf8, place.first_row, place.terminal_rows, resizes))
                                : MakeOrNull<PlainDisplay>(out, utf8, cursor.Y);
  ScreenBuffer* buffer = s.NewScreenBuffer(place.width, place.height);
  if (buffer == nullptr) {
    if (display != nullptr) {
      display->~Display();
      std::free(display);
    }
    return nullptr;
  }
  buffer->set_cursor(cursor);
  buffer->display = display;
  g_displays[fd - 1] = display;
  return buffer;
}

System* MakeTerminalSystem() {
  g_building = 1;
  g_own_group = getpgrp();
  ReadStandardStats();
  auto* s = new (g_system_storage) System;
  const bool addressing = TermAddressesCursor();
  g_terminal_own = !SharesJob();

  // The terminals behind the standard output handles and the controlling terminal.
  Terminal* out_terminals[2] = {nullptr, nullptr};
  for (int fd : {1, 2}) {
    if (isatty(fd) != 0) out_terminals[fd - 1] = TerminalOf(fd, false);
  }
  // A terminal tells its foreground process group only to the processes it is the controlling
  // terminal of; to others it answers ENOTTY. (Its session, which says the same, is not passed
  // on by every user-mode emulator.)
  Terminal* controlling = nullptr;
  for (Terminal* t : out_terminals) {
    if (t != nullptr && t != controlling && tcgetpgrp(t->fd) != -1) controlling = t;
  }
  if (const int tty = controlling == nullptr ? open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
      tty >= 0) {
    controlling = TerminalOf(tty, true);
    if (controlling == nullptr || controlling->fd != tty) close(tty);
  }
  Terminal* input_terminal = controlling;
  if (input_terminal == nullptr && isatty(0) != 0) input_terminal = TerminalOf(0, false);
  const bool console =
      out_terminals[0] != nullptr || out_terminals[1] != nullptr || input_terminal != nullptr;

  // The handled signals wait until the system is made (but while the terminal answers the cursor
  // question): their handlers are set during that wait, else at the end.
  sigset_t unheld;
  sigemptyset(&unheld);
  if (console) {
    MakeHandledSet();
    sigprocmask(SIG_BLOCK, &g_handled, &unheld);
    s->on_ctrl_handlers_change = OnCtrlHandlersChange;
    std::atexit(FinishTerminals);
  }
  s->on_exit = [](UINT code) {
    FinishTerminals();
    std::exit(static_cast<int>(code));
  };

  // A screen buffer per terminal, shared by the standard handles that reach it. Only the
  // controlling terminal is asked where its cursor is: its answer comes to this process.
  ScreenBuffer* buffers[2] = {nullptr, nullptr};
  // Only a terminal that shows a buffer needs its character set, and reading the locale loads
  // files: a program whose outputs both go elsewhere does without.
  const bool utf8 = (out_terminals[0] != nullptr || out_terminals[1] != nullptr) && LocaleIsUtf8();
  for (int fd : {1, 2}) {
    Terminal* t = out_terminals[fd - 1];
    if (t != nullptr && fd == 2 && out_terminals[0] == t) {
      buffers[1] = buffers[0];
    } else if (t != nullptr) {
      const bool ask = addressing && g_terminal_own && t == controlling && InForeground(t->fd);
      buffers[fd - 1] = ShowOn(*s, *t, fd, ask, addressing, utf8, unheld);
    }
    s->SetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                    buffers[fd - 1] != nullptr ? s->HandleTo(*buffers[fd - 1]) : s->FileHandle());
  }

  if (input_terminal != nullptr) {
    s->console_input().on_mode_change = [input_terminal](DWORD mode) {
      SignalHold hold;
      input_terminal->input_mode = static_cast<sig_atomic_t>(mode & 0xFFFF);
      Apply(*input_terminal);
    };
  }
  s->SetStdHandle(STD_INPUT_HANDLE, input_terminal != nullptr && isatty(0) != 0
                                        ? s->ConsoleInputHandle()
                                        : s->FileHandle());
  if (console) {
    InstallSignals();
    // Control events that came meanwhile wait for the program's first control handler.
    sigprocmask(SIG_SETMASK, &unheld, nullptr);
  }
  g_system = s;
  g_building = 0;
  return s;
}

}  // namespace

System& TerminalSystem() {
  static System* const system = MakeTerminalSystem();
  return *system;
}

}  // namespace kalvosh::standin

namespace kalvosh::standin {

// The program on a terminal: its own system is the terminal face.
System& DefaultSystem() { return TerminalSystem(); }

}  // namespace kalvosh::standin
