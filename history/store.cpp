// The history store on SQLite: the checks that tell a KORVAL store from
// any other file, the schema and its migration, appending a result and
// loading a window.
#include "history/store.h"

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "history/load.h"
#include "history/sql.h"
#include "history/sums.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "results/identity.h"
#include "results/precomputed.h"
#include "util/datetime.h"

namespace history {

const char* const kDamaged =
    "ist besch\x84"
    "digt oder keine SQLite-Datenbank";
const char* const kAccessDenied = "Zugriff verweigert";

namespace {

// SQLite's reason can quote the file's own bytes: printable ASCII of it on
// one line, cut short.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool printable = c >= 0x20 && c < 0x7F;
    if (printable || (!line.empty() && line.back() != ' ')) line += printable ? c : ' ';
    if (line.size() >= 100) {
      line += "...";
      break;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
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
  return (kind ? kind : what) + " (SQLite: " + OneLine(db.Message()) + ")";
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
                           std::chrono::steady_clock::now() - start_)
                           .count();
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

// Version 1, as it was written; a store of it is read as it is and
// migrated on its first write. Time points are minutes since day 0
// (day * 1440 + minute); texts are the box's code page 437 bytes.
const char* const kSchemaV1 = R"sql(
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

const char* const kIndexesV1 = R"sql(
CREATE INDEX messages_day_wa ON messages(kind, day, wa);
CREATE INDEX messages_day_we ON messages(kind, day, we);
CREATE INDEX messages_day_ea ON messages(kind, day, ea) WHERE kind = 'P';
CREATE INDEX messages_box_wa ON messages(kind, box, wa, exchanged, home);
)sql";

// Version 2: STRICT tables; the messages keyed by exchange day, kind and
// the message identity (no row id, no further index: a window reads its
// days, a day's recording writes one place of one B-tree); sums holds the
// checksums (history/sums.h).
const char* const kSchema = R"sql(
CREATE TABLE boxes(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL,
  mark INTEGER NOT NULL CHECK(mark BETWEEN 0 AND 255),
  known INTEGER NOT NULL CHECK(known IN (0, 1)),
  UNIQUE(name, mark, known)) STRICT;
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
  skipped_sender_box INTEGER NOT NULL) STRICT;
CREATE TABLE messages(
  day INTEGER NOT NULL CHECK(day = exchanged / 1440),
  kind TEXT NOT NULL CHECK(kind IN ('N', 'L', 'P')),
  home INTEGER NOT NULL,
  box BLOB NOT NULL,
  no INTEGER NOT NULL,
  written INTEGER NOT NULL,
  exchanged INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  arrived INTEGER,
  writer BLOB NOT NULL,
  we INTEGER,
  wa INTEGER,
  ea INTEGER,
  run INTEGER NOT NULL,
  PRIMARY KEY(day, kind, home, box, no, written, exchanged)) STRICT, WITHOUT ROWID;
CREATE TABLE sums(
  day INTEGER NOT NULL,
  kind TEXT NOT NULL,
  rows INTEGER NOT NULL,
  hash INTEGER NOT NULL,
  PRIMARY KEY(day, kind)) STRICT, WITHOUT ROWID;
)sql";

// The statistics tables of ANALYZE (and PRAGMA optimize) are SQLite's
// own: a store may have them.
const char* const kSchemaRows =
    "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema WHERE NOT (type = 'table' "
    "AND name IN ('sqlite_stat1', 'sqlite_stat4') AND tbl_name = name) ORDER BY type, name";

// The rows of sqlite_schema as one text each.
bool SchemaRows(Db& db, std::vector<std::string>& rows) {
  Statement s(db, kSchemaRows);
  while (s.Step())
    rows.push_back(s.Text(0) + '\x1f' + s.Text(1) + '\x1f' + s.Text(2) + '\x1f' + s.Text(3));
  return s.Done();
}

// What a store of a version holds in sqlite_schema.
std::vector<std::string> SchemaRowsOf(const char* schema, const char* indexes) {
  std::vector<std::string> r;
  Db db;
  if (db.OpenMemory() && db.Exec(schema) && (!indexes || db.Exec(indexes))) SchemaRows(db, r);
  return r;
}

