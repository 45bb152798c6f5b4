// pty_leader: the job-control shell of one pseudo-terminal session of the pty tests
// (pty_test.py), which start one for each run.
//
//   pty_leader TELL ORDER TTY MEMORY FILES STDIN PROGRAM [ARGUMENTS...]
//
// It makes itself the leader of a new session, opens the terminal TTY (which becomes the
// session's controlling terminal) and runs PROGRAM with its ARGUMENTS and the leader's own
// environment as a job: in a process group of its own, in the terminal's foreground from before
// its first instruction, with TTY as its standard handles, every signal's default action, no
// signal blocked and no core dumps. On the descriptor TELL it says what becomes of the job, a
// line each: "pid N" once it is started, "stopped S" when signal S stops it (the leader then
// takes the terminal back, and gives it to the job again and continues it once a byte comes
// from the descriptor ORDER), and "status W", W the wait status, when it has ended; then the
// leader ends too.
//
// MEMORY limits the job's address space to that many bytes and FILES its descriptors to that
// many (0: no limit). STDIN is "tty", or "open" (standard input is a pipe whose write end the
// leader holds until it ends) or "closed" (a pipe whose write end nobody holds), or
// "out-readonly" (standard input on the terminal, standard output and error on it opened for
// reading only). Before "status W" the leader tells "cpu U", the job's processor time (user and
// system) in microseconds.
//
// The leader outlives a hang-up of the terminal (it ignores SIGHUP), so that it can tell how the
// job ended.
//
// A small program of its own rather than a fork of the test: a forked Python process copies
// hundreds of pages on its first steps, which costs far more than starting this where page
// faults are dear (a loaded virtual machine).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "pty_leader: %s: %s\n", what, std::strerror(errno));
  _exit(99);
}

void Tell(int fd, const char* word, long value) {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%s %ld\n", word, value);
  if (write(fd, line, static_cast<size_t>(length)) != length) Fail("telling");
}

void Limit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  if (setrlimit(resource, &limit) != 0) Fail("setrlimit");
}

void Mask(int how, const sigset_t& signals) {
  if (sigprocmask(how, &signals, nullptr) != 0) Fail("sigprocmask");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: pty_leader TELL ORDER TTY MEMORY FILES STDIN PROGRAM [ARGS...]\n");
    return 2;
  }
  const int tell = std::atoi(argv[1]);
  const int order = std::atoi(argv[2]);
  const char* const tty_name = argv[3];
  const rlim_t memory = std::strtoull(argv[4], nullptr, 10);
  const rlim_t files = std::strtoull(argv[5], nullptr, 10);
  const std::string_view stdin_mode = argv[6];
  char** const program = argv + 7;

  // Whatever the starter had set: every signal's default action (SIGKILL and SIGSTOP refuse the
  // call, and keep theirs), none blocked. TELL and ORDER are the leader's alone.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  Mask(SIG_SETMASK, none);
  if (fcntl(tell, F_SETFD, FD_CLOEXEC) != 0 || fcntl(order, F_SETFD, FD_CLOEXEC) != 0) {
    Fail("TELL and ORDER");
  }

  if (setsid() < 0) Fail("setsid");
  signal(SIGTTOU, SIG_IGN);  // to take the terminal back from the job
  const int tty = open(tty_name, O_RDWR | O_CLOEXEC);
  if (tty < 0) Fail("opening the terminal");
  int go[2];
  int pipe_ends[2] = {-1, -1};
  if (pipe2(go, O_CLOEXEC) != 0) Fail("pipe");
  const bool pipe_in = stdin_mode == "open" || stdin_mode == "closed";
  if (pipe_in && pipe2(pipe_ends, O_CLOEXEC) != 0) Fail("pipe");

  // Signals sent to the job before its exec wait for it (or end the job as it starts).
  Mask(SIG_SETMASK, all);
  const pid_t job = fork();
  if (job < 0) Fail("fork");
  if (job == 0) {
    setpgid(0, 0);
    close(go[1]);
    char byte;
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }  // until the leader has given the job the terminal (and closes its end)
    for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
    if (pipe_ends[0] >= 0) dup2(pipe_ends[0], 0);
    if (stdin_mode == "out-readonly") {
      const int read_only = open(tty_name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
      if (read_only < 0) Fail("opening the terminal for reading");
      dup2(read_only, 1);
      dup2(read_only, 2);
    }
    signal(SIGTTOU, SIG_DFL);
    Limit(RLIMIT_CORE, 0);
    if (files != 0) Limit(RLIMIT_NOFILE, files);
    if (memory != 0) Limit(RLIMIT_AS, memory);
    Mask(SIG_SETMASK, none);
    execv(program[0], program);
    _exit(127);
  }
  signal(SIGHUP, SIG_IGN);
  Mask(SIG_SETMASK, none);
  if (pipe_ends[0] >= 0) {
    close(pipe_ends[0]);
    if (stdin_mode == "closed") close(pipe_ends[1]);
  }
  setpgid(job, job);
  if (tcsetpgrp(tty, job) != 0) Fail("tcsetpgrp");
  Tell(tell, "pid", job);
  close(go[1]);
  for (;;) {
    int status = 0;
    rusage usage{};
    if (wait4(job, &status, WUNTRACED, &usage) < 0) {
      if (errno == EINTR) continue;
      Fail("waitpid");
    }
    if (WIFSTOPPED(status)) {
      if (tcsetpgrp(tty, getpgrp()) != 0) Fail("tcsetpgrp");
      Tell(tell, "stopped", WSTOPSIG(status));
      char byte;
      while (read(order, &byte, 1) < 0 && errno == EINTR) {
      }
      if (tcsetpgrp(tty, job) != 0) Fail("tcsetpgrp");
      kill(-job, SIGCONT);
      continue;
    }
    const auto micros = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
    Tell(tell, "cpu", micros(usage.ru_utime) + micros(usage.ru_stime));
    Tell(tell, "status", status);
    return 0;
  }
}
