// Reading a store, shared by the load of its messages and the figures its
// database computes: the checked open, the boxes and runs of a window and
// the check of every message row. Internal to history/.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "history/sql.h"
#include "history/store.h"
#include "results/model.h"
#include "util/datetime.h"

namespace history {

using v7time::kMinutesPerDay;
constexpr int32_t kLastDay = 32767;
constexpr size_t kMaxText = 255;

// What failed, with SQLite's reason; damage is named as such.
std::string Fault(const std::string& what, Db& db);
// Opens a KORVAL store for reading (an older schema is migrated first).
bool OpenForReading(Db& db, const std::string& hostPath, std::string& error);

// The exchange minutes [from, to) of a window.
int64_t WindowStart(Window window);
int64_t WindowEnd(Window window);
// The query of the analysis's message rows (kColumns) exchanged in a
// window, the table scanned in row order; and its parameters bound.
std::string WindowRowsQuery(bool ordered);
void BindWindowRows(Statement& s, results::Analysis kind, Window window);

class Loader {
 public:
  Loader(Db& db, std::string& error) : db_(db), error_(error) {}

  // The boxes table.
  bool Boxes();
  // The runs of the analysis whose windows meet the load's: run
  // information, coverage, merged inputs and duplicates into result;
  // evaluated receives the sum of their evaluated messages. The boxes of
  // the runs become homes of result (as a merge of their documents has
  // them), whether or not the window holds messages of theirs.
  bool Runs(results::Analysis kind, Window window, results::Result& result, uint64_t& evaluated);
  // The message columns every row query selects, in this order.
  static const char* const kColumns;
  // One row of kColumns, checked as a merge input; its home is added to
  // result.Homes where it is new.
  bool Row(Statement& s, results::Analysis kind, results::Result& result, results::Message& m);
  // The index in result.Homes of a stored box id; -1 where no row had it.
  int HomeIndexOf(int64_t id) const;
  // The end of a step loop: true when the rows ran out, else the fault.
  bool Ended(Statement& s);
  // Window, days and coverage once the evaluated messages are counted.
  static void Finish(results::Result& result, Window window, uint64_t evaluated);
  // Says the store is damaged in what; false.
  bool Damaged(const std::string& what);

 private:
  bool Text(Statement& s, int column, std::string& out, const char* what);
  bool Text(Statement& s, int column, results::Name& out, const char* what);
  uint16_t AddHome(const results::BoxId& box, results::Result& result);

  Db& db_;
  std::string& error_;
  std::map<int64_t, results::BoxId> boxes_;
  std::map<int64_t, uint16_t> homeOf_;
  // The boxes of the counted runs by their window (first day, now).
  std::vector<std::pair<std::tuple<int32_t, int32_t, int32_t>, results::BoxId>> runBoxes_;
};

}  // namespace history
