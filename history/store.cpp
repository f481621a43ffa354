// The history store on SQLite: the checks that tell a KORVAL store from
// any other file, the schema and its migration, appending a result and
// loading a window.
#include "history/store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "history/load.h"
#include "history/sql.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "results/identity.h"
#include "results/precomputed.h"
#include "util/datetime.h"

namespace history {

const char* const kDamaged = "ist besch\x84" "digt oder keine SQLite-Datenbank";
const char* const kAccessDenied = "Zugriff verweigert";

namespace {

// SQLite's reason can quote the file's own bytes: printable ASCII of it on
// one line, cut short.
std::string Reason(Db& db) {
  std::string reason;
  for (const char c : db.Message()) {
    const bool printable = c >= 0x20 && c < 0x7F;
    if (printable || (!reason.empty() && reason.back() != ' ')) reason += printable ? c : ' ';
    if (reason.size() >= 100) {
      reason += "...";
      break;
    }
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
}

}  // namespace

// What failed, and SQLite's reason; a lock, a refused permission, an
// interrupted writer's journal and damage are named as such whatever the
// step that found them.
std::string Fault(const std::string& what, Db& db) {
  const char* kind = db.NeedsRecovery()
                         ? "hat das Journal eines abgebrochenen Schreibers; erst ein Lauf mit "
                           "Schreibrecht stellt ihn wieder her"
                     : db.Busy()    ? "ist gesperrt"
                     : db.Denied()  ? kAccessDenied
                     : db.Corrupt() ? kDamaged
                                    : nullptr;
  return (kind ? kind : what) + " (SQLite: " + Reason(db) + ")";
}

bool IsAccessDenied(const std::string& error) {
  return error.compare(0, std::strlen(kAccessDenied), kAccessDenied) == 0;
}

namespace {

using results::Analysis;
using results::kNone;

constexpr int32_t kApplicationId = 0x4B525631;  // "KRV1"
constexpr int kBusyTimeoutMs = 60000;

// One busy timeout for the whole of an open, read or write: a lock that
// SQLite does not wait for (a writer switching a store's journal mode makes
// the others fail at once) is tried again, with the connection closed
// meanwhile, until the time is up.
class BusyClock {
 public:
  int Remaining() const {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start_).count();
    return static_cast<int>(std::max<int64_t>(0, kBusyTimeoutMs - spent));
  }
  // Waits a little before the next attempt; false when the time is up.
  bool Again() {
    if (Remaining() == 0) return false;
    Db::Sleep(std::min(Remaining(), 10 + 10 * std::min(attempts_++, 20)));
    return true;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int attempts_ = 0;
};

// Version 1. Time points are minutes since day 0 (day * 1440 + minute);
// texts are the box's code page 437 bytes.
const char* const kSchema = R"sql(
CREATE TABLE boxes(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL,
  mark INTEGER NOT NULL CHECK(mark BETWEEN 0 AND 255),
  known INTEGER NOT NULL CHECK(known IN (0, 1)),
  UNIQUE(name, mark, known));
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  analysis TEXT NOT NULL CHECK(analysis IN ('public', 'pms')),
  now INTEGER NOT NULL,
  days INTEGER NOT NULL,
  block_hours INTEGER NOT NULL,
  week_filter TEXT CHECK(week_filter IN ('mo-fr', 'sa-so')),
  listing INTEGER NOT NULL,
  first_day INTEGER,
  last_day INTEGER,
  box_name BLOB NOT NULL,
  box_mark INTEGER NOT NULL,
  merged_inputs INTEGER NOT NULL,
  duplicates INTEGER NOT NULL,
  walked INTEGER NOT NULL,
  evaluated INTEGER NOT NULL,
  added INTEGER NOT NULL,
  skipped_deleted INTEGER NOT NULL,
  skipped_not_candidate INTEGER NOT NULL,
  skipped_no_arrival INTEGER NOT NULL,
  skipped_no_written_time INTEGER NOT NULL,
  skipped_minute_out_of_range INTEGER NOT NULL,
  skipped_week_filter INTEGER NOT NULL,
  skipped_sender_box INTEGER NOT NULL);
CREATE TABLE messages(
  home INTEGER NOT NULL REFERENCES boxes(id),
  kind TEXT NOT NULL CHECK(kind IN ('N', 'L', 'P')),
  box BLOB NOT NULL,
  no INTEGER NOT NULL,
  written INTEGER NOT NULL,
  exchanged INTEGER NOT NULL,
  day INTEGER NOT NULL CHECK(day = exchanged / 1440),
  arrived INTEGER,
  writer BLOB NOT NULL,
  we INTEGER,
  wa INTEGER,
  ea INTEGER,
  run INTEGER NOT NULL REFERENCES runs(id),
  UNIQUE(home, kind, box, no, written, exchanged));
)sql";

// The indexes of the run-time figures. A new store gets them after its
// first messages: building an index at once is cheaper than growing it.
const char* const kIndexes = R"sql(
CREATE INDEX messages_day_wa ON messages(kind, day, wa);
CREATE INDEX messages_day_we ON messages(kind, day, we);
CREATE INDEX messages_day_ea ON messages(kind, day, ea) WHERE kind = 'P';
CREATE INDEX messages_box_wa ON messages(kind, box, wa, exchanged, home);
)sql";

