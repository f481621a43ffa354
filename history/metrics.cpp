// The run-time classes of a store's messages, counted by the database in
// one grouped pass over the messages table.
#include "history/metrics.h"

#include <map>
#include <utility>

#include "history/load.h"
#include "history/sql.h"

namespace history {

namespace {

using results::Measure;

// The run-time columns; each gives its count, its sum and one count of
// values at or below every class limit.
constexpr const char* kTimes[] = {"we", "wa", "ea"};
constexpr int kTimeColumns = 2 + static_cast<int>(results::kClassLimits.size());

// A row that a load would refuse: a box of the wrong type or length, a run
// time out of range or one that does not fit the kind.
const char* const kBadRow =
    "typeof(box) NOT IN ('text', 'blob') OR length(CAST(box AS BLOB)) > 255 OR "
    "typeof(we) NOT IN ('integer', 'null') OR typeof(wa) NOT IN ('integer', 'null') OR "
    "typeof(ea) NOT IN ('integer', 'null') OR "
    "coalesce(we NOT BETWEEN 0 AND 2147483647, 0) OR "
    "coalesce(wa NOT BETWEEN 0 AND 2147483647, 0) OR "
    "coalesce(ea NOT BETWEEN 0 AND 2147483647, 0) OR "
    "(kind = 'N' AND (wa IS NULL OR we IS NOT NULL OR ea IS NOT NULL)) OR "
    "(kind = 'L' AND (we IS NULL OR wa IS NOT NULL OR ea IS NOT NULL)) OR "
    "(kind = 'P' AND (we IS NULL OR wa IS NULL OR ea IS NULL))";

// Per kind and, for network messages, per sender box; the rows are those a
// load of either analysis without a window reads (history/load.cpp).
std::string Query() {
  std::string sql = "SELECT kind, CASE WHEN kind = 'N' THEN CAST(box AS BLOB) END AS peer";
  for (const char* column : kTimes) {
    const std::string c = column;
    sql += ", count(" + c + "), coalesce(sum(" + c + "), 0)";
    for (int32_t limit : results::kClassLimits)
      sql += ", coalesce(sum(" + c + " <= " + std::to_string(limit) + "), 0)";
  }
  return sql + ", sum(coalesce(" + kBadRow + ", 1)) FROM messages WHERE kind IN ('N', 'L', 'P') " +
         "AND exchanged >= 0 AND exchanged < " + std::to_string(WindowEnd(Window{})) +
         " GROUP BY kind, peer";
}

// The counts of the run-time column at index (we, wa, ea) of a row.
results::ClassCounts CountsOf(Statement& s, int index) {
  const int first = 2 + index * kTimeColumns;
  results::ClassCounts counts;
  counts.Count = static_cast<uint64_t>(s.Int(first));
  counts.Sum = s.Int(first + 1);
  uint64_t below = 0;
  for (size_t c = 0; c < results::kClassLimits.size(); ++c) {
    const uint64_t upTo = static_cast<uint64_t>(s.Int(first + 2 + static_cast<int>(c)));
    counts.Classes[c] = upTo - below;
    below = upTo;
  }
  counts.Classes[results::kClasses - 1] = counts.Count - below;
  return counts;
}

results::ClassCounts& At(results::Recorded& recorded, Measure measure) {
  return recorded.Measures[static_cast<size_t>(measure)];
}

}  // namespace

bool RecordedClasses(const std::string& hostPath, results::Recorded& recorded,
                     std::string& error) {
  recorded = results::Recorded{};
  Db db;
  if (!OpenForReading(db, hostPath, error)) return false;
  Loader loader(db, error);
  Statement s(db, Query().c_str());
  std::map<std::string, results::ClassCounts> boxes;
  while (s.Step()) {
    if (s.Int(2 + 3 * kTimeColumns) != 0) return loader.Damaged("messages");
    const std::string kind = s.IsNull(0) ? "" : s.Text(0);
    const results::ClassCounts we = CountsOf(s, 0), wa = CountsOf(s, 1), ea = CountsOf(s, 2);
    if (kind == "N") {
      At(recorded, Measure::NetWA) += wa;
      boxes[s.IsNull(1) ? std::string() : s.Blob(1)] += wa;
    } else if (kind == "L") {
      At(recorded, Measure::LocalWE) += we;
    } else {
      At(recorded, Measure::PmWE) += we;
      At(recorded, Measure::PmWA) += wa;
      At(recorded, Measure::PmEA) += ea;
    }
  }
  if (!loader.Ended(s)) return false;
  for (auto& [box, counts] : boxes) recorded.NetBoxes.emplace_back(box, counts);
  return true;
}

}  // namespace history
