// The check against its peers, cell by cell: for each subject length, set of allowed bytes,
// subject kind (allowed to its end, or refused at byte 10) and call of ours, our call and the
// peers of its kind on the same subjects, interleaved in one process pinned to one processor.
// Each round times a batch of ours and one of each peer's (about 0.4 ms each, the order turned
// each round); a round's ratio for a peer is the peer's time per call over ours; a cell shows
// the median of those ratios against the best peer, the one whose median is lowest.
//
// FirstDisallowed, which takes its mode with each call, meets the peers that take their set
// with each call: strspn and std::string_view::find_first_not_of. CompiledMode meets the peers
// whose set is prepared before the calls: a loop over a table of the 256 bytes and, where the
// build found Highway, a Highway kernel on the best instruction set the processor offers.
//
// usage: peers [--rounds=N] [--cpu=N] [--sizes=LIST]
//   --rounds=N    rounds per cell (default 41; for 16 MiB a quarter of that, from 5 to N)
//   --cpu=N       the processor to run on (default: the one the program starts on)
//   --sizes=LIST  only these subject lengths in bytes, comma-separated (default: all)
// Exits with 1 when a cell is below 1.0 (a peer is faster), 2 on a wrong argument.
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/interleave.h"
#include "check/kalvosh.h"
#ifdef KALVOSH_HAVE_HIGHWAY
#include "bench/peers_highway.h"
#endif

namespace {

using kalvosh::bench::AllowedText;
using kalvosh::bench::BatchSize;
using kalvosh::bench::Bytes;
using kalvosh::bench::Cycle;
using kalvosh::bench::Keep;
using kalvosh::bench::ProcessorName;
using kalvosh::bench::Quantile;
using kalvosh::bench::SidePtr;
using kalvosh::bench::Subjects;
using kalvosh::bench::Timed;

struct SetCase {
  std::string_view name;
  std::string_view mode;
};

// The decimal digits with 20 extras spread over the byte values, high bytes included.
constexpr std::string_view kTwentyExtras = "D\t !$+-;<@AZ_az|~\x80\xa0\xc3\xff";
constexpr std::array<SetCase, 5> kSets = {{{"decimal", "D"},
                                           {".:/ + decimal", ".:/"},
                                           {"hex", "H"},
                                           {"Roman + 4", "R-+ ."},
                                           {"decimal + 20", kTwentyExtras}}};
constexpr std::array<std::size_t, 11> kSizes = {1,       16,      64,       65,       128,     256,
                                                1 << 10, 4 << 10, 16 << 10, 64 << 10, 16 << 20};
// The byte that refuses a subject: in none of the sets.
constexpr char kRefused = '#';
// The byte that refused subjects are refused at (1-based), or their last one when shorter.
constexpr std::size_t kRefusedAt = 10;

// One cell: our call and the peers of its kind.
class Cell {
 public:
  Cell(SidePtr ours, std::vector<std::pair<char, SidePtr>> peers)
      : ours_(std::move(ours)), peers_(std::move(peers)) {
    ours_count_ = BatchSize(*ours_);
    for (const auto& peer : peers_) {
      peer_counts_.push_back(BatchSize(*peer.second));
      ratios_.emplace_back();
    }
  }

  // A batch of ours and one of each peer's, ours first in even rounds and last in odd ones, the
  // peers' order reversed each round as well.
  void Round(bool count) {
    std::vector<double> peer_times(peers_.size());
    const bool even = rounds_++ % 2 == 0;
    double ours = even ? ours_->Run(ours_count_) : 0;
    for (std::size_t k = 0; k < peers_.size(); ++k) {
      const std::size_t p = even ? k : peers_.size() - 1 - k;
      peer_times[p] = peers_[p].second->Run(peer_counts_[p]);
    }
    if (!even) ours = ours_->Run(ours_count_);
    if (!count || ours <= 0) return;
    const double ours_each = ours / static_cast<double>(ours_count_);
    for (std::size_t p = 0; p < peers_.size(); ++p) {
      if (peer_times[p] <= 0) continue;
      ratios_[p].push_back(peer_times[p] / static_cast<double>(peer_counts_[p]) / ours_each);
    }
  }

  // The median ratio against the best peer, and that peer's letter.
  std::pair<double, char> Result() const {
    std::pair<double, char> best = {0, '?'};
    for (std::size_t p = 0; p < peers_.size(); ++p) {
      if (ratios_[p].empty()) continue;
      std::vector<double> sorted = ratios_[p];
      std::sort(sorted.begin(), sorted.end());
      const double median = Quantile(sorted, 0.5);
      if (best.second == '?' || median < best.first) best = {median, peers_[p].first};
    }
    return best;
  }