// The statistics tables of ANALYZE (and PRAGMA optimize) are SQLite's
// own: a store may have them.
const char* const kSchemaRows =
    "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema WHERE NOT (type = 'table' "
    "AND name IN ('sqlite_stat1', 'sqlite_stat4') AND tbl_name = name) ORDER BY type, name";

// The steps that bring an older store to the current version: the step at
// index v - 1 turns version v into v + 1. Version 1 is the first.
const char* const kMigrations[] = {nullptr};
constexpr int kMigrationCount = 0;

// The rows of sqlite_schema as one text each.
bool SchemaRows(Db& db, std::vector<std::string>& rows) {
  Statement s(db, kSchemaRows);
  while (s.Step())
    rows.push_back(s.Text(0) + '\x1f' + s.Text(1) + '\x1f' + s.Text(2) + '\x1f' + s.Text(3));
  return s.Done();
}

// What a fresh store of the current version holds in sqlite_schema.
const std::vector<std::string>& ExpectedSchemaRows() {
  static const std::vector<std::string> rows = [] {
    std::vector<std::string> r;
    Db db;
    if (db.OpenMemory() && db.Exec(kSchema) && db.Exec(kIndexes)) SchemaRows(db, r);
    return r;
  }();
  return rows;
}

enum class State { Empty, Current, Older, Fault };

State Examine(Db& db, int& version, std::string& error);

// Examine outside a write transaction: its reads in one read transaction,
// so that a store another process makes meanwhile is seen whole or not.
State ExamineAlone(Db& db, int& version, std::string& error) {
  if (!db.Exec("BEGIN")) return error = Fault("ist gesperrt", db), State::Fault;
  const State state = Examine(db, version, error);
  // A fault keeps SQLite's reason for the caller; the connection ends the
  // transaction when it is closed.
  if (state != State::Fault) db.Exec("COMMIT");
  return state;
}

// Tells a KORVAL store from an empty database and from any other file.
State Examine(Db& db, int& version, std::string& error) {
  int64_t id = 0, v = 0;
  std::vector<std::string> rows;
  if (!db.Integer("PRAGMA application_id", id) || !db.Integer("PRAGMA user_version", v) ||
      !SchemaRows(db, rows))
    return error = Fault(kDamaged, db), State::Fault;
  version = static_cast<int>(v);
  if (id == 0 && v == 0 && rows.empty()) return State::Empty;
  if (id != kApplicationId)
    return error = "ist eine fremde Datenbank, kein KORVAL-Speicher", State::Fault;
  if (v > kSchemaVersion)
    return error = "hat die Schema-Version " + std::to_string(v) + "; dieses KORVAL kennt bis " +
                   std::to_string(kSchemaVersion),
           State::Fault;
  if (v < 1) return error = "hat die unbekannte Schema-Version " + std::to_string(v), State::Fault;
  if (v < kSchemaVersion) return State::Older;
  if (rows != ExpectedSchemaRows())
    return error = "hat nicht den Aufbau eines KORVAL-Speichers der Schema-Version " +
                   std::to_string(v),
           State::Fault;
  return State::Current;
}

bool Create(Db& db, std::string& error) {
  if (db.Exec(kSchema) &&
      db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str()) &&
      db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str()))
    return true;
  error = Fault("kann nicht angelegt werden", db);
  return false;
}

