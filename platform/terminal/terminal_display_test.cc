// The way out to the terminal: text gathered by TerminalOutput arrives whole, once and in order,
// through writes that take only part of what they are given, are interrupted by signals, or find
// the terminal's queue full.
#include "platform/terminal/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace kalvosh::standin {
namespace {

// A write that follows a script: each step takes at most so many bytes, or fails with an error
// number, or (kGone) takes nothing; once the script is done, each write takes all it is given.
constexpr long kInterrupted = -EINTR;
constexpr long kWouldBlock = -EAGAIN;
constexpr long kFailed = -EIO;
constexpr long kGone = 0;
constexpr long kAllButOne = -1000;  // takes all it is given but the last byte

struct Script {
  std::vector<long> steps;
  std::size_t next = 0;
  std::string arrived;
  int calls = 0;
  std::vector<std::size_t> sizes;  // asked of each write
};
Script g_script;

void Play(const std::vector<long>& steps) {
  g_script = Script{};
  g_script.steps = steps;
}

ssize_t ScriptedWrite(int, const void* data, std::size_t size) {
  // A writer that never gets to the end fails here rather than spinning.
  if (++g_script.calls > 100000) {
    ADD_FAILURE() << "endless writes";
    errno = EIO;
    return -1;
  }
  g_script.sizes.push_back(size);
  std::size_t take = size;
  if (g_script.next < g_script.steps.size()) {
    const long step = g_script.steps[g_script.next++];
    if (step == kAllButOne) {
      take = size - 1;
    } else if (step < 0) {
      errno = static_cast<int>(-step);
      return -1;
    }
    take = std::min(take, static_cast<std::size_t>(step));
  }
  g_script.arrived.append(static_cast<const char*>(data), take);
  return static_cast<ssize_t>(take);
}

// Pieces of every kind: small ones that fill the 16 KiB in place, runs of one byte that cross its
// end, and a piece larger than all of it, which goes out on its own.
std::string Send(TerminalOutput& out) {
  std::string sent;
  auto piece = [&](const std::string& text) {
    out.Append(text);
    sent += text;
  };
  auto run = [&](std::size_t count, char c) {
    out.Append(count, c);
    sent.append(count, c);
  };
  piece("\x1b[1;1H");
  for (int i = 0; i < 3000; ++i) piece(std::to_string(i) + ";");
  run(9000, 'r');
  piece(std::string(20000, 'b') + "B");
  piece("\x1b[K");
  run(40000, 's');
  piece("end");
  out.Flush();
  return sent;
}

TEST(TerminalOutput, EveryByteArrivesOnceAndInOrderThroughShortAndInterruptedWrites) {
  struct Case {
    const char* name;
    std::vector<long> steps;
  };
  const Case cases[] = {
      {"whole writes", {}},
      {"short writes", {1, 3, 16383, 2, 1, 1, 7000, 1, 5}},
      {"interrupted before anything is written",
       {kInterrupted, kInterrupted, 10, kInterrupted, 1, kInterrupted}},
      {"the queue full for a moment", {kWouldBlock, 100, kWouldBlock, kWouldBlock, 1}},
      {"all at once", {kInterrupted, 1, kWouldBlock, 2, kInterrupted, 3, kWouldBlock, 4}},
      {"one byte left", {kAllButOne, 1, kAllButOne, kInterrupted, 1, kAllButOne}},
  };
  const int writable = open("/dev/null", O_WRONLY | O_CLOEXEC);  // for the poll on EAGAIN
  ASSERT_GE(writable, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play(c.steps);
    TerminalOutput out(writable, ScriptedWrite);
    const std::string sent = Send(out);
    EXPECT_EQ(g_script.next, c.steps.size());  // every step was taken
    ASSERT_EQ(g_script.arrived.size(), sent.size());
    EXPECT_TRUE(g_script.arrived == sent);
  }
  close(writable);
}

// The text is gathered in 16 KiB: a piece that would not fit in what is left goes out with the
// next write, to the byte, and no write is longer than that room.
TEST(TerminalOutput, APieceThatWouldNotFitWaitsForTheNextWrite) {
  constexpr std::size_t kRoom = std::size_t{16} * 1024;
  for (std::size_t left : {0, 1, 2, 3}) {
    SCOPED_TRACE(left);
    Play({});
    TerminalOutput out(-1, ScriptedWrite);
    const std::string a(kRoom - left, 'a');
    const std::string b(left + 1, 'b');          // one byte more than is left
    const std::string c(kRoom - left - 1, 'c');  // exactly what is left after it
    out.Append(a);
    out.Append(b);
    out.Append(c);
    out.Flush();
    EXPECT_EQ(g_script.sizes, (std::vector<std::size_t>{kRoom - left, kRoom}));
    EXPECT_TRUE(g_script.arrived == std::string(a).append(b).append(c));
  }
}

// A terminal that is gone (a write takes nothing) or fails gets nothing more of that text: the
// write is not tried again and again.
TEST(TerminalOutput, AFailedWriteEndsTheText) {
  for (long failure : {kGone, kFailed}) {
    SCOPED_TRACE(failure);
    Play({5, kInterrupted, failure});
    TerminalOutput out(-1, ScriptedWrite);
    out.Append("0123456789");
    out.Flush();
    EXPECT_EQ(g_script.arrived, "01234");
    EXPECT_EQ(g_script.calls, 3);
  }
}

// The same through the system's own write into a non-blocking pipe that holds one page: writes
// come back short and the queue is full again and again while a reader drains it.
TEST(TerminalOutput, ThroughAFullNonBlockingPipe) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
  std::string arrived;
  std::thread reader([&] {
    char buffer[1000];  // less than the pipe holds: the writer finds it full
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) arrived.append(buffer, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
  });
  std::string sent;
  {
    TerminalOutput out(pipe_fds[1]);
    sent = Send(out);
  }
  close(pipe_fds[1]);
  reader.join();
  close(pipe_fds[0]);
  ASSERT_EQ(arrived.size(), sent.size());
  EXPECT_TRUE(arrived == sent);
}

}  // namespace
}  // namespace kalvosh::standin