const std::vector<std::string>& ExpectedSchemaRows(int version) {
  static const std::vector<std::string> v1 = SchemaRowsOf(kSchemaV1, kIndexesV1);
  static const std::vector<std::string> v2 = SchemaRowsOf(kSchema, nullptr);
  return version == 1 ? v1 : v2;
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
  if (rows != ExpectedSchemaRows(version))
    return error = "hat nicht den Aufbau eines KORVAL-Speichers der Schema-Version " +
                   std::to_string(v),
           State::Fault;
  return v < kSchemaVersion ? State::Older : State::Current;
}

bool Create(Db& db, std::string& error) {
  if (db.Exec(kSchema) &&
      db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str()) &&
      db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str()))
    return true;
  error = Fault("kann nicht angelegt werden", db);
  return false;
}

// The hash of the boxes or runs row just read by a statement of all its
// columns, added to the part.
bool AddRow(Statement& s, int columns, char part, Tallies& tallies) {
  RowHash hash;
  if (!hash.Columns(s, 0, columns)) return false;
  tallies[{0, part}].Add(hash.Value());
  return true;
}

// Binds the values of a messages row in Loader::kColumns order (from
// parameter first + 1 on) and hashes them as a reader of the row will.
class MessageRow {
 public:
  explicit MessageRow(Statement& s, int first = 0) : s_(s), at_(first) {}
  void Int(int64_t value) { s_.BindInt(++at_, value), hash_.Int(value); }
  void Optional(int64_t value, bool present) {
    ++at_;
    if (present)
      s_.BindInt(at_, value), hash_.Int(value);
    else
      s_.BindNull(at_), hash_.Null();
  }
  // Bound without a copy: the bytes live until the statement is reset.
  void Bytes(std::string_view value) { s_.BindStaticBlob(++at_, value), hash_.Bytes(value); }
  void Text(std::string_view value) { s_.BindStaticText(++at_, value), hash_.Bytes(value); }
  uint64_t Hash() const { return hash_.Value(); }

 private:
  Statement& s_;
  RowHash hash_;
  int at_ = 0;
};

constexpr int kMessageColumns = 14;

// An insert of rows messages rows, their values in MessageRow's order; a
// key that the table holds already fails it.
std::string InsertNewMessagesSql(int rows) {
  std::string sql =
      "INSERT INTO messages(home, kind, box, no, written, exchanged, arrived, writer, we, wa, "
      "ea, day, seq, run) VALUES";
  for (int r = 0, p = 1; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (int c = 0; c < kMessageColumns; ++c, ++p) sql += (c ? ",?" : "?") + std::to_string(p);
    sql += ')';
  }
  return sql;
}

// The same of one row, left out where the table holds its key.
const char* const kInsertMessage =
    "INSERT OR IGNORE INTO messages(home, kind, box, no, written, exchanged, arrived, writer, we, "
    "wa, ea, day, seq, run) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)";

// SQLite's own check of the file: false with the fault in error, or with
// error empty where the check itself failed.
bool IntegrityOk(Db& db, std::string& error) {
  Statement check(db, "PRAGMA integrity_check(1)");
  if (!check.Step()) return false;
  if (check.Text(0) == "ok") return true;
  error = std::string(kDamaged) + " (SQLite: " + OneLine(check.Text(0)) + ")";
  return false;
}

