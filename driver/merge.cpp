// The merge of stored results: every input is read and checked before
// anything is written, so a bad input leaves the standard output empty.
#include "driver/merge.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "diag/fatal.h"
#include "driver/check.h"
#include "driver/files.h"
#include "driver/options.h"
#include "driver/site.h"
#include "driver/storerun.h"
#include "framework/module.h"
#include "history/store.h"
#include "platform/files.h"
#include "report/render.h"
#include "results/document.h"
#include "results/merge.h"
#include "results/precomputed.h"
#include "results/sums.h"
#include "runtime/runtime.h"
#include "util/conout.h"
#include "util/datetime.h"

namespace korval {

namespace {

const char* AnalysisText(results::Analysis kind) {
  return kind == results::Analysis::Pms ? "PMs (/P)" : "allgemeine Msgs";
}

// One line on the console: "Merge: FILE: what". The file name is written
// as the user typed it, the rest is code page 437.
void Say(const std::string& file, const std::string& what) {
  conout::Write("Merge: ");
  if (!file.empty()) {
    conout::WriteUtf8(Printable(file));
    conout::Write(": ");
  }
  conout::WriteLine(what);
}

[[noreturn]] void Fail(const std::string& file, const std::string& what, int status) {
  if (LongOptions().Check) CheckPhase(FaultText("Merge", file, what));
  Say(file, what);
  conout::Flush();
  diag::EndRun(status);
}

constexpr int kAccessDenied = 5;  // the DOS error of a file that may not be read

// A store that cannot be read: a refused permission ends as a file that
// cannot be opened does (access denied, 5), anything else as a bad input.
[[noreturn]] void FailStore(const std::string& file, const std::string& error) {
  Fail(file, "Speicher " + error,
       history::IsAccessDenied(error) ? kAccessDenied : kMergeInputFault);
}

std::string DosErrorText(int error) {
  switch (error) {
    case 2: return "Datei nicht gefunden";
    case 3: return "Pfad nicht gefunden";
    case 5: return "Zugriff verweigert (oder keine normale Datei)";
    case 100: return "Lesefehler";
    default: return "DOS-Fehler " + std::to_string(error);
  }
}

// A file of no bytes is neither a document nor a store.
std::string ReadWholeFile(const std::string& name) {
  std::string bytes;
  const int error = ReadWhole(name, bytes);
  if (error != 0) Fail(name, DosErrorText(error), error);
  if (bytes.empty())
    Fail(name, "ist leer (0 Bytes): weder ein KORVAL-Dokument noch ein Speicher", kMergeInputFault);
  return bytes;
}

// Long options that concern a box or its walk have no meaning here.
void RefuseBoxOptions() {
  const LongOptionsRecord& o = LongOptions();
  if (o.WrongIndex >= 0) WrongParameter();
  const char* option = !o.ConfigFile.empty() ? "--config" : !o.BoxDir.empty() ? "--box" : nullptr;
  if (option)
    Fail("", std::string(option) + " gilt nicht f\x81r --merge (es liest keine Box)",
         kMergeInputFault);
  if (o.MergeFiles.empty()) Fail("", "keine Datei angegeben", kMergeInputFault);
}

const std::vector<std::string>& MergeFileNames() { return LongOptions().MergeFiles; }

// "/P" among the merge's arguments chooses the PMs of the stores.
bool AsksForPms() { return LongOptions().MergePms; }

// The filter asked for: 0 none, '+' weekdays, '-' the weekend.
char WeekSwitch() { return LongOptions().MergeWeek; }

// The messages of the stores, of the analysis the documents (or /P) chose.
void LoadStores(const std::vector<std::string>& stores, results::Analysis kind,
                std::vector<results::Result>& inputs) {
  const LongOptionsRecord& o = LongOptions();
  const history::Window window{o.FromDay >= 0 ? o.FromDay : results::kNone,
                               o.ToDay >= 0 ? o.ToDay : results::kNone};
  for (const std::string& file : stores) {
    results::Result result;
    std::string error;
    if (!history::Load(CheckedStorePath(file, false, true), kind, window, result, error))
      FailStore(file, error);
    inputs.push_back(std::move(result));
  }
}

// --from and --to choose the exchange days of the merged messages.
void ApplyWindow(results::Result& result) {
  const LongOptionsRecord& o = LongOptions();
  if (o.FromDay < 0 && o.ToDay < 0) return;
  std::erase_if(result.Messages, [&](const results::Message& m) {
    return (o.FromDay >= 0 && m.ExchDay < o.FromDay) || (o.ToDay >= 0 && m.ExchDay > o.ToDay);
  });
  results::Coverage& c = result.Counts;
  c.Evaluated = static_cast<uint32_t>(result.Messages.size());
  c.Walked = c.Evaluated;
  for (uint32_t n : c.Skipped) c.Walked += n;
  results::RunInfo& info = result.Info;
  if (o.FromDay >= 0) info.FirstDay = o.FromDay;
  if (o.ToDay >= 0) info.LastDay = o.ToDay;
  if (info.FirstDay != results::kNone && info.LastDay != results::kNone)
    info.Days = static_cast<uint16_t>(std::clamp(info.LastDay - info.FirstDay + 1, 0, 32767));
}

// /W+ or /W-: the public messages written on other days are passed over as
// the run's filter passes them over, and the result says its filter.
void ApplyWeekFilter(results::Result& result) {
  const char filter = WeekSwitch();
  if (!filter) return;
  results::RunInfo& info = result.Info;
  info.WeekFilter = true;
  info.WeekdaysOnly = filter == '+';
  if (info.Kind != results::Analysis::Public) return;
  const size_t before = result.Messages.size();
  std::erase_if(result.Messages, [&](const results::Message& m) {
    const bool weekend = v7time::WeekdayAbbrev(m.WrittenDay).front() == 'S';
    return info.WeekdaysOnly == weekend;
  });
  results::Coverage& c = result.Counts;
  c.Skipped[static_cast<int>(results::Skip::WeekFilter)] +=
      static_cast<uint32_t>(before - result.Messages.size());
  c.Evaluated = static_cast<uint32_t>(result.Messages.size());
}

// One input read whole into a result; a file that cannot be read or
// merged ends the run here.
results::Stored ReadInput(const std::string& file) {
  results::Stored stored;
  std::string error;
  if (!results::ReadStored(ReadWholeFile(file), stored, error)) Fail(file, error, kMergeInputFault);
  return stored;
}

// The inputs in the order the merge takes them (by their windows), from
// the heads of the documents; an input of another analysis than the first
// one named is refused.
std::vector<std::pair<results::RunInfo, std::string>> InputOrder(
    const std::vector<std::string>& files) {
  std::vector<std::pair<results::RunInfo, std::string>> heads;
  for (const std::string& file : files) {
    results::Stored head;
    if (!results::ReadStoredHead(ReadWholeFile(file), head)) {
      head = ReadInput(file);  // says why, or reads the head that came behind the rows
      head.Value.Messages = {};
    }
    const results::Analysis kind = head.Value.Info.Kind;
    if (AsksForPms() && kind != results::Analysis::Pms)
      Fail(file,
           std::string(AnalysisText(kind)) + ", /P: " + AnalysisText(results::Analysis::Pms) +
               " - jede Analyse f\x81r sich zusammenf\x81hren",
           kMergeInputFault);
    if (!heads.empty() && kind != heads.front().first.Kind)
      Fail(file,
           std::string(AnalysisText(kind)) + ", " + Printable(files.front()) + ": " +
               AnalysisText(heads.front().first.Kind) +
               " - jede Analyse f\x81r sich zusammenf\x81hren",
           kMergeInputFault);
    heads.emplace_back(head.Value.Info, file);
  }
  return heads;
}

// Reads and merges the inputs one at a time: each is released once its
// messages are in the merge.
// Stores and documents alike: a store is read whole (its messages of the
// window), a document when its turn comes.
results::Result MergeInputs() {
  const std::vector<std::string>& files = MergeFileNames();
  if (files.empty()) Fail("", "keine Datei angegeben", kMergeInputFault);
  std::vector<std::string> documents, storeFiles;
  for (const std::string& file : files)
    (IsStoreFile(file) ? storeFiles : documents).push_back(file);
  auto order = InputOrder(documents);
  const results::Analysis kind =
      AsksForPms() || (!order.empty() && order.front().first.Kind == results::Analysis::Pms)
          ? results::Analysis::Pms
          : results::Analysis::Public;
  std::vector<results::Result> stores;
  LoadStores(storeFiles, kind, stores);
  std::vector<std::pair<results::RunInfo, size_t>> inputs;  // index: documents, then stores
  for (size_t i = 0; i < order.size(); ++i) inputs.emplace_back(order[i].first, i);
  for (size_t i = 0; i < stores.size(); ++i) inputs.emplace_back(stores[i].Info, order.size() + i);
  std::stable_sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) {
    return results::EarlierWindow(a.first, b.first);
  });
  std::vector<std::string> withoutHomes;
  results::Merger merger;
  for (const auto& [info, index] : inputs) {
    const bool store = index >= order.size();
    const std::string& file = store ? storeFiles[index - order.size()] : order[index].second;
    results::Stored stored;
    if (store) {
      stored.Value = std::move(stores[index - order.size()]);
    } else {
      stored = ReadInput(file);
      if (!stored.KnowsHomes) withoutHomes.push_back(file);
    }
    if (!merger.Fits(stored.Value))
      Fail(file, "mehr Eintr\x84ge, als ein Merge z\x84hlt (4294967295)", kMergeInputFault);
    merger.Add(std::move(stored.Value));
  }
  results::Result merged = merger.Finish();
  if (!LongOptions().Quiet && merged.Info.Kind == results::Analysis::Public)
    for (const std::string& file : LongOptions().MergeFiles)
      if (std::find(withoutHomes.begin(), withoutHomes.end(), file) != withoutHomes.end())
        Say(file,
            "Schema-Version 1 nennt die empfangende Box nicht: ihre Msgs fehlen in der "
            "Netz-Matrix");
  return merged;
}

