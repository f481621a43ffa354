// The run-time classes of a store's messages: every row of both analyses
// read and checked as a load reads it (types, ranges, checksums), counted
// without keeping the messages.
#include "history/metrics.h"

#include <map>
#include <utility>

#include "history/load.h"
#include "history/sql.h"

namespace history {

namespace {

using results::Measure;

results::ClassCounts& At(results::Recorded& recorded, Measure measure) {
  return recorded.Measures[static_cast<size_t>(measure)];
}

// One run time into its class: a class includes its upper bound.
void Count(results::ClassCounts& counts, int32_t minutes) {
  if (minutes == results::kNone) return;
  ++counts.Count;
  counts.Sum += minutes;
  size_t c = 0;
  while (c < results::kClassLimits.size() && minutes > results::kClassLimits[c]) ++c;
  ++counts.Classes[c];
}

// Every row of the analysis in the store, whatever its window.
bool CountAnalysis(Db& db, int version, results::Analysis kind, results::Recorded& recorded,
                   std::map<std::string, results::ClassCounts>& boxes, std::string& error) {
  Loader loader(db, error, version);
  if (!loader.Boxes()) return false;
  const Window all{};
  Statement s(db, WindowRowsQuery(version, RowOrder::Days).c_str());
  BindWindowRows(s, version, kind, all);
  results::Result shape;
  results::Message m;
  while (s.Step()) {
    if (!loader.Row(s, kind, shape, m)) return false;
    if (m.Kind == results::kNetwork) {
      Count(At(recorded, Measure::NetWA), m.WA);
      Count(boxes[m.Box.str()], m.WA);
    } else if (m.Kind == results::kLocal) {
      Count(At(recorded, Measure::LocalWE), m.WE);
    } else {
      Count(At(recorded, Measure::PmWE), m.WE);
      Count(At(recorded, Measure::PmWA), m.WA);
      Count(At(recorded, Measure::PmEA), m.EA);
    }
  }
  return loader.Ended(s) && loader.RowsAgree(kind, all);
}

}  // namespace

bool RecordedClasses(const std::string& hostPath, results::Recorded& recorded, std::string& error) {
  recorded = results::Recorded{};
  Db db;
  int version = 0;
  if (!OpenForReading(db, hostPath, version, error)) return false;
  std::map<std::string, results::ClassCounts> boxes;
  if (!CountAnalysis(db, version, results::Analysis::Public, recorded, boxes, error) ||
      !CountAnalysis(db, version, results::Analysis::Pms, recorded, boxes, error))
    return false;
  db.Exec("COMMIT");
  for (auto& [box, counts] : boxes) recorded.NetBoxes.emplace_back(box, counts);
  return true;
}

}  // namespace history