// Version 1 to 2 inside the open transaction: the old tables renamed, the
// new ones made and filled from them (the messages in their row order,
// which becomes their recording order), the checksums of every row, the
// old tables dropped. A store that SQLite's own check finds damaged is not
// migrated.
bool MigrateFrom1(Db& db, std::string& error) {
  const auto failed = [&] {
    error = Fault("l\x84\xE1t sich nicht von Schema-Version 1 umstellen", db);
    return false;
  };
  if (!IntegrityOk(db, error)) return error.empty() ? failed() : false;
  if (!db.Exec("ALTER TABLE messages RENAME TO messages_v1; ALTER TABLE runs RENAME TO runs_v1; "
               "ALTER TABLE boxes RENAME TO boxes_v1") ||
      !db.Exec(kSchema) ||
      !db.Exec("INSERT INTO boxes SELECT id, name, mark, known FROM boxes_v1; "
               "INSERT INTO runs SELECT * FROM runs_v1"))
    return failed();
  Tallies tallies;
  Statement boxes(db, "SELECT id, name, mark, known FROM boxes");
  while (boxes.Step())
    if (!AddRow(boxes, 4, kBoxesPart, tallies)) return failed();
  Statement runs(db, (std::string("SELECT ") + kRunColumns + " FROM runs").c_str());
  while (runs.Step())
    if (!AddRow(runs, 23, kRunsPart, tallies)) return failed();
  if (!boxes.Done() || !runs.Done()) return failed();
  Statement old(db,
                "SELECT home, kind, box, no, written, exchanged, arrived, writer, we, wa, ea, day, "
                "run FROM messages_v1 ORDER BY rowid");
  Statement insert(db, kInsertMessage);
  int64_t seq = 0;
  while (old.Step()) {
    insert.Reset();
    MessageRow row(insert);
    for (int c = 0; c < 11; ++c) {
      if (c == 1 || c == 2 || c == 7) {
        if (!old.IsText(c)) return failed();
        if (c == 1)
          row.Text(old.View(c));
        else
          row.Bytes(old.View(c));
      } else {
        if (!old.IsInt(c) && !old.IsNull(c)) return failed();
        row.Optional(old.Int(c), !old.IsNull(c));
      }
    }
    row.Int(old.Int(11));
    row.Int(seq++);
    row.Int(old.Int(12));
    if (!insert.Run() || db.Changes() != 1 || old.View(1).size() != 1) return failed();
    tallies[{old.Int(11), old.View(1)[0]}].Add(row.Hash());
  }
  if (!old.Done() || seq >= (int64_t{1} << 32)) return failed();
  if (!db.Exec("DROP TABLE messages_v1; DROP TABLE runs_v1; DROP TABLE boxes_v1") ||
      !AddToSums(db, tallies) || !db.Exec("PRAGMA user_version = 2"))
    return failed();
  return true;
}

