// A driver for one fuzz target without libFuzzer, for the ordinary test run: it feeds the
// target's LLVMFuzzerTestOneInput every file of its seed corpus, then a fixed stream of inputs
// made from them by a pseudo-random walk (bytes changed, inserted, erased, copied from another
// seed; a few wholly random inputs), the same stream on every run. A finding aborts, as under
// libFuzzer; the input behind it is written to replay-crash-<target> in the working folder and
// runs again with the libFuzzer build of the target.
//
//   <target>_replay CORPUS_FOLDER [--inputs=COUNT] [--max-len=BYTES] [--seed=NUMBER]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

#ifndef KALVOSH_FUZZ_TARGET
#error "KALVOSH_FUZZ_TARGET names the fuzz target"
#endif

namespace {

using Input = std::vector<std::uint8_t>;

// The input being run and where it goes when the target aborts or faults: written from the
// signal handler, with calls that are safe there.
const Input* g_current = nullptr;
char g_crash_path[] = "replay-crash-" KALVOSH_FUZZ_TARGET;

void WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, p, size);
    if (written <= 0) return;
    p += written;
    size -= static_cast<std::size_t>(written);
  }
}

extern "C" void OnFinding(int signal) {
  if (g_current != nullptr) {
    const int fd = open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      WriteAll(fd, g_current->data(), g_current->size());
      close(fd);
    }
    static const char kNote[] = "the input is kept as " KALVOSH_FUZZ_TARGET " crash file ";
    WriteAll(2, kNote, sizeof kNote - 1);
    WriteAll(2, g_crash_path, std::strlen(g_crash_path));
    WriteAll(2, "\n", 1);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Run(const Input& input) {
  g_current = &input;
  // An empty vector may have no data; the target is given a valid pointer all the same.
  static const std::uint8_t kNothing = 0;
  LLVMFuzzerTestOneInput(input.empty() ? &kNothing : input.data(), input.size());
  g_current = nullptr;
}

// A step of the walk from `from`, with `other` to copy from. Random numbers are taken from the
// generator's own output, not through a distribution, so the stream is the same everywhere.
Input Mutate(Input input, const Input& other, std::mt19937_64& random, std::size_t max_len) {
  const auto below = [&random](std::size_t n) {
    return n == 0 ? 0 : static_cast<std::size_t>(random() % n);
  };
  const std::size_t steps = 1 + below(4);
  for (std::size_t step = 0; step < steps; ++step) {
    switch (below(6)) {
      case 0:  // a byte changed
        if (!input.empty()) input[below(input.size())] = static_cast<std::uint8_t>(random());
        break;
      case 1:  // a bit flipped
        if (!input.empty()) input[below(input.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 2:  // a few bytes inserted
        if (input.size() < max_len) {
          const std::size_t count = 1 + below(std::min<std::size_t>(8, max_len - input.size()));
          Input bytes(count);
          for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(below(input.size() + 1)),
                       bytes.begin(), bytes.end());
        }
        break;
      case 3:  // a few bytes erased
        if (!input.empty()) {
          const std::size_t at = below(input.size());
          const std::size_t count = 1 + below(std::min<std::size_t>(8, input.size() - at));
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(at + count));
        }
        break;
      case 4:  // a byte repeated
        if (!input.empty() && input.size() < max_len) {
          const std::size_t at = below(input.size());
          const std::size_t count = 1 + below(std::min<std::size_t>(64, max_len - input.size()));
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), count, input[at]);
        }
        break;
      default:  // a piece of another input over this one
        if (!other.empty() && !input.empty()) {
          const std::size_t from = below(other.size());
          const std::size_t at = below(input.size());
          const std::size_t count = 1 + below(std::min(other.size() - from, input.size() - at));
          std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(from), count,
                      input.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
    }
  }
  if (input.size() > max_len) input.resize(max_len);
  return input;
}

bool ParseNumber(std::string_view arg, std::string_view name, unsigned long long& value) {
  if (!arg.starts_with(name)) return false;
  value = std::strtoull(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s CORPUS_FOLDER [--inputs=COUNT] [--max-len=BYTES] [--seed=NUMBER]\n",
                 argv[0]);
    return 2;
  }
  unsigned long long inputs = 3000, max_len = 4096, seed = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!ParseNumber(arg, "--inputs=", inputs) && !ParseNumber(arg, "--max-len=", max_len) &&
        !ParseNumber(arg, "--seed=", seed)) {
      std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
      return 2;
    }
  }

  // The seeds in the order of their names, whatever order the folder lists them in.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "%s: no seed in %s\n", argv[0], argv[1]);
    return 1;
  }
  std::vector<Input> seeds;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::signal(SIGABRT, OnFinding);
  std::signal(SIGSEGV, OnFinding);
  std::signal(SIGBUS, OnFinding);
  std::signal(SIGFPE, OnFinding);
  std::signal(SIGILL, OnFinding);
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  for (const Input& input : seeds) Run(input);

  // The walk: each input a step from a seed or from an input made before it.
  std::mt19937_64 random(seed);
  std::vector<Input> made = seeds;
  for (unsigned long long i = 0; i < inputs; ++i) {
    Input input;
    if (i % 16 == 15) {  // now and then, random bytes
      input.resize(static_cast<std::size_t>(random() % (max_len + 1)));
      for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(random());
    } else {
      const Input& from = made[static_cast<std::size_t>(random() % made.size())];
      const Input& other = made[static_cast<std::size_t>(random() % made.size())];
      input = Mutate(from, other, random, static_cast<std::size_t>(max_len));
    }
    Run(input);
    // A bounded pool: the newest inputs replace older ones in turn, seeds kept.
    if (made.size() < seeds.size() + 256) {
      made.push_back(std::move(input));
    } else {
      made[seeds.size() + i % 256] = std::move(input);
    }
  }
  std::printf("%s: %zu seeds and %llu generated inputs (seed %llu, at most %llu bytes)\n",
              KALVOSH_FUZZ_TARGET, seeds.size(), inputs, seed, max_len);
  return 0;
}
