// The history store reader on damaged database files.
//
// Input: the bytes of a store file (the seeds are real small stores). It is
// written to a scratch file and read as a merge reads it, both analyses,
// once with its messages and once with the figures its database computes;
// then a small result is appended to it. Nothing may crash; every failure
// is one line; where both reads succeed they agree on what they counted and
// the figures' stream hands over the loaded messages, and the counts of the
// metrics file agree with the loaded messages' run-time classes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "history/metrics.h"
#include "history/store.h"
#include "results/precomputed.h"
#include "tests/fuzz/support/scratch.h"

namespace {

std::string file;

void Require(bool condition) {
  if (!condition) std::abort();
}

void WriteInput(const uint8_t* data, size_t size) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((file + suffix).c_str());
  FILE* f = std::fopen(file.c_str(), "wb");
  Require(f != nullptr);
  if (size > 0) Require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
}

void ReadBoth(results::Analysis kind) {
  results::Result loaded, counted;
  std::string loadError, figuresError;
  const bool load = history::Load(file, kind, {}, loaded, loadError);
  const bool figures =
      history::LoadFigures(file, kind, {}, results::TrendUnit::Month, counted, figuresError);
  Require(load || (!loadError.empty() && loadError.find('\n') == std::string::npos));
  Require(figures || (!figuresError.empty() && figuresError.find('\n') == std::string::npos));
  if (!load || !figures) return;
  Require(counted.Figures != nullptr && counted.Messages.empty());
  Require(loaded.Counts.Evaluated == loaded.Messages.size());
  Require(counted.Counts.Evaluated == loaded.Counts.Evaluated);
  Require(counted.Homes.size() == loaded.Homes.size());
  for (const results::Message& m : loaded.Messages) Require(m.Home < loaded.Homes.size());
  const results::Measure main = results::MainMeasure(kind);
  Require(results::MeasureSummary(counted, main).Count ==
          results::MeasureSummary(loaded, main).Count);
  size_t streamed = 0;
  Require(results::ForEachMessage(counted, [&](const results::Message& m) {
    Require(streamed < loaded.Messages.size() && m.MsgNo == loaded.Messages[streamed].MsgNo &&
            m.Home == loaded.Messages[streamed].Home);
    ++streamed;
  }));
  Require(streamed == loaded.Messages.size());
  uint64_t inPeriods = 0;
  for (const results::TrendPeriod& p : results::TrendOf(counted)) inPeriods += p.Count;
  Require(inPeriods == counted.Counts.Evaluated);
  results::Recorded recorded;
  std::string recordedError;
  if (!history::RecordedClasses(file, recorded, recordedError)) {
    Require(!recordedError.empty() && recordedError.find('\n') == std::string::npos);
    return;
  }
  for (const results::Measure m : results::MeasuresOf(kind)) {
    const results::Summary s = results::MeasureSummary(loaded, m);
    const results::ClassCounts& c = recorded.Measures[static_cast<size_t>(m)];
    Require(c.Count == s.Count && c.Sum == s.Sum);
    for (int k = 0; k < results::kClasses; ++k) Require(c.Classes[k] == s.Classes[k]);
  }
}

void AppendOne() {
  results::Result result;
  result.Homes.push_back(results::BoxId{"FUZZ", 'F', true});
  results::Message m;
  m.Kind = results::kNetwork;
  m.MsgNo = 7;
  m.Box = "XY";
  m.Writer = "Hans @ XY";
  m.WrittenDay = 17000, m.WrittenMinute = 10;
  m.ExchDay = 17001, m.ExchMinute = 20;
  m.WA = 1450;
  result.Messages.push_back(m);
  result.Info.NowDay = 17001, result.Info.NowMinute = 30;
  result.Counts.Walked = result.Counts.Evaluated = 1;
  uint32_t added = 0;
  std::string error;
  if (!history::Append(file, result, added, error))
    Require(!error.empty() && error.find('\n') == std::string::npos);
  else
    Require(added <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file = fuzzsupport::MakeScratchDir("korval-store-fuzz") + "/store.db";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  ReadBoth(results::Analysis::Public);
  ReadBoth(results::Analysis::Pms);
  AppendOne();
  return 0;
}
