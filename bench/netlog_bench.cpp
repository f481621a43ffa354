// The exchange-log scan: the selection of one line, the scan of the eight
// files of a box with 20,000 lines, and the arrival lookup.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/benchbox.h"
#include "msgbase/netlog.h"
#include "msgbase/v7disk.h"

namespace {

constexpr size_t kLogLines = 20000;

const benchbox::BoxDir& Box() {
  static const std::unique_ptr<benchbox::BoxDir> dir = [] {
    auto d = std::make_unique<benchbox::BoxDir>(
        boxbuilder::RandomBox(benchbox::kSeed, 4000, benchbox::Today(), kLogLines, 200, 400));
    benchbox::StartModules(d->path());
    return d;
  }();
  return *dir;
}

// Lines of the kinds a log holds: arrivals for this box, for another box,
// a sent record, and link messages too short to be selected.
std::vector<std::string> SampleLines() {
  const int16_t day = benchbox::Today();
  std::vector<std::string> lines;
  for (uint16_t no = 1; no <= 64; ++no) {
    lines.push_back(boxbuilder::ArrivalLogLine(no, "KORVAL", day, 600 + no));
    lines.push_back(boxbuilder::ArrivalLogLine(no, "XYBOX", day, 600 + no));
    std::string sent = boxbuilder::ArrivalLogLine(no, "KORVAL", day, 600 + no);
    sent[9] = 'E';
    lines.push_back(sent);
    lines.push_back("10:15:00 Verbindung zu XY beendet");
  }
  return lines;
}

void BM_SelectLogLine(benchmark::State& state) {
  static const std::vector<std::string> lines = SampleLines();
  const std::string own = "KORVAL";
  size_t i = 0;
  int selected = 0;
  for (auto _ : state) {
    korval::LogArrival record;
    selected += korval::SelectLogLine(lines[i], own, record);
    benchmark::DoNotOptimize(record);
    if (++i == lines.size()) i = 0;
  }
  benchmark::DoNotOptimize(selected);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SelectLogLine);

void BM_NetLogInit(benchmark::State& state) {
  Box();
  benchbox::QuietConsole quiet;
  for (auto _ : state) {
    korval::NetLogInit();
    benchmark::DoNotOptimize(korval::LogArrivalCount());
    korval::NetLogRelease();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLogLines));
}
BENCHMARK(BM_NetLogInit)->Unit(benchmark::kMillisecond);

// One lookup per message number 0..65535, hits and misses.
void BM_MatchLogArrival(benchmark::State& state) {
  Box();
  {
    benchbox::QuietConsole quiet;
    korval::NetLogInit();
  }
  uint32_t no = 0;
  int hits = 0;
  for (auto _ : state) {
    v7disk::ParEntry entry;
    entry.MsgNo = static_cast<uint16_t>(no++);
    korval::MatchLogArrival(entry);
    hits += entry.ArrivalState == 'A';
  }
  benchmark::DoNotOptimize(hits);
  state.counters["arrivals"] = static_cast<double>(korval::LogArrivalCount());
  state.SetItemsProcessed(state.iterations());
  korval::NetLogRelease();
}
BENCHMARK(BM_MatchLogArrival);

}  // namespace