void ApplyRunOptions(const results::RunInfo& info) {
  RunOptions.PersonalMode = info.Kind == results::Analysis::Pms;
  RunOptions.Days = info.Days;
  RunOptions.BlockHours = info.BlockHours;
  RunOptions.BlockMinutes = static_cast<uint16_t>(info.BlockHours * 60);
  RunOptions.WeekFilter = info.WeekFilter;
  RunOptions.WeekdaysOnly = info.WeekdaysOnly;
  RunOptions.Listing = false;
}

// One store alone: its database computes the figures, and no message is
// held (the JSON document and CSV stream them; a store to write and a
// weekday filter take them in memory).
bool FiguresFromStore(const std::vector<std::string>& files) {
  return files.size() == 1 && LongOptions().StoreFile.empty() && !WeekSwitch() &&
         IsStoreFile(files.front());
}

results::Result StoreFigures(const std::string& file) {
  const LongOptionsRecord& o = LongOptions();
  const history::Window window{o.FromDay >= 0 ? o.FromDay : results::kNone,
                               o.ToDay >= 0 ? o.ToDay : results::kNone};
  results::Result result;
  std::string error;
  if (!history::LoadFigures(CheckedStorePath(file, false, true),
                            AsksForPms() ? results::Analysis::Pms : results::Analysis::Public,
                            window, WantedTrend(), result, error))
    FailStore(file, error);
  return result;
}

