// The site's directory checked and marked, its inputs read and merged once
// per analysis, and the build.
#include "driver/site.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/check.h"
#include "driver/files.h"
#include "driver/options.h"
#include "driver/storerun.h"
#include "history/store.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "report/site.h"
#include "results/document.h"
#include "results/merge.h"
#include "runtime/runtime.h"
#include "util/conout.h"

namespace korval {

namespace {

// "Site: NAME: what" on the console (the name as typed, the rest code
// page 437).
void Say(const std::string& name, const std::string& what) {
  // Buffered report text goes out first, so that the line appears after it. Name and message are
  // written by separate calls because their encodings differ; an empty name also drops its colon.
  conout::Flush();
  platform::Write(platform::Stream::Console, "Site: ");
  if (!name.empty()) {
    platform::WriteUtf8(platform::Stream::Console, Printable(name));
    platform::Write(platform::Stream::Console, ": ");
  }
  platform::Write(platform::Stream::Console, what + "\n");
  platform::Flush(platform::Stream::Console);
}

// Does not return, which the callers rely on: they use a value right after testing it, with no
// else branch. Under --check the fault is handed to the check before the run ends.
[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  if (LongOptions().Check) CheckPhase(FaultText("Site", name, what));
  Say(name, what);
  diag::EndRun(kSiteFault);
}

// The texts are code page 437, as Say expects for its second argument. A number without a text of
// its own is shown as such, for example "DOS-Fehler 7".
std::string DosErrorText(int error) {
  switch (error) {
    case 2: return "Datei nicht gefunden";
    case 3: return "Pfad nicht gefunden";
    case 5: return "Zugriff verweigert (oder keine normale Datei)";
    case 100: return "Lesefehler";
    case 101: return "Schreibfehler (Datentr\x84ger voll?)";
    default: return "DOS-Fehler " + std::to_string(error);
  }
}

// Both paths must be resolved and, except for the root, have no trailing slash. The test for '/'
// after the prefix keeps /box2 from counting as inside /box, while /box/a does. The root needs its
// own answer, since in /a the character after the prefix is already a letter.
bool Within(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// Paths are resolved so that Within can compare them as text; a directory that cannot be resolved
// is left out.
std::vector<std::string> BoxDirectories() {
  std::vector<std::string> dirs;
  for (const std::string& path : BoxDirectoryPaths())
    if (const auto real = platform::RealPath(path)) dirs.push_back(*real);
  return dirs;
}

// The host path of DIR, made where it is missing and marked as a site
// before anything else is written into it.
std::string CheckedSiteDir(const std::string& dir, bool boxDirectories) {
  auto host = platform::ExpandPath(dir);
  if (!host || host->empty()) Fail(dir, "ist kein Verzeichnisname");
  while (host->size() > 1 && host->back() == '/') host->pop_back();
  // Tested after the trailing slashes are gone, so that "///" is refused like "/".
  if (*host == "/") Fail(dir, "ist kein Verzeichnis f\x81r eine Site");
  // For /site the slash is at 0 and the part before it would be empty, so the root is named
  // outright.
  const size_t slash = host->find_last_of('/');
  const std::string parentText = platform::ResolvePath(slash == 0 ? "/" : host->substr(0, slash));
  const auto parent = platform::RealPath(parentText);
  if (!parent) Fail(dir, "Pfad nicht gefunden");
  // Nothing is written through a link: every level above DIR is what it says.
  if (*parent != parentText) Fail(dir, "f\x81hrt durch einen symbolischen Link (nicht benutzt)");
  // Either name would lead to the parent or above it, not to an entry of its own.
  const std::string name = host->substr(slash + 1);
  if (name == "." || name == "..") Fail(dir, "ist kein Verzeichnisname");
  // Built from the resolved parent: /srv and site give /srv/site, and the root adds nothing, so
  // that /site does not become //site.
  const std::string real = (*parent == "/" ? "" : *parent) + "/" + name;
  // A missing entry passes through the default case and is created further down. The two refusals
  // need no break because Fail does not return.
  switch (platform::EntryTypeOf(*host)) {
    case platform::EntryType::Link: Fail(dir, "ist ein symbolischer Link (nicht benutzt)");
    case platform::EntryType::Regular: Fail(dir, "ist kein Verzeichnis");
    default: break;
  }
  // Checked in both directions: the site may not lie in a box directory, nor may a box directory
  // lie in the site.
  if (boxDirectories)
    for (const std::string& box : BoxDirectories())
      if (Within(real, box) || Within(box, real))
        Fail(dir, "liegt in einem Verzeichnis der Box: die Site geh\x94rt nicht hinein");
  if (const int error = platform::MakeDirectory(real); error != 0) Fail(dir, DosErrorText(error));
  std::vector<std::string> names;
  // The listing decides what the directory is: empty means a new site, a marker means an earlier
  // one, and other content without a marker is refused before anything is written.
  if (!platform::DirectoryNames(real, names)) Fail(dir, "ist kein lesbares Verzeichnis");
  const std::string marker = real + "/" + site::kMarkerName;
  const bool marked = std::find(names.begin(), names.end(), site::kMarkerName) != names.end();
  if (!marked && !names.empty())
    Fail(dir, "ist nicht leer und keine Site von KORVAL (nichts geschrieben)");
  if (marked && platform::EntryTypeOf(marker) != platform::EntryType::Regular)
    Fail(dir, std::string(site::kMarkerName) + " ist keine normale Datei");
  // The mark, made before anything else, is also the lock: builds that meet
  // wait for each other.
  if (!platform::HoldExclusiveLock(marker))
    Fail(dir, std::string(site::kMarkerName) + " kann nicht angelegt werden");
  // Callers write to this resolved path and use the typed one only in messages.
  return real;
}

// The figures of a window from the store at host (none where the site has
// a window of its own: the store's figures would pass its ends).
site::WindowFigures StoreFigures(const std::string& host) {
  // An empty function means no store figures. Otherwise the host path is captured by value,
  // because the function is called after this one has returned.
  if (LongOptions().FromDay >= 0 || LongOptions().ToDay >= 0) return {};
  return [host](results::Analysis kind, int32_t from, int32_t to, results::TrendUnit trend,
                results::Result& result) {
    std::string error;
    return history::LoadFigures(host, kind, {from, to}, trend, result, error);
  };
}

// The success line is left out under --quiet and --check; Fail prints its line in either case.
void Said(const site::Outcome& outcome) {
  if (!LongOptions().Quiet && !LongOptions().Check)
    Say(LongOptions().SiteDir, std::to_string(outcome.Pages) + " Seiten, " +
                                   std::to_string(outcome.Written) + " Dateien geschrieben");
}

// On a failure, failed and error are filled by site::Build, and the message names the site as
// typed, then the file and the error.
void Build(const std::string& dir, const std::string& host, const results::Result& pub,
           const results::Result& pms, const site::WindowFigures& figures = {}) {
  site::Outcome outcome;
  std::string failed;
  int error = 0;
  if (!site::Build(host, pub, pms, outcome, failed, error, figures))
    Fail(dir, Printable(failed) + ": " + DosErrorText(error));
  Said(outcome);
}

std::string ReadWholeFile(const std::string& name) {
  std::string bytes;
  const int error = ReadWhole(name, bytes);
  if (error != 0) Fail(name, DosErrorText(error));
  return bytes;
}

// A negative day means that the option was not given; it becomes kNone, an open end of the window.
history::Window LoadWindow() {
  const LongOptionsRecord& o = LongOptions();
  return {o.FromDay >= 0 ? o.FromDay : results::kNone, o.ToDay >= 0 ? o.ToDay : results::kNone};
}

// Both ends belong to the window: with days 10 to 12, messages of days 9 and 13 go, while those of
// 10, 11 and 12 stay. Stored documents are read whole, so this is where --from and --to take
// effect for them.
void KeepWindow(results::Result& r) {
  const LongOptionsRecord& o = LongOptions();
  if (o.FromDay < 0 && o.ToDay < 0) return;
  std::erase_if(r.Messages, [&](const results::Message& m) {
    return (o.FromDay >= 0 && m.ExchDay < o.FromDay) || (o.ToDay >= 0 && m.ExchDay > o.ToDay);
  });
}

// The inputs of one analysis merged in the merge's order.
results::Result MergeOf(std::vector<results::Result> inputs) {
  // A stable sort: inputs with equal windows keep the order in which they were given, so the merge
  // result does not depend on the sort.
  std::stable_sort(inputs.begin(), inputs.end(),
                   [](const results::Result& a, const results::Result& b) {
                     return results::EarlierWindow(a.Info, b.Info);
                   });
  results::Merger merger;
  // One input holds each message once already: its run information goes
  // through the merge, its messages stay where they are.
  if (inputs.size() == 1) {
    // The messages are set aside, so that the merger only handles the rest. Add consumes its
    // input, hence the copy in alone, taken while the message list is empty and the copy is cheap.
    std::vector<results::Message> messages = std::move(inputs.front().Messages);
    inputs.front().Messages = {};
    const size_t homes = inputs.front().Homes.size();
    results::Result alone = inputs.front();
    merger.Add(std::move(inputs.front()));
    results::Result merged = merger.Finish();
    // Messages refer to homes by number. Only if the merge joined no homes are those numbers still
    // right and the messages can be put back as they were.
    if (merged.Homes.size() == homes) {
      merged.Messages = std::move(messages);
      // The merger saw no messages, so the count is set here by hand.
      merged.Counts.Evaluated = static_cast<uint32_t>(merged.Messages.size());
      KeepWindow(merged);
      return merged;
    }
    // Homes were joined: the input is put together again and takes the full merge below, which can
    // renumber its messages.
    alone.Messages = std::move(messages);
    inputs.front() = std::move(alone);
  }
  for (results::Result& input : inputs) {
    // Must be asked before Add, as the counts are 32 bits wide. With no inputs the loop is skipped
    // and Finish gives the result of an empty merge.
    if (!merger.Fits(input)) Fail("", "mehr Eintr\x84ge, als ein Merge z\x84hlt (4294967295)");
    merger.Add(std::move(input));
  }
  results::Result merged = merger.Finish();
  KeepWindow(merged);
  return merged;
}

// A store's messages read where they are, through one snapshot of it.
struct StoreSource {
  // The callbacks in Messages hold a reference to the object itself, so it must stay in place and
  // outlive the build; a copy's callbacks would still use the first object's Reader.
  std::string File;  // as typed
  history::Reader Reader;
  site::StoreMessages Messages;
};

// The site from the store alone (no documents, no --from or --to): its
// messages are never all held. False where the store is not fit for that
// (nothing is written then).
bool BuildFromStore(const std::string& file, const std::string& host,
                    const std::function<std::string()>& siteDir) {
  // Where the last build's site is, for its state (read before the checks:
  // it is only read, and checked against the store).
  std::string lastDir;
  if (const auto expanded = platform::ExpandPath(LongOptions().SiteDir)) lastDir = *expanded;
  const LongOptionsRecord& o = LongOptions();
  // Returning false sends the caller to the other way: load the store, merge in memory and apply
  // the window there.
  if (o.FromDay >= 0 || o.ToDay >= 0) return false;
  StoreSource source;
  source.File = file;
  std::string error;
  // A store that cannot be opened ends the run; there is no point in trying the other way.
  if (!source.Reader.Open(host, error)) Fail(file, "Speicher " + error);
  // A read's shell as a merge of the store gives it; false where the merge
  // would join the store's homes (it would renumber its messages').
  const auto merged = [](results::Result scanned, results::Result& shell) {
    // An analysis without messages is merged as no input at all, just as LoadStore leaves it out,
    // and then counts as fit whatever its homes.
    std::vector<results::Result> inputs;
    const size_t homes = scanned.Homes.size();
    const bool none = scanned.Counts.Evaluated == 0;
    if (!none) inputs.push_back(std::move(scanned));
    shell = MergeOf(std::move(inputs));
    return none || shell.Homes.size() == homes;
  };
  // Failures come in two kinds, here and in Sums and Shell: with an error text the store could not
  // be read and the run ends; without one the store is only unfit for this way, and false is
  // passed on. The days go to use as they are read, and shell receives the rest of the result
  // without them.
  source.Messages.ScanDays = [&source, merged](results::Analysis kind, int32_t from, int32_t to,
                                               const std::function<void(site::DayMessages&)>& use,
                                               results::Result& shell) {
    std::string error;
    results::Result scanned;
    if (!source.Reader.ScanDays(kind, {from, to}, scanned, use, error)) {
      if (error.empty()) return false;
      Fail(source.File, "Speicher " + error);
    }
    return merged(std::move(scanned), shell);
  };
  source.Messages.Sums = [&source](results::Analysis kind, std::vector<site::PartSum>& parts) {
    std::string error;
    std::vector<history::Reader::PartSum> sums;
    parts.clear();
    if (!source.Reader.Sums(kind, sums, error)) {
      if (error.empty()) return false;
      Fail(source.File, "Speicher " + error);
    }
    for (const history::Reader::PartSum& p : sums) {
      // A day outside 0 to 32767 makes the store unfit; the test comes before the cast to 32 bits,
      // which could otherwise change the value.
      if (p.Day < 0 || p.Day > 32767) return false;
      parts.push_back({static_cast<int32_t>(p.Day), p.Kind, p.Rows, p.Hash});
    }
    return true;
  };
  source.Messages.Shell = [&source, merged](results::Analysis kind, uint64_t messages,
                                            const std::vector<results::BoxId>& homes,
                                            results::Result& shell) {
    std::string error;
    results::Result scanned;
    if (!source.Reader.Shell(kind, messages, homes, scanned, error)) {
      if (error.empty()) return false;
      Fail(source.File, "Speicher " + error);
    }
    return merged(std::move(scanned), shell);
  };
  // This callback has no way to report an unfit store, so a failed load always ends the run.
  source.Messages.Window = [&source](results::Analysis kind, int32_t from, int32_t to) {
    std::string error;
    results::Result window;
    if (!source.Reader.Load(kind, {from, to}, window, error))
      Fail(source.File, "Speicher " + error);
    // The move is written out because a member of a local variable is not moved by itself on
    // return.
    return std::move(window.Messages);
  };
  site::Outcome outcome;
  std::string failed;
  int dosError = 0;
  bool unsuited = false;
  // The directory is passed as a function, so that the build asks for it when it needs it; in
  // RunSiteMerge the checks, the creation and the lock happen only at that call.
  if (site::BuildFromStore(siteDir, lastDir, source.Messages, outcome, failed, dosError,
                           unsuited)) {
    Said(outcome);
    return true;
  }
  // Unfit is not a fault: the caller goes on with the in-memory way. Any other failure ends the
  // run below.
  if (unsuited) return false;
  Fail(o.SiteDir, Printable(failed) + ": " + DosErrorText(dosError));
}

// Accepts /P, /p, -P and -p. RunSiteMerge takes these out of its file list, since a site holds
// both analyses anyway.
bool IsPmSwitch(const std::string& arg) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'P' || arg[1] == 'p');
}

void LoadStore(const std::string& file, const std::string& host,
               std::vector<results::Result> (&inputs)[2]) {
  // Inputs are sorted by analysis: index 0 is public, index 1 is Pms, from the comparison used as
  // a number. An analysis without messages in the window adds no input.
  for (results::Analysis kind : {results::Analysis::Public, results::Analysis::Pms}) {
    results::Result result;
    std::string error;
    if (!history::Load(host, kind, LoadWindow(), result, error)) Fail(file, "Speicher " + error);
    if (!result.Messages.empty())
      inputs[kind == results::Analysis::Pms].push_back(std::move(result));
  }
}

}  // namespace