 private:
  SidePtr ours_;
  std::vector<std::pair<char, SidePtr>> peers_;
  std::size_t ours_count_ = 0;
  std::vector<std::size_t> peer_counts_;
  std::vector<std::vector<double>> ratios_;
  int rounds_ = 0;
};

// The cells of one subject length, in the order the grid shows them: for each set,
// FirstDisallowed accepted, refused, then CompiledMode accepted, refused.
std::vector<Cell> CellsOfSize(std::size_t size) {
  std::vector<Cell> cells;
  // Many short subjects at their own offsets, so that branch predictors learn no one subject;
  // a few long ones.
  const std::size_t count = size <= 4096 ? 64 : size < (1u << 20) ? 4 : 1;
  for (std::size_t s = 0; s < kSets.size(); ++s) {
    const std::string_view mode = kSets[s].mode;
    const std::string allowed = AllowedText(mode);
    auto table = std::make_shared<std::array<bool, 256>>();
    for (const char c : allowed) (*table)[static_cast<unsigned char>(c)] = true;
    const auto compiled = std::make_shared<kalvosh::CompiledMode>(mode);
#ifdef KALVOSH_HAVE_HIGHWAY
    const auto highway =
        std::make_shared<kalvosh::bench::HighwaySet>(kalvosh::bench::MakeHighwaySet(*table));
#endif
    std::array<std::shared_ptr<Subjects>, 2> kinds;
    for (int refused = 0; refused < 2; ++refused) {
      kinds[refused] = std::make_shared<Subjects>(size, allowed, count, 17 + s);
      const std::size_t at = refused ? std::min(kRefusedAt, size) : 0;
      if (refused) kinds[refused]->Put(at - 1, kRefused);
      // Every call gives the same answer on every subject, or the cell is not what it says.
      for (std::size_t i = 0; i < count; ++i) {
        const std::string_view subject = (*kinds[refused])[i];
        const std::size_t span = at == 0 ? size : at - 1;
        bool same = kalvosh::FirstDisallowed(subject, mode) == at &&
                    compiled->FirstDisallowed(subject) == at &&
                    std::strspn(subject.data(), allowed.c_str()) == span &&
                    std::min(subject.find_first_not_of(allowed), size) == span;
#ifdef KALVOSH_HAVE_HIGHWAY
        same = same && kalvosh::bench::HighwaySpan(*highway, subject.data(), size) == span;
#endif
        if (!same) {
          std::fprintf(stderr, "peers: %s, %s: the calls disagree\n", Bytes(size).c_str(),
                       std::string(kSets[s].name).c_str());
          std::exit(2);
        }
      }
    }
    for (int refused = 0; refused < 2; ++refused) {
      const std::shared_ptr<Subjects> subjects = kinds[refused];
      std::vector<std::pair<char, SidePtr>> peers;
      peers.emplace_back('s', Timed([subjects, allowed, next = Cycle(count)]() mutable {
                           Keep(std::strspn((*subjects)[next.Next()].data(), allowed.c_str()));
                         }));
      peers.emplace_back('f', Timed([subjects, allowed, next = Cycle(count)]() mutable {
                           Keep((*subjects)[next.Next()].find_first_not_of(allowed));
                         }));
      cells.emplace_back(Timed([subjects, mode, next = Cycle(count)]() mutable {
                           Keep(kalvosh::FirstDisallowed((*subjects)[next.Next()], mode));
                         }),
                         std::move(peers));
    }
    for (int refused = 0; refused < 2; ++refused) {
      const std::shared_ptr<Subjects> subjects = kinds[refused];
      std::vector<std::pair<char, SidePtr>> peers;
      peers.emplace_back(
          't', Timed([subjects, table, next = Cycle(count)]() mutable {
            const std::string_view subject = (*subjects)[next.Next()];
            std::size_t i = 0;
            while (i < subject.size() && (*table)[static_cast<unsigned char>(subject[i])]) {
              ++i;
            }
            Keep(i);
          }));
#ifdef KALVOSH_HAVE_HIGHWAY
      peers.emplace_back(
          'h', Timed([subjects, highway, next = Cycle(count)]() mutable {
            const std::string_view subject = (*subjects)[next.Next()];
            Keep(kalvosh::bench::HighwaySpan(*highway, subject.data(), subject.size()));
          }));
#endif
      cells.emplace_back(Timed([subjects, compiled, next = Cycle(count)]() mutable {
                           Keep(compiled->FirstDisallowed((*subjects)[next.Next()]));
                         }),
                         std::move(peers));
    }
  }
  return cells;
}

// Pins the program to processor `cpu`, or to the one it runs on when `cpu` is negative; gives
// the processor, or -1 where the system cannot pin.
int Pin(int cpu) {
#if defined(__linux__)
  if (cpu < 0) cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (cpu >= 0 && sched_setaffinity(0, sizeof set, &set) == 0) return cpu;
#endif
  static_cast<void>(cpu);
  return -1;
}

bool ParseNumber(std::string_view text, std::size_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

int Usage(const char* complaint) {
  std::fprintf(stderr, "peers: %s\nusage: peers [--rounds=N] [--cpu=N] [--sizes=LIST]\n",
               complaint);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rounds = 41;
  std::size_t cpu = 0;
  bool cpu_named = false;
  std::vector<std::size_t> sizes(kSizes.begin(), kSizes.end());
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) {
      if (!ParseNumber(arg.substr(9), rounds) || rounds < 1) {
        return Usage("--rounds takes a whole number from 1");
      }
    } else if (arg.rfind("--cpu=", 0) == 0) {
      if (!ParseNumber(arg.substr(6), cpu)) return Usage("--cpu takes a processor's number");
      cpu_named = true;
    } else if (arg.rfind("--sizes=", 0) == 0) {
      sizes.clear();
      std::string_view list = arg.substr(8);
      while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        std::size_t size = 0;
        if (!ParseNumber(list.substr(0, comma), size) || size == 0) {
          return Usage("--sizes takes lengths from 1, comma-separated");
        }
        sizes.push_back(size);
        list.remove_prefix(std::min(comma + 1, list.size()));
      }
      if (sizes.empty()) return Usage("--sizes takes lengths from 1, comma-separated");
    } else {
      return Usage("unknown argument");
    }
  }

  // Subjects of 16 MiB take some milliseconds a call: fewer rounds for them.
  const std::size_t long_rounds = std::min(rounds, std::max<std::size_t>(5, rounds / 4));
  const int pinned = Pin(cpu_named ? static_cast<int>(cpu) : -1);
  if (cpu_named && pinned < 0) return Usage("cannot run on that processor");
  std::printf("processor: %s; pinned to cpu %s\n", ProcessorName().c_str(),
              pinned < 0 ? "? (not pinned)" : std::to_string(pinned).c_str());
