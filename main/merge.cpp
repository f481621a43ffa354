// The merge of stored results: every input is read and checked before
// anything is written, so a bad input leaves the standard output empty.
#include "main/merge.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "diag/report.h"
#include "diag/runtime.h"
#include "framework/module.h"
#include "main/analysis.h"
#include "main/options.h"
#include "main/pms.h"
#include "main/public.h"
#include "platform/files.h"
#include "report/render.h"
#include "results/merge.h"
#include "results/store.h"
#include "util/conout.h"

namespace korval {

namespace {

const char* AnalysisText(results::Analysis kind) {
  return kind == results::Analysis::Pms ? "PMs (/P)" : "allgemeine Msgs";
}

// The file name as given, control bytes shown as "?".
std::string Printable(std::string name) {
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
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
  Say(file, what);
  conout::Flush();
  diag::EndRun(status);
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

std::string ReadWholeFile(const std::string& name) {
  platform::RecordFile file;
  int error = file.Open(name, 1, false);
  std::string bytes;
  if (error == 0) {
    bytes.resize(static_cast<size_t>(file.SizeInBytes()));
    if (!bytes.empty()) error = file.Read(bytes.data(), bytes.size());
    file.Close();
  }
  if (error != 0) Fail(name, DosErrorText(error), error);
  return bytes;
}

// Long options that concern a box or its walk have no meaning here.
void RefuseBoxOptions() {
  const LongOptionsRecord& o = LongOptions();
  if (o.WrongIndex >= 0) WrongParameter();
  const char* option = o.FromDay >= 0 ? "--from"
                       : o.ToDay >= 0 ? "--to"
                       : o.Check      ? "--check"
                       : !o.ConfigFile.empty() ? "--config"
                       : !o.BoxDir.empty()     ? "--box"
                                               : nullptr;
  if (option)
    Fail("", std::string(option) + " gilt nicht f\x81r --merge (es liest keine Box)",
         kMergeInputFault);
  if (o.MergeFiles.empty()) Fail("", "keine Datei angegeben", kMergeInputFault);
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
std::vector<std::string> InputOrder() {
  const std::vector<std::string>& files = LongOptions().MergeFiles;
  std::vector<std::pair<results::RunInfo, std::string>> heads;
  for (const std::string& file : files) {
    results::Stored head;
    if (!results::ReadStoredHead(ReadWholeFile(file), head)) {
      head = ReadInput(file);  // says why, or reads the head that came behind the rows
      head.Value.Messages = {};
    }
    const results::Analysis kind = head.Value.Info.Kind;
    if (!heads.empty() && kind != heads.front().first.Kind)
      Fail(file,
           std::string(AnalysisText(kind)) + ", " + Printable(files.front()) + ": " +
               AnalysisText(heads.front().first.Kind) +
               " - jede Analyse f\x81r sich zusammenf\x81hren",
           kMergeInputFault);
    heads.emplace_back(head.Value.Info, file);
  }
  std::stable_sort(heads.begin(), heads.end(), [](const auto& a, const auto& b) {
    return results::EarlierWindow(a.first, b.first);
  });
  std::vector<std::string> order;
  for (auto& head : heads) order.push_back(std::move(head.second));
  return order;
}

// Reads and merges the inputs one at a time: each is released once its
// messages are in the merge.
results::Result MergeInputs() {
  const std::vector<std::string> order = InputOrder();
  std::vector<std::string> withoutHomes;
  results::Merger merger;
  for (const std::string& file : order) {
    results::Stored stored = ReadInput(file);
    if (!stored.KnowsHomes) withoutHomes.push_back(file);
    if (!merger.Fits(stored.Value))
      Fail(file, "mehr Eintr\x84ge, als ein Merge z\x84hlt (4294967295)", kMergeInputFault);
    merger.Add(std::move(stored.Value));
  }
  results::Result merged = merger.Finish();
  if (!LongOptions().Quiet && merged.Info.Kind == results::Analysis::Public)
    for (const std::string& file : LongOptions().MergeFiles)
      if (std::find(withoutHomes.begin(), withoutHomes.end(), file) != withoutHomes.end())
        Say(file, "Schema-Version 1 nennt die empfangende Box nicht: ihre Msgs fehlen in der "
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

void AddPublic(const results::Message& m, int blockMinutes) {
  const int b = m.WrittenMinute / blockMinutes;
  if (m.Kind == results::kLocal) {
    PublicStats.LocalCount += 1;
    PublicStats.LocalSum += m.WE;
    PublicStats.LocalCountByWritten[b] += 1;
    PublicStats.LocalSumByWritten[b] += m.WE;
  } else {
    PublicStats.NetCount += 1;
    PublicStats.NetSum += m.WA;
    PublicStats.NetCountByWritten[b] += 1;
    PublicStats.NetSumByWritten[b] += m.WA;
  }
}

void AddPm(const results::Message& m, int blockMinutes) {
  const int bW = m.WrittenMinute / blockMinutes;
  const int bE = ValidMinute(m.ExchMinute) ? m.ExchMinute / blockMinutes : 0;
  PmStats.PmCount += 1;
  PmStats.PmSumWE += m.WE;
  PmStats.PmSumWA += m.WA;
  PmStats.PmSumEA += m.EA;
  PmStats.PmCountByWritten[bW] += 1;
  PmStats.PmSumWEByWritten[bW] += m.WE;
  PmStats.PmSumWAByWritten[bW] += m.WA;
  // An exchange time that the document could not name has no bucket.
  if (!ValidMinute(m.ExchMinute)) return;
  PmStats.PmCountByExchange[bE] += 1;
  PmStats.PmSumEAByExchange[bE] += m.EA;
}

}  // namespace

void RecomputeSums(const results::Result& result) {
  PublicStats = PublicStatsRecord{};
  PmStats = PmStatsRecord{};
  const int blockMinutes = (result.Info.BlockHours ? result.Info.BlockHours : 1) * 60;
  const bool pms = result.Info.Kind == results::Analysis::Pms;
  for (const results::Message& m : result.Messages) {
    if (!ValidMinute(m.WrittenMinute)) continue;  // stored writing times are times of day
    if (pms)
      AddPm(m, blockMinutes);
    else
      AddPublic(m, blockMinutes);
  }
}

void RunMerge() {
  // A failure to allocate ends the merge through the fatal error report
  // (error 203), as on a run.
  diag::StartRangeCheckCapture();
  framework::OpenConsoleTexts();
  diag::InstallFatalErrorReport();
  RefuseBoxOptions();
  results::Adopt(MergeInputs());
  const results::Result& merged = results::Current();
  ApplyRunOptions(merged.Info);
  RecomputeSums(merged);
  RenderResults();
  diag::EndRun(0);
}

}  // namespace korval