void RunSiteMerge() {
  const LongOptionsRecord& o = LongOptions();
  // The other outputs are refused before any input is read or the directory touched.
  if (!o.HtmlFile.empty() || o.Json || o.Csv || o.Check || !o.StoreFile.empty() ||
      !o.MetricsFile.empty())
    Fail(o.SiteDir,
         "--site schreibt keine andere Ausgabe (--html, --json, --csv, --check, --store, "
         "--metrics)");
  std::vector<std::string> files;
  for (const std::string& arg : o.MergeFiles)
    if (!IsPmSwitch(arg)) files.push_back(arg);
  if (files.empty()) Fail("", "keine Datei angegeben");
  std::vector<results::Result> inputs[2];
  site::WindowFigures figures;
  // A single store is first tried without holding its messages. If that returns false, the loop
  // below loads the same store in full.
  if (files.size() == 1 && IsStoreFile(files.front())) {
    const std::string store = CheckedStorePath(files.front(), false);
    if (BuildFromStore(files.front(), store, [&] { return CheckedSiteDir(o.SiteDir, false); }))
      diag::EndRun(0);
  }
  for (const std::string& file : files) {
    if (IsStoreFile(file)) {
      const std::string store = CheckedStorePath(file, false);
      LoadStore(file, store, inputs);
      // One store alone: its database computes the figures of a year.
      if (files.size() == 1) figures = StoreFigures(store);
      continue;
    }
    results::Stored stored;
    std::string error;
    if (!results::ReadStored(ReadWholeFile(file), stored, error)) Fail(file, error);
    // The document itself says which analysis it holds; the flag picks the same index as in
    // LoadStore.
    const bool pms = stored.Value.Info.Kind == results::Analysis::Pms;
    inputs[pms].push_back(std::move(stored.Value));
  }
  // Comes after the loop, so that an unreadable document ends the run before this call creates or
  // marks a directory.
  const std::string host = CheckedSiteDir(o.SiteDir, false);
  const results::Result pub = MergeOf(std::move(inputs[0]));
  const results::Result pms = MergeOf(std::move(inputs[1]));
  Build(o.SiteDir, host, pub, pms, figures);
  diag::EndRun(0);
}

// Goes through Fail, so the line has the same form as the other site faults and the status is
// kSiteFault.
void RefuseSiteWithoutStore() {
  Fail(LongOptions().SiteDir, "--site braucht --store=FILE (oder --merge)");
}

// Store and site are both refused inside the box directories here, unlike in RunSiteMerge, which
// passes false. On success it returns to the caller instead of ending the run.
void UpdateSiteFromStore(const std::string& storeFile) {
  const std::string store = CheckedStorePath(storeFile, true);
  const std::string host = CheckedSiteDir(LongOptions().SiteDir, true);
  // The directory is already checked and locked, so the function just returns its path, and the
  // fallback below uses the same one.
  if (BuildFromStore(storeFile, store, [&] { return host; })) return;
  std::vector<results::Result> inputs[2];
  LoadStore(storeFile, store, inputs);
  const results::Result pub = MergeOf(std::move(inputs[0]));
  const results::Result pms = MergeOf(std::move(inputs[1]));
  Build(LongOptions().SiteDir, host, pub, pms, StoreFigures(store));
}

}  // namespace korval
