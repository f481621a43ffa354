// Recording a result in the history store (--store=FILE).
#include "driver/storerun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "driver/check.h"
#include "driver/files.h"
#include "driver/merge.h"
#include "driver/options.h"
#include "history/metrics.h"
#include "history/store.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "report/metrics.h"
#include "runtime/runtime.h"
#include "util/conout.h"

namespace korval {

namespace {

// Who refuses: the store of --store, or a store that a merge reads (its
// line as the merge's others: "Merge: FILE: Speicher ...").
struct Refuser {
  bool MergeInput = false;

  [[noreturn]] void operator()(const std::string& file, const std::string& fault) const {
    const char* who = MergeInput ? "Merge" : "Store";
    const std::string what = MergeInput ? "Speicher " + fault : fault;
    if (LongOptions().Check) CheckPhase(FaultText(who, file, what));
    SayFault(who, file, what);
    conout::Flush();
    diag::EndRun(MergeInput ? kMergeInputFault : kStoreFault);
  }
};

[[noreturn]] void Refuse(const std::string& file, const std::string& what) {
  Refuser{}(file, what);
}

std::string Parent(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// The directories of the box that exist, each by its device and inode,
// whatever path (a link, a bind mount) leads to it.
std::vector<platform::FileIdentity> BoxDirectories() {
  std::vector<platform::FileIdentity> dirs;
  for (const std::string& path : BoxDirectoryPaths())
    if (const auto id = platform::IdentityOf(path)) dirs.push_back(*id);
  return dirs;
}

// Whether a directory is one of the box's or lies below one.
bool InTheBox(const std::string& dir) {
  const std::vector<platform::FileIdentity> box = BoxDirectories();
  for (const platform::FileIdentity& id : platform::DirectoryChain(dir))
    if (std::find(box.begin(), box.end(), id) != box.end()) return true;
  return false;
}

std::string WriteFault(platform::WriteAccess access, const char* denied) {
  switch (access) {
    case platform::WriteAccess::Denied: return std::string("Zugriff verweigert (") + denied + ")";
    case platform::WriteAccess::ReadOnlyFileSystem:
      return "liegt auf einem schreibgesch\x81tzten Dateisystem";
    default: return "";
  }
}

// A writer needs to write the file and, for its journal beside it, the
// directory.
void RefuseUnwritable(const std::string& file, const std::string& host) {
  if (platform::EntryTypeOf(host) == platform::EntryType::Regular) {
    const std::string fault =
        WriteFault(platform::WriteAccessOf(host), "kein Schreibrecht auf die Datei");
    if (!fault.empty()) Refuse(file, fault);
  }
  const std::string fault =
      WriteFault(platform::WriteAccessOf(Parent(host)),
                 "kein Schreibrecht im Verzeichnis, in dem das Journal FILE-journal entsteht");
  if (!fault.empty()) Refuse(file, fault);
}

// SQLite opens the store's journal and shared memory beside it, following
// links: where either is there, it is a regular file.
void RefuseOddCompanions(const Refuser& refuse, const std::string& file, const std::string& host) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string what = std::string("das Begleitfile ") + suffix;
    switch (platform::EntryTypeOf(host + suffix)) {
      case platform::EntryType::Link:
        refuse(file, what + " ist ein symbolischer Link (nicht benutzt)");
      case platform::EntryType::Other: refuse(file, what + " ist keine normale Datei");
      default: break;
    }
  }
}

}  // namespace

std::string FaultText(const char* who, const std::string& file, const std::string& what) {
  std::string text = std::string(who) + ": ";
  if (!file.empty()) text += Printable(file) + ": ";
  return text + platform::Cp437ToUtf8(what);
}

void SayFault(const char* who, const std::string& file, const std::string& what) {
  conout::Flush();  // the report before the line
  platform::Write(platform::Stream::Console, std::string(who) + ": ");
  platform::WriteUtf8(platform::Stream::Console, Printable(file));
  platform::Write(platform::Stream::Console, ": " + what + "\n");
  platform::Flush(platform::Stream::Console);
}

std::string CheckedStorePath(const std::string& file, bool boxDirectories, bool mergeInput) {
  const Refuser refuse{mergeInput};
  const auto host = platform::ExpandPath(file);
  if (!host || host->empty() || host->back() == '/') refuse(file, "ist kein Dateiname");
  const auto parent = platform::RealPath(Parent(*host));
  if (!parent) refuse(file, "Pfad nicht gefunden");
  switch (platform::EntryTypeOf(*host)) {
    case platform::EntryType::Link: refuse(file, "ist ein symbolischer Link (nicht benutzt)");
    case platform::EntryType::Other: refuse(file, "ist keine normale Datei");
    default: break;
  }
  RefuseOddCompanions(refuse, file, *host);
  if (boxDirectories && InTheBox(*parent))
    refuse(file, "liegt in einem Verzeichnis der Box: der Speicher geh\x94rt nicht hinein");
  return *host;
}

void RecordInStore(const std::string& file, const results::Result& result, bool boxDirectories) {
  // Every other output is out before the store is opened: a run that ends
  // in the store keeps its report.
  if (!LongOptions().Check) conout::Flush();
  const std::string host = CheckedStorePath(file, boxDirectories);
  RefuseUnwritable(file, host);
  uint32_t added = 0;
  std::string error;
  if (!history::Append(host, result, added, error)) Refuse(file, error);
}

}  // namespace korval

namespace korval {

results::Recorded RecordedInStores(const std::vector<std::string>& files) {
  results::Recorded all;
  std::vector<std::string> read;  // a store named twice counts once
  for (const std::string& file : files) {
    const std::string host = CheckedStorePath(file, false);
    const auto real = platform::RealPath(host);
    const std::string key = real ? *real : host;
    if (std::find(read.begin(), read.end(), key) != read.end()) continue;
    read.push_back(key);
    results::Recorded recorded;
    std::string error;
    if (!history::RecordedClasses(host, recorded, error)) Refuse(file, error);
    all += recorded;
  }
  return all;
}

void WriteMetricsOutput(const results::Result& result, bool merge,
                        const std::vector<std::string>& stores) {
  const std::string& file = LongOptions().MetricsFile;
  if (file.empty()) return;
  if (stores.empty()) return metrics::WriteFile(file, result, merge, nullptr);
  const results::Recorded recorded = RecordedInStores(stores);
  metrics::WriteFile(file, result, merge, &recorded);
}

}  // namespace korval