// Brings an older store to the current version inside the open
// transaction.
bool Migrate(Db& db, int version, std::string& error) {
  for (int v = version; v < kSchemaVersion; ++v) {
    if (v - 1 >= kMigrationCount || !kMigrations[v - 1] || !db.Exec(kMigrations[v - 1]) ||
        !db.Exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str())) {
      error = Fault("l\x84\xE1t sich nicht von Schema-Version " + std::to_string(v) +
                        " umstellen",
                    db);
      return false;
    }
  }
  return true;
}

// Inside a write transaction: the store of the current version, made or
// migrated where needed. A new store is made without its figures' indexes
// where created is given (the caller adds them).
bool ReadyForWriting(Db& db, std::string& error, bool* created = nullptr) {
  int version = 0;
  switch (Examine(db, version, error)) {
    case State::Empty:
      if (!Create(db, error)) return false;
      if (created) return *created = true;
      return db.Exec(kIndexes) || (error = Fault("kann nicht angelegt werden", db), false);
    case State::Older: return Migrate(db, version, error);
    case State::Current: return true;
    case State::Fault: return false;
  }
  return false;
}

// ---- append ----

const char* WeekFilterText(const results::RunInfo& info) {
  if (!info.WeekFilter) return nullptr;
  return info.WeekdaysOnly ? "mo-fr" : "sa-so";
}

bool BoxIds(Db& db, const std::vector<results::BoxId>& homes, std::vector<int64_t>& ids) {
  Statement insert(db, "INSERT OR IGNORE INTO boxes(name, mark, known) VALUES(?1, ?2, ?3)");
  Statement select(db, "SELECT id FROM boxes WHERE name = ?1 AND mark = ?2 AND known = ?3");
  for (const results::BoxId& home : homes) {
    for (Statement* s : {&insert, &select}) {
      s->Reset();
      s->BindBlob(1, home.Known ? home.Name : std::string());
      s->BindInt(2, home.Known ? static_cast<uint8_t>(home.Mark) : 0);
      s->BindInt(3, home.Known ? 1 : 0);
    }
    if (!insert.Run() || !select.Step()) return false;
    ids.push_back(select.Int(0));
  }
  return true;
}

bool InsertRun(Db& db, const results::Result& result, int64_t& runId) {
  const results::RunInfo& i = result.Info;
  const results::Coverage& c = result.Counts;
  Statement s(db,
              "INSERT INTO runs(analysis, now, days, block_hours, week_filter, listing, "
              "first_day, last_day, box_name, box_mark, merged_inputs, duplicates, walked, "
              "evaluated, added, skipped_deleted, skipped_not_candidate, skipped_no_arrival, "
              "skipped_no_written_time, skipped_minute_out_of_range, skipped_week_filter, "
              "skipped_sender_box) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
              "?13, ?14, 0, ?15, ?16, ?17, ?18, ?19, ?20, ?21)");
  s.BindText(1, i.Kind == Analysis::Pms ? "pms" : "public");
  s.BindInt(2, results::IdentityMinutes(i.NowDay, i.NowMinute));
  s.BindInt(3, i.Days);
  s.BindInt(4, i.BlockHours);
  if (const char* filter = WeekFilterText(i)) s.BindText(5, filter);
  s.BindInt(6, i.Listing ? 1 : 0);
  if (i.FirstDay != kNone) s.BindInt(7, i.FirstDay);
  if (i.LastDay != kNone) s.BindInt(8, i.LastDay);
  s.BindBlob(9, i.OwnBoxName);
  s.BindInt(10, static_cast<uint8_t>(i.OwnBoxMark));
  s.BindInt(11, result.MergedInputs);
  s.BindInt(12, result.Duplicates);
  s.BindInt(13, c.Walked);
  s.BindInt(14, c.Evaluated);
  for (int r = 0; r < results::kSkipReasons; ++r) s.BindInt(15 + r, c.Skipped[r]);
  if (!s.Run()) return false;
  runId = db.LastRowId();
  return true;
}

void BindOptional(Statement& s, int index, int32_t value) {
  if (value != kNone) s.BindInt(index, value);
}

// A message is keyed by its writing and exchange time: one whose times name
// no date and time of day (a damaged index entry, a document's null) cannot
// be kept.
bool TimeFits(int32_t day, int32_t minute) {
  return day >= 1 && day <= 32767 && v7time::ValidMinute(minute);
}

