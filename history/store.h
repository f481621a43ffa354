// The history store: an SQLite database that keeps the evaluated messages
// of many runs, each message once (keyed as results/identity.h says), so
// that figures outlive the box's own messages. docs/store.md describes the
// schema field by field.
//
// Every write is one transaction with a rollback journal and one busy
// timeout: a writer killed at any moment leaves all of its run or none of
// it, and writers that meet wait for each other. A reader needs read
// permission alone and creates no file. A file that is no KORVAL store (another
// database, a damaged one, a newer schema) is never changed. A store of
// version 1 is migrated to the current version by its first write, inside
// that write's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/model.h"

namespace history {

constexpr int kSchemaVersion = 2;

// True where an error of the functions below is a permission the system
// refused ("Zugriff verweigert ...").
bool IsAccessDenied(const std::string& error);

// True when bytes begin with the header of an SQLite database file.
bool IsStoreHeader(std::string_view bytes);

// Records a result (a run or a merge) in the store at hostPath, creating
// it where there is none. added receives the messages that were new to it.
// On failure error says what is wrong (code page 437, for the console) and
// the store is as it was.
bool Append(const std::string& hostPath, const results::Result& result, uint32_t& added,
            std::string& error);

// The window of a load: exchange days firstDay..lastDay (results::kNone:
// open at that end).
struct Window {
  int32_t FirstDay = results::kNone;
  int32_t LastDay = results::kNone;
};

// Reads the messages of one analysis exchanged in the window into result,
// with the runs recorded for that window as its run information and
// coverage; the store is only read (a store of version 1 is read as it is).
// Every row is checked as a merge input; of version 2 the rows read must
// add up to the store's checksums, or the store is refused as damaged.
bool Load(const std::string& hostPath, results::Analysis kind, Window window,
          results::Result& result, std::string& error);

// The same result without its messages: the figures of the window are
// computed from the database's rows (exact medians and 90% values from
// run-time counts, sums and counts by block of hours, the slowest
// messages) and carried in result.Figures. Memory grows with the distinct
// run times, boxes and days, not with the messages.
// With a trend unit the figures of every week or month are computed too.
bool LoadFigures(const std::string& hostPath, results::Analysis kind, Window window,
                 results::TrendUnit trend, results::Result& result, std::string& error);

// The messages of one exchange day, each with its place in the recording
// order (the model order), in that order.
using DayMessages = std::vector<std::pair<int64_t, results::Message>>;

// One snapshot of a store read more than once: every read of a reader sees
// the same rows, whatever is recorded meanwhile. Reads are checked as Load
// checks them. One thread.
class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool Open(const std::string& hostPath, std::string& error);
  // The store's version (after Open).
  int Version() const;
  // As Load.
  bool Load(results::Analysis kind, Window window, results::Result& result, std::string& error);
  // The messages of the window one exchange day at a time, days ascending,
  // handed to use (which may take them); result receives what Load gives
  // but the messages (Counts.Evaluated counts them). A store of version 1
  // has no order by day: false with an empty error.
  bool ScanDays(results::Analysis kind, Window window, results::Result& result,
                const std::function<void(DayMessages&)>& use, std::string& error);
  // The parts of the store's checksums that a site keeps (version 2): the
  // analysis's days and kinds, ascending, and the boxes (day 0, 'B').
  struct PartSum {
    int64_t Day = 0;
    char Kind = 0;
    uint64_t Rows = 0, Hash = 0;
  };
  bool Sums(results::Analysis kind, std::vector<PartSum>& parts, std::string& error);
  // What ScanDays gives for the whole store without reading a message: the
  // runs' information (boxes and runs checked against the checksums), the
  // homes of the messages' rows (rowHomes, in order) after the runs' boxes,
  // messages messages. Version 1: false with an empty error.
  bool Shell(results::Analysis kind, uint64_t messages, const std::vector<results::BoxId>& rowHomes,
             results::Result& result, std::string& error);

 private:
  struct Session;
  std::shared_ptr<Session> session_;
};

}  // namespace history
