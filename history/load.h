// Reading a store, shared by the load of its messages and the figures its
// database computes: the checked open, the boxes and runs of a window and
// the check of every message row. Internal to history/.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "history/sql.h"
#include "history/store.h"
#include "history/sums.h"
#include "results/model.h"
#include "util/datetime.h"

namespace history {

using v7time::kMinutesPerDay;
// The reader checks types and checksums; a benchmark build measures their
// cost without them.
#ifdef KORVAL_STORE_UNCHECKED
constexpr bool kChecked = false;
#else
constexpr bool kChecked = true;
#endif
constexpr int32_t kLastDay = 32767;
constexpr size_t kMaxText = 255;

// What failed, with SQLite's reason; damage is named as such.
std::string Fault(const std::string& what, Db& db);
// Opens a KORVAL store for reading, of the version it has (a reader
// changes nothing: a store of version 1 is read as it is), inside a read
// transaction that the caller's reads share.
bool OpenForReading(Db& db, const std::string& hostPath, int& version, std::string& error);

// The exchange minutes [from, to) of a window, and its days.
int64_t WindowStart(Window window);
int64_t WindowEnd(Window window);
int64_t WindowFirstDay(Window window);
int64_t WindowLastDay(Window window);
// How the rows of a window are read.
enum class RowOrder {
  Recorded,  // in the order they were recorded (the model's order)
  Days,      // by exchange day (version 2; version 1 in row order)
};
// The query of the analysis's message rows (kColumns) exchanged in a
// window of a store of the given version; and its parameters bound.
std::string WindowRowsQuery(int version, RowOrder order);
void BindWindowRows(Statement& s, int version, results::Analysis kind, Window window);
// The columns of a runs row as a reader checks it.
extern const char* const kRunColumns;

class Loader {
 public:
  Loader(Db& db, std::string& error, int version = kSchemaVersion)
      : db_(db), error_(error), version_(version) {}

  int Version() const { return version_; }

  // The boxes table.
  bool Boxes();
  // The runs of the analysis whose windows meet the load's: run
  // information, coverage, merged inputs and duplicates into result;
  // evaluated receives the sum of their evaluated messages. The boxes of
  // the runs become homes of result (as a merge of their documents has
  // them), whether or not the window holds messages of theirs.
  bool Runs(results::Analysis kind, Window window, results::Result& result, uint64_t& evaluated);
  // The message columns every row query selects, in this order; the hash
  // of a row is that of these columns (kSeq is the recording order).
  static const char* const kColumns;
  static constexpr int kColumnCount = 14;
  static constexpr int kSeq = 12;
  // One row of kColumns, checked as a merge input; its home is added to
  // result.Homes where it is new. Of version 2 its hash is added up.
  bool Row(Statement& s, results::Analysis kind, results::Result& result, results::Message& m);
  // After the rows of a window: what they add up to is what the store's
  // sums say of the window's days (version 2).
  bool RowsAgree(results::Analysis kind, Window window);
  // A home that rows name, entered in result.Homes where it is new.
  void AddRowHome(const results::BoxId& box, results::Result& result) { AddHome(box, result); }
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

  // Types and checksums of the boxes and runs tables (version 2).
  bool RunsAgree();

  Db& db_;
  std::string& error_;
  int version_;
  Tallies read_;
  // The part and the home of the row before: rows come by day and home.
  Part lastPart_{-1, 0};
  Tally* lastTally_ = nullptr;
  int64_t lastHome_ = INT64_MIN;
  uint16_t lastHomeIndex_ = 0;
  std::map<int64_t, results::BoxId> boxes_;
  std::map<int64_t, uint16_t> homeOf_;
  // The boxes of the counted runs by their window (first day, now).
  std::vector<std::pair<std::tuple<int32_t, int32_t, int32_t>, results::BoxId>> runBoxes_;
};

}  // namespace history
