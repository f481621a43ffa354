// The index walk over a built box: ResPar, GetParDir by day, NextPar to the
// end; and the same walk with every valid entry's text and header, which is
// the public analysis without its statistics.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/benchbox.h"
#include "msgbase/header.h"
#include "msgbase/v7disk.h"

namespace {

constexpr size_t kEntries = 16000;

const benchbox::BoxDir& Box() {
  static const std::unique_ptr<benchbox::BoxDir> dir = [] {
    auto d = std::make_unique<benchbox::BoxDir>(boxbuilder::RandomBox(
        benchbox::kSeed, kEntries, benchbox::Today(), 0, benchbox::kMinBytes, benchbox::kMaxBytes));
    benchbox::StartModules(d->path());
    return d;
  }();
  return *dir;
}

// Before the first exchange day of the box: the walk covers every entry.
int32_t FirstDay() { return benchbox::Today() - 30; }

void BM_IndexWalk(benchmark::State& state) {
  Box();
  const char base = static_cast<char>(state.range(0));
  int64_t entries = 0;
  for (auto _ : state) {
    v7disk::ResPar(base);
    int valid = 0;
    for (v7disk::ParEntry* e = v7disk::GetParDir(base, 'D', FirstDay()); e; e = v7disk::NextPar()) {
      ++entries;
      valid += v7disk::ParValid(e);
    }
    benchmark::DoNotOptimize(valid);
  }
  state.SetItemsProcessed(entries);
}
BENCHMARK(BM_IndexWalk)->Arg('A')->Arg('P')->Unit(benchmark::kMillisecond);

// From the middle of the window: GetParDir's search by day.
void BM_GetParDirByDay(benchmark::State& state) {
  Box();
  for (auto _ : state) {
    v7disk::ParEntry* e = v7disk::GetParDir('A', 'D', benchbox::Today() - 4);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_GetParDirByDay)->Unit(benchmark::kMicrosecond);

void BM_WalkWithTexts(benchmark::State& state) {
  Box();
  int64_t entries = 0, bytes = 0;
  for (auto _ : state) {
    v7disk::ResPar('A');
    int64_t days = 0;
    korval::MsgHeader header;
    for (v7disk::ParEntry* e = v7disk::GetParDir('A', 'D', FirstDay()); e; e = v7disk::NextPar()) {
      if (!v7disk::ParValid(e)) continue;
      // As the analyses read them: in place, one header record per walk.
      const v7disk::TextSpan text = v7disk::GetText(e);
      const unsigned char* pos = text.begin;
      korval::ReadHeader(pos, text.end, header);
      days += header.WrittenDay;
      ++entries;
      bytes += e->DataLen;
    }
    benchmark::DoNotOptimize(days);
  }
  state.SetItemsProcessed(entries);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WalkWithTexts)->Unit(benchmark::kMillisecond);

}  // namespace