bool Keyable(const results::Message& m) {
  return TimeFits(m.WrittenDay, m.WrittenMinute) && TimeFits(m.ExchDay, m.ExchMinute) &&
         (m.ArrivalDay == kNone || TimeFits(m.ArrivalDay, m.ArrivalMinute));
}

bool KnownKind(char kind) {
  return kind == results::kNetwork || kind == results::kLocal || kind == results::kPm;
}

bool InsertMessages(Db& db, const results::Result& result, const std::vector<int64_t>& boxIds,
                    int64_t runId, uint32_t& added) {
  for (const results::Message& m : result.Messages)
    if (m.Home >= boxIds.size() || !KnownKind(m.Kind)) return false;
  // The table's CHECKs hold for every row made here (a known kind, the day
  // of a keyable exchange time); SQLite would evaluate them per row at half
  // the cost of the insert ("kind IN (...)" builds a table each time).
  if (!db.Exec("PRAGMA ignore_check_constraints = ON")) return false;
  Statement s(db,
              "INSERT OR IGNORE INTO messages(home, kind, box, no, written, exchanged, arrived, "
              "writer, we, wa, ea, run, day) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
              "?12, ?13)");
  static const std::string kKinds[] = {"N", "L", "P"};
  // In the result's order: a store gives its messages back in the order
  // they were added.
  for (const results::Message& m : result.Messages) {
    if (!Keyable(m)) continue;
    s.Reset();
    s.BindInt(1, boxIds[m.Home]);
    s.BindStaticText(2, kKinds[results::KindIndex(m.Kind)]);
    s.BindStaticBlob(3, m.Box);  // names live to the end of the process
    s.BindInt(4, m.MsgNo);
    s.BindInt(5, results::IdentityMinutes(m.WrittenDay, m.WrittenMinute));
    s.BindInt(6, results::IdentityMinutes(m.ExchDay, m.ExchMinute));
    if (m.ArrivalDay != kNone)
      s.BindInt(7, results::IdentityMinutes(m.ArrivalDay, m.ArrivalMinute));
    s.BindStaticBlob(8, m.Writer);
    BindOptional(s, 9, m.WE);
    BindOptional(s, 10, m.WA);
    BindOptional(s, 11, m.EA);
    s.BindInt(12, runId);
    s.BindInt(13, m.ExchDay);
    if (!s.Run()) return false;
    added += static_cast<uint32_t>(db.Changes());
  }
  if (!db.Exec("PRAGMA ignore_check_constraints = OFF")) return false;
  Statement update(db, "UPDATE runs SET added = ?1 WHERE id = ?2");
  update.BindInt(1, added);
  update.BindInt(2, runId);
  return update.Run();
}

// A writer sets the rollback journal, which a reader needs no companion
// file for; a store in WAL mode is switched back, which needs the other
// connections to it gone.
bool AppendOnce(const std::string& hostPath, const results::Result& result, uint32_t& added,
                std::string& error, int timeoutMs, bool& busy) {
  Db db;
  const auto failed = [&](const char* what) {
    busy = db.Busy();
    error = Fault(what, db);
    return false;
  };
  if (!db.Open(hostPath, true, timeoutMs)) return failed("l\x84\xE1t sich nicht \x94" "ffnen");
  if (db.ReadOnly())
    return error = std::string(kAccessDenied) + " (kein Schreibrecht auf die Datei)", false;
  int version = 0;
  if (ExamineAlone(db, version, error) == State::Fault) return busy = db.Busy(), false;
  // The rollback journal with full syncs keeps the store whole when the
  // process is killed or the power fails; a larger page cache holds the
  // indexes of a run's messages.
  if (!db.JournalMode("delete"))
    return failed("l\x84\xE1t sich nicht auf das Rollback-Journal stellen");
  db.Exec("PRAGMA synchronous = FULL");
  db.Exec("PRAGMA cache_size = -16384");
  if (!db.Exec("BEGIN IMMEDIATE")) return failed("ist gesperrt");
  bool created = false;
  if (!ReadyForWriting(db, error, &created)) return false;
  std::vector<int64_t> boxIds;
  int64_t runId = 0;
  added = 0;
  if (!BoxIds(db, result.Homes, boxIds) || !InsertRun(db, result, runId) ||
      !InsertMessages(db, result, boxIds, runId, added) || (created && !db.Exec(kIndexes)) ||
      !db.Exec("COMMIT"))
    return failed("l\x84\xE1t sich nicht beschreiben");
  return true;
}

