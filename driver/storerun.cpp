// Recording a result in the history store (--store=FILE).
#include "driver/storerun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "driver/options.h"
#include "framework/paths.h"
#include "history/metrics.h"
#include "history/store.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "driver/check.h"
#include "report/metrics.h"
#include "util/conout.h"

namespace korval {

namespace {

std::string Printable(std::string name) {
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

[[noreturn]] void Refuse(const std::string& file, const std::string& what) {
  if (LongOptions().Check) CheckPhase(FaultText("Store", file, what));
  SayStoreFault(file, what);
  conout::Flush();
  diag::EndRun(kStoreFault);
}

std::string Parent(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// Whether path lies in dir or below it (both real paths).
bool Within(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// The real paths of the box's directories that exist.
std::vector<std::string> BoxDirectories() {
  std::vector<std::string> dirs;
  for (const std::string* path :
       {&framework::VolpPath, &framework::MittAllgPath, &framework::MittPersPath,
        &framework::NMittAllgPath, &framework::NMittPersPath, &framework::UserPath,
        &framework::LogPath, &framework::VolpNetPath}) {
    if (path->empty()) continue;
    const auto host = platform::ExpandPath(*path);
    if (!host) continue;
    if (const auto real = platform::RealPath(platform::ResolvePath(*host))) dirs.push_back(*real);
  }
  return dirs;
}

// SQLite opens the store's journal and shared memory beside it, following
// links: where either is there, it is a regular file.
void RefuseOddCompanions(const std::string& file, const std::string& host) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string what = std::string("das Begleitfile ") + suffix;
    switch (platform::EntryTypeOf(host + suffix)) {
      case platform::EntryType::Link: Refuse(file, what + " ist ein symbolischer Link (nicht benutzt)");
      case platform::EntryType::Other: Refuse(file, what + " ist keine normale Datei");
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

void SayStoreFault(const std::string& file, const std::string& what) {
  conout::Flush();  // the report before the line
  platform::Write(platform::Stream::Console, "Store: ");
  platform::WriteUtf8(platform::Stream::Console, Printable(file));
  platform::Write(platform::Stream::Console, ": " + what + "\n");
  platform::Flush(platform::Stream::Console);
}

std::string CheckedStorePath(const std::string& file, bool boxDirectories) {
  const auto host = platform::ExpandPath(file);
  if (!host || host->empty() || host->back() == '/') Refuse(file, "ist kein Dateiname");
  const auto parent = platform::RealPath(Parent(*host));
  if (!parent) Refuse(file, "Pfad nicht gefunden");
  const std::string name = host->substr(host->find_last_of('/') + 1);
  const std::string real = (*parent == "/" ? "" : *parent) + "/" + name;
  switch (platform::EntryTypeOf(*host)) {
    case platform::EntryType::Link: Refuse(file, "ist ein symbolischer Link (nicht benutzt)");
    case platform::EntryType::Other: Refuse(file, "ist keine normale Datei");
    default: break;
  }
  RefuseOddCompanions(file, *host);
  if (boxDirectories)
    for (const std::string& dir : BoxDirectories())
      if (Within(real, dir))
        Refuse(file, "liegt in einem Verzeichnis der Box: der Speicher geh\x94rt nicht hinein");
  return *host;
}

void RecordInStore(const std::string& file, const results::Result& result, bool boxDirectories) {
  const std::string host = CheckedStorePath(file, boxDirectories);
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