// Inside a write transaction: the store of the current version, made
// (created then says so) or migrated where needed.
bool ReadyForWriting(Db& db, bool& created, std::string& error) {
  int version = 0;
  created = false;
  switch (Examine(db, version, error)) {
    case State::Empty: return created = Create(db, error);
    case State::Older: return MigrateFrom1(db, error);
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

bool BoxIds(Db& db, const std::vector<results::BoxId>& homes, std::vector<int64_t>& ids,
            Tallies& tallies) {
  Statement insert(db, "INSERT OR IGNORE INTO boxes(name, mark, known) VALUES(?1, ?2, ?3)");
  Statement select(db,
                   "SELECT id, name, mark, known FROM boxes WHERE name = ?1 AND mark = ?2 AND "
                   "known = ?3");
  for (const results::BoxId& home : homes) {
    for (Statement* s : {&insert, &select}) {
      s->Reset();
      s->BindBlob(1, home.Known ? home.Name : std::string());
      s->BindInt(2, home.Known ? static_cast<uint8_t>(home.Mark) : 0);
      s->BindInt(3, home.Known ? 1 : 0);
    }
    if (!insert.Run()) return false;
    const bool added = db.Changes() == 1;
    if (!select.Step() || (added && !AddRow(select, 4, kBoxesPart, tallies))) return false;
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

// A keyable message of the run with its key in the table's order (day,
// kind, home, box, no, written, exchanged) and its place in the result.
struct Keyed {
  uint64_t Group;  // day << 40 | kind << 32 | the home's rank among the run's box ids
  uint64_t Rest;   // no << 37 | written << 11 | the exchange's minute of its day
  const std::string* Box;
  uint32_t Place;
};

// The table's order of keys (box: its bytes, as SQLite compares a BLOB);
// names are interned, so one text is one pointer.
std::weak_ordering CompareKeys(const Keyed& a, const Keyed& b) {
  if (a.Group != b.Group) return a.Group <=> b.Group;
  if (a.Box != b.Box) {
    if (const int box = a.Box->compare(*b.Box); box != 0) return box <=> 0;
  }
  return a.Rest <=> b.Rest;
}

// The run's keyable messages in the order of the table's key, each
// identity once: of two messages with one identity the first in the
// result is kept.
std::vector<Keyed> KeyedMessages(const results::Result& result,
                                 const std::vector<int64_t>& boxIds) {
  // Homes of one box id (two unknown boxes of a document) have one rank.
  std::vector<uint32_t> homeRank(boxIds.size());
  {
    std::vector<uint32_t> byId(boxIds.size());
    for (uint32_t h = 0; h < byId.size(); ++h) byId[h] = h;
    std::sort(byId.begin(), byId.end(),
              [&](uint32_t a, uint32_t b) { return boxIds[a] < boxIds[b]; });
    uint32_t rank = 0;
    for (uint32_t r = 0; r < byId.size(); ++r) {
      if (r > 0 && boxIds[byId[r]] != boxIds[byId[r - 1]]) ++rank;
      homeRank[byId[r]] = rank;
    }
  }
  std::vector<Keyed> keyed;
  keyed.reserve(result.Messages.size());
  for (uint32_t i = 0; i < result.Messages.size(); ++i) {
    const results::Message& m = result.Messages[i];
    if (!Keyable(m)) continue;
    // Each field within its bits: days 1..32767, times below 2^26.
    const uint64_t group = uint64_t(uint32_t(m.ExchDay)) << 40 |
                           uint64_t(static_cast<unsigned char>(m.Kind)) << 32 | homeRank[m.Home];
    const uint64_t rest =
        uint64_t{m.MsgNo} << 37 |
        uint64_t(uint32_t(results::IdentityMinutes(m.WrittenDay, m.WrittenMinute))) << 11 |
        uint32_t(m.ExchMinute);
    keyed.push_back({group, rest, &m.Box.str(), i});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const auto order = CompareKeys(a, b);
    return order != 0 ? order < 0 : a.Place < b.Place;
  });
  keyed.erase(std::unique(keyed.begin(), keyed.end(),
                          [](const Keyed& a, const Keyed& b) { return CompareKeys(a, b) == 0; }),
              keyed.end());
  return keyed;
}

// Binds a message's row from parameter first + 1 on; its hash.
uint64_t BindMessage(Statement& s, int first, const results::Message& m, int64_t home,
                     uint32_t place, int64_t runId) {
  static const std::string kKinds[] = {"N", "L", "P"};
  MessageRow row(s, first);
  row.Int(home);
  row.Text(kKinds[results::KindIndex(m.Kind)]);
  row.Bytes(m.Box);  // names live to the end of the process
  row.Int(m.MsgNo);
  row.Int(results::IdentityMinutes(m.WrittenDay, m.WrittenMinute));
  row.Int(results::IdentityMinutes(m.ExchDay, m.ExchMinute));
  row.Optional(m.ArrivalDay == kNone ? 0 : results::IdentityMinutes(m.ArrivalDay, m.ArrivalMinute),
               m.ArrivalDay != kNone);
  row.Bytes(m.Writer);
  row.Optional(m.WE, m.WE != kNone);
  row.Optional(m.WA, m.WA != kNone);
  row.Optional(m.EA, m.EA != kNone);
  row.Int(m.ExchDay);
  row.Int((runId << 32) + place + 1);
  row.Int(runId);
  return row.Hash();
}

// Rows are written kBatch to a statement where the table holds none of
// their day, kind and home: one statement keeps SQLite's cursor at the
// end of the B-tree from row to row, where one per row seeks it from the
// root each time.
constexpr int kBatch = 64;

// Writes the run's messages. Where the table holds rows of a message's
// day, kind and home already (an earlier run), the message is added
// unless the table holds its key; elsewhere every message is new, as
// KeyedMessages leaves each key once.
class MessageWriter {
 public:
  MessageWriter(Db& db, const results::Result& result, const std::vector<int64_t>& boxIds,
                int64_t runId, bool emptyStore)
      : db_(db), result_(result), boxIds_(boxIds), runId_(runId), emptyStore_(emptyStore) {}

  bool Write(const std::vector<Keyed>& keyed, uint32_t& added, Tallies& tallies) {
    const Keyed* group = nullptr;
    bool fresh = false;
    for (const Keyed& k : keyed) {
      if (!group || k.Group != group->Group) {
        group = &k;
        if (!Fresh(Of(k), fresh)) return false;
      }
      const bool ok = fresh ? Add(k, added, tallies) : AddUnlessKept(k, added, tallies);
      if (!ok) return false;
    }
    return Flush(added, tallies);
  }

 private:
  // Whether the table holds no row of the message's day, kind and home.
  bool Fresh(const results::Message& m, bool& fresh) {
    if (emptyStore_) return fresh = true;
    probe_.BindInt(1, m.ExchDay);
    probe_.BindStaticText(2, std::string_view(&m.Kind, 1));
    probe_.BindInt(3, boxIds_[m.Home]);
    fresh = !probe_.Step();
    const bool ok = !fresh || probe_.Done();
    // No cursor of it stays open while rows are added.
    probe_.Reset();
    return ok;
  }

  uint64_t Bind(Statement& s, int first, const Keyed& k) {
    const results::Message& m = Of(k);
    return BindMessage(s, first, m, boxIds_[m.Home], k.Place, runId_);
  }

  bool AddUnlessKept(const Keyed& k, uint32_t& added, Tallies& tallies) {
    one_.Reset();
    const uint64_t hash = Bind(one_, 0, k);
    if (!one_.Run()) return false;
    if (db_.Changes() == 1) Count(Of(k), hash, added, tallies);
    return true;
  }

  bool Add(const Keyed& k, uint32_t& added, Tallies& tallies) {
    pending_[pendingRows_++] = &k;
    return pendingRows_ < kBatch || Flush(added, tallies);
  }

  // The pending rows, all of them new: kBatch in one statement, fewer one
  // by one.
  bool Flush(uint32_t& added, Tallies& tallies) {
    const bool whole = pendingRows_ == kBatch;
    if (whole) batch_.Rewind();
    for (int r = 0; r < pendingRows_; ++r) {
      const Keyed& k = *pending_[r];
      if (!whole) single_.Reset();
      const uint64_t hash = whole ? Bind(batch_, r * kMessageColumns, k) : Bind(single_, 0, k);
      if (!whole && !single_.Run()) return false;
      Count(Of(k), hash, added, tallies);
    }
    if (whole && !batch_.Run()) return false;
    pendingRows_ = 0;
    return true;
  }

  const results::Message& Of(const Keyed& k) const { return result_.Messages[k.Place]; }

  void Count(const results::Message& m, uint64_t hash, uint32_t& added, Tallies& tallies) {
    ++added;
    if (!part_ || part_->first.first != m.ExchDay || part_->first.second != m.Kind)
      part_ = &*tallies.try_emplace({m.ExchDay, m.Kind}).first;
    part_->second.Add(hash);
  }

  Db& db_;
  const results::Result& result_;
  const std::vector<int64_t>& boxIds_;
  int64_t runId_;
  bool emptyStore_;
  Statement probe_{db_, "SELECT 1 FROM messages WHERE day = ?1 AND kind = ?2 AND home = ?3"};
  Statement one_{db_, kInsertMessage};
  Statement single_{db_, InsertNewMessagesSql(1).c_str()};
  Statement batch_{db_, InsertNewMessagesSql(kBatch).c_str()};
  const Keyed* pending_[kBatch] = {};
  int pendingRows_ = 0;
  std::pair<const Part, Tally>* part_ = nullptr;
};

// The run's messages; their recording order is the run's id and then
// their place in the result (below 2^32, as every migrated row is).
bool InsertMessages(Db& db, const results::Result& result, const std::vector<int64_t>& boxIds,
                    int64_t runId, bool emptyStore, uint32_t& added, Tallies& tallies) {
  for (const results::Message& m : result.Messages)
    if (m.Home >= boxIds.size() || !KnownKind(m.Kind)) return false;
  // The table's CHECKs hold for every row made here (a known kind, the day
  // of a keyable exchange time); SQLite would evaluate them per row at half
  // the cost of the insert ("kind IN (...)" builds a table each time).
  if (!db.Exec("PRAGMA ignore_check_constraints = ON")) return false;
  {
    MessageWriter writer(db, result, boxIds, runId, emptyStore);
    if (!writer.Write(KeyedMessages(result, boxIds), added, tallies)) return false;
  }
  if (!db.Exec("PRAGMA ignore_check_constraints = OFF")) return false;
  Statement update(db, "UPDATE runs SET added = ?1 WHERE id = ?2");
  update.BindInt(1, added);
  update.BindInt(2, runId);
  if (!update.Run()) return false;
  // The run's row as it stays.
  Statement run(db, (std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = ?1").c_str());
  run.BindInt(1, runId);
  return run.Step() && AddRow(run, 23, kRunsPart, tallies);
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
  if (!db.Open(hostPath, true, timeoutMs))
    return failed(
        "l\x84\xE1t sich nicht \x94"
        "ffnen");
  if (db.ReadOnly())
    return error = std::string(kAccessDenied) + " (kein Schreibrecht auf die Datei)", false;
  int version = 0;
  const State state = ExamineAlone(db, version, error);
  if (state == State::Fault) return busy = db.Busy(), false;
  // A store to migrate is checked before anything of it changes (the
  // journal mode below rewrites its header).
  if (state == State::Older && !IntegrityOk(db, error))
    return error.empty() ? failed(
                               "l\x84\xE1t sich nicht pr\x81"
                               "fen")
                         : false;
  // The rollback journal with full syncs keeps the store whole when the
  // process is killed or the power fails; the page cache holds the end of
  // the messages' B-tree, where a day's rows go.
  if (!db.JournalMode("delete"))
    return failed("l\x84\xE1t sich nicht auf das Rollback-Journal stellen");
  db.Exec("PRAGMA synchronous = FULL");
  db.Exec("PRAGMA cache_size = -4096");
  if (!db.Exec("BEGIN IMMEDIATE")) return failed("ist gesperrt");
  bool created = false;
  if (!ReadyForWriting(db, created, error)) return false;
  std::vector<int64_t> boxIds;
  int64_t runId = 0;
  added = 0;
  Tallies tallies;
  if (!BoxIds(db, result.Homes, boxIds, tallies) || !InsertRun(db, result, runId) ||
      !InsertMessages(db, result, boxIds, runId, created, added, tallies) ||
      !AddToSums(db, tallies) || !db.Exec("COMMIT"))
    return failed("l\x84\xE1t sich nicht beschreiben");
  return true;
}

// Whether a database file's first bytes say WAL mode (bytes 18 and 19: 2).
bool SaysWal(std::string_view head) {
  return head.size() >= 20 && (head[18] == 2 || head[19] == 2);
}

bool HeaderSaysWal(const std::string& hostPath) {
  return SaysWal(platform::FileStart(hostPath, 20));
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
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : hostPath.substr(0, slash);
  return platform::WriteAccessOf(hostPath) == platform::WriteAccess::Allowed &&
         platform::WriteAccessOf(dir) == platform::WriteAccess::Allowed;
}

// Examine inside a read transaction that stays open where the store is
// one: the reads that follow see the version examined (a writer may
// migrate the store meanwhile).
State ExamineForReading(Db& db, int& version, std::string& error) {
  if (!db.Exec("BEGIN")) return error = Fault("ist gesperrt", db), State::Fault;
  return Examine(db, version, error);
}

// The store open and examined, tried again on a lock (see BusyClock).
State OpenAndExamine(Db& db, const std::string& hostPath, int& version, std::string& error) {
  BusyClock clock;
  for (;;) {
    error.clear();
    State state = State::Fault;
    if (!OpenReader(db, hostPath, clock.Remaining())) {
      error = Fault(
          "l\x84\xE1t sich nicht \x94"
          "ffnen",
          db);
    } else {
      state = ExamineForReading(db, version, error);
      // SQLite rolls an interrupted writer's journal back for a connection
      // that may write; the store is then as before that writer.
      if (state == State::Fault && db.NeedsRecovery() && Writable(hostPath)) {
        error.clear();
        state = db.Open(hostPath, true, clock.Remaining())
                    ? ExamineForReading(db, version, error)
                    : (error = Fault("l\x84\xE1t sich nicht \x94"
                                     "ffnen",
                                     db),
                       State::Fault);
      }
    }
    if (state != State::Fault || !db.Busy() || !clock.Again()) return state;
  }
}

}  // namespace

bool OpenForReading(Db& db, const std::string& hostPath, int& version, std::string& error) {
  switch (OpenAndExamine(db, hostPath, version, error)) {
    case State::Current:
    case State::Older: return true;
    case State::Empty: return error = "ist eine leere Datenbank, kein KORVAL-Speicher", false;
    case State::Fault: return false;
  }
  return false;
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