// Whether a database file's first bytes say WAL mode (bytes 18 and 19: 2).
bool SaysWal(std::string_view head) { return head.size() >= 20 && (head[18] == 2 || head[19] == 2); }

bool HeaderSaysWal(const std::string& hostPath) {
  platform::RecordFile file;
  char head[20] = {};
  size_t got = 0;
  if (file.Open(hostPath, 1, false) != 0) return false;
  file.ReadUpTo(head, sizeof head, got);
  file.Close();
  return SaysWal(std::string_view(head, got));
}

bool HasCompanions(const std::string& hostPath) {
  return platform::EntryTypeOf(hostPath + "-wal") != platform::EntryType::Missing ||
         platform::EntryTypeOf(hostPath + "-shm") != platform::EntryType::Missing;
}

// A reader opens the store read-only and creates nothing. A store in WAL
// mode whose writers are gone (no journal, no shared memory beside it) is
// read as immutable under a shared lock of its own, which keeps a writer
// from switching it back to the rollback journal meanwhile; with its
// companions there, SQLite reads them (read-only where they are another
// user's).
bool OpenReader(Db& db, const std::string& hostPath, int timeoutMs) {
  if (HeaderSaysWal(hostPath) && !HasCompanions(hostPath)) {
    if (!db.Open(hostPath, false, timeoutMs, true)) return false;
    // Under the lock, read through its own descriptor: closing another one
    // of the file would end the lock.
    if (SaysWal(db.LockedStart(20)) && !HasCompanions(hostPath)) return true;
  }
  return db.Open(hostPath, false, timeoutMs);
}

bool Writable(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  return platform::WriteAccessOf(hostPath) == platform::WriteAccess::Allowed &&
         platform::WriteAccessOf(dir) == platform::WriteAccess::Allowed;
}

// The store open and examined, tried again on a lock (see BusyClock).
State OpenAndExamine(Db& db, const std::string& hostPath, std::string& error) {
  BusyClock clock;
  for (;;) {
    error.clear();
    int version = 0;
    State state = State::Fault;
    if (!OpenReader(db, hostPath, clock.Remaining())) {
      error = Fault("l\x84\xE1t sich nicht \x94" "ffnen", db);
    } else {
      state = ExamineAlone(db, version, error);
      // SQLite rolls an interrupted writer's journal back for a connection
      // that may write; the store is then as before that writer.
      if (state == State::Fault && db.NeedsRecovery() && Writable(hostPath)) {
        error.clear();
        state = db.Open(hostPath, true, clock.Remaining())
                    ? ExamineAlone(db, version, error)
                    : (error = Fault("l\x84\xE1t sich nicht \x94" "ffnen", db), State::Fault);
      }
    }
    if (state != State::Fault || !db.Busy() || !clock.Again()) return state;
  }
}

}  // namespace

bool OpenForReading(Db& db, const std::string& hostPath, std::string& error) {
  switch (OpenAndExamine(db, hostPath, error)) {
    case State::Current: return true;
    case State::Empty: return error = "ist eine leere Datenbank, kein KORVAL-Speicher", false;
    case State::Fault: return false;
    case State::Older: break;
  }
  // An older store is brought to the current version first.
  Db writer;
  if (!writer.Open(hostPath, true, kBusyTimeoutMs) || !writer.Exec("BEGIN IMMEDIATE") ||
      !ReadyForWriting(writer, error) || !writer.Exec("COMMIT"))
    return error.empty() ? (error = Fault("l\x84\xE1t sich nicht umstellen", writer), false) : false;
  return true;
}

bool IsStoreHeader(std::string_view bytes) {
  static constexpr char kHeader[] = "SQLite format 3";  // and its NUL
  return bytes.size() >= sizeof kHeader && std::memcmp(bytes.data(), kHeader, sizeof kHeader) == 0;
}

bool Append(const std::string& hostPath, const results::Result& result, uint32_t& added,
            std::string& error) {
  BusyClock clock;
  for (;;) {
    bool busy = false;
    error.clear();
    if (AppendOnce(hostPath, result, added, error, clock.Remaining(), busy)) return true;
    if (!busy || !clock.Again()) return false;
  }
}

}  // namespace history