#ifdef KALVOSH_HAVE_HIGHWAY
  std::printf("Highway kernel: %s\n", kalvosh::bench::HighwayTargetName());
#else
  std::printf(
      "Highway kernel: not built (no Highway found when the build was configured: "
      "apt-get install libhwy-dev); CompiledMode meets the table loop only\n");
#endif
  std::printf(
      "%zu rounds per cell (16 MiB: %zu); peer's time / ours, median over the rounds, against\n"
      "the best peer of the kind: FirstDisallowed against s strspn, f find_first_not_of;\n"
      "CompiledMode against t a 256-entry table loop, h Highway. Refused: at byte %zu (1 B: at\n"
      "byte 1). A * marks a cell below 1.0, where that peer is faster.\n\n",
      rounds, long_rounds, kRefusedAt);
  std::printf("%-14s %-7s  %-23s%s\n", "", "", " FirstDisallowed", " CompiledMode");
  std::printf("%-14s %-7s  %-10s%-13s%-10s%s\n", "set", "size", " accepted", " refused",
              " accepted", " refused");
  std::fflush(stdout);

  int behind = 0;
  for (const std::size_t size : sizes) {
    std::vector<Cell> cells = CellsOfSize(size);
    const std::size_t size_rounds = size >= (std::size_t{16} << 20) ? long_rounds : rounds;
    // The cells take their rounds in turn, a few at a time, each block after one round that
    // warms the caches and predictors again and is not counted.
    constexpr std::size_t kBlock = 5;
    for (std::size_t done = 0; done < size_rounds; done += kBlock) {
      for (Cell& cell : cells) {
        cell.Round(false);
        for (std::size_t r = done; r < std::min(done + kBlock, size_rounds); ++r) cell.Round(true);
      }
    }
    for (std::size_t s = 0; s < kSets.size(); ++s) {
      std::string line;
      char cell_text[16];
      for (std::size_t c = 0; c < 4; ++c) {
        const auto [ratio, peer] = cells[s * 4 + c].Result();
        const bool below = ratio < 1.0;
        behind += below ? 1 : 0;
        std::snprintf(cell_text, sizeof cell_text, "%s%5.2f %c%s", below ? "*" : " ", ratio, peer,
                      c == 1 ? "     " : "  ");
        line += cell_text;
      }
      std::printf("%-14s %-7s  %s\n", std::string(kSets[s].name).c_str(), Bytes(size).c_str(),
                  line.c_str());
    }
    std::fflush(stdout);
  }
  std::printf("\n%d of %zu cells below 1.0\n", behind, sizes.size() * kSets.size() * 4);
  return behind == 0 ? 0 : 1;
}