// The stores whose counters the metrics file shows: the one the merge is
// recorded in, else the stores among its inputs.
std::vector<std::string> MetricsStores() {
  if (!LongOptions().StoreFile.empty()) return {LongOptions().StoreFile};
  std::vector<std::string> stores;
  for (const std::string& file : MergeFileNames())
    if (IsStoreFile(file)) stores.push_back(file);
  return stores;
}

}  // namespace

results::TrendUnit WantedTrend() {
  switch (LongOptions().Trend) {
    case TrendOption::Week: return results::TrendUnit::Week;
    case TrendOption::Month: return results::TrendUnit::Month;
    default: return results::TrendUnit::None;
  }
}

void RunMerge() {
  // A failure to allocate ends the merge through the fatal error report
  // (error 203), as on a run.
  diag::StartRangeCheckCapture();
  framework::OpenConsoleTexts();
  diag::InstallFatalErrorReport();
  RefuseBoxOptions();
  if (!LongOptions().SiteDir.empty()) RunSiteMerge();
  results::Result result;
  if (FiguresFromStore(MergeFileNames())) {
    result = StoreFigures(MergeFileNames().front());
  } else {
    result = MergeInputs();
    ApplyWindow(result);
    ApplyWeekFilter(result);
    result.Trend = WantedTrend();
  }
  results::Adopt(std::move(result));
  const results::Result& merged = results::Current();
  ApplyRunOptions(merged.Info);
  RenderRun(merged, results::SumsOf(merged));
  if (!LongOptions().StoreFile.empty()) RecordInStore(LongOptions().StoreFile, merged, false);
  WriteMetricsOutput(merged, true, MetricsStores());
  diag::EndRun(0);
}

}  // namespace korval
