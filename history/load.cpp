// Loading a store's messages of a window into a result, and the checks of
// every stored value that the load and the figures share.
#include "history/load.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace history {

using results::Analysis;
using results::kNone;

namespace {

// Checks of stored values, as a merge checks its inputs.
bool DayFits(int64_t day) { return day >= 1 && day <= kLastDay; }
// Stored times are minutes since day 0. The lowest that passes is 1440, day 1 at 00:00; the
// highest is 47185919, the last minute of day 32767. What passes splits by 1440 into a day from 1
// to kLastDay and a minute of that day.
bool TimeFits(int64_t minutes) {
  return minutes >= kMinutesPerDay && minutes < (kLastDay + 1) * int64_t{kMinutesPerDay};
}

// The rows a load of the window should meet (version 2: what sums says),
// so that the message list is allocated once rather than grown to twice
// its size; never more than the file could hold (sums is checked only
// after the rows are read).
size_t ExpectedRows(Db& db, int version, Analysis kind, Window window) {
  if (version < 2) return 0;
  Statement rows(db, "SELECT sum(rows) FROM sums WHERE day BETWEEN ?1 AND ?2 AND kind IN (?3, ?4)");
  rows.BindInt(1, WindowFirstDay(window));
  rows.BindInt(2, WindowLastDay(window));
  const bool pms = kind == Analysis::Pms;
  rows.BindText(3, pms ? "P" : "N");
  rows.BindText(4, pms ? "P" : "L");
  if (!rows.Step() || !rows.IsInt(0) || rows.Int(0) <= 0) return 0;
  const int64_t expected = rows.Int(0);
  Statement pages(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
  // A stored message takes more than 16 bytes of the file.
  if (!pages.Step() || !pages.IsInt(0) || pages.Int(0) <= 0) return 0;
  return static_cast<size_t>(std::min(expected, pages.Int(0) / 16));
}

}  // namespace

int64_t WindowStart(Window window) {
  return int64_t{window.FirstDay == kNone ? 0 : window.FirstDay} * kMinutesPerDay;
}

// The end is exclusive, hence the day after the last one: a window ending on day 2 ends at 4320,
// so minute 4319 (day 2, 23:59) is still in it. An open end gives the upper bound of TimeFits.
int64_t WindowEnd(Window window) {
  return (int64_t{window.LastDay == kNone ? kLastDay : window.LastDay} + 1) * kMinutesPerDay;
}

int64_t WindowFirstDay(Window window) { return WindowStart(window) / kMinutesPerDay; }
int64_t WindowLastDay(Window window) { return WindowEnd(window) / kMinutesPerDay - 1; }

// The last two are the recording order (version 1: the row id) and the
// run; a reader of version 2 hashes all of them.
const char* const Loader::kColumns =
    "home, kind, box, no, written, exchanged, arrived, writer, we, wa, ea, day, seq, run";

const char* const kRunColumns =
    "id, analysis, now, days, block_hours, week_filter, listing, first_day, last_day, box_name, "
    "box_mark, merged_inputs, duplicates, walked, evaluated, added, skipped_deleted, "
    "skipped_not_candidate, skipped_no_arrival, skipped_no_written_time, "
    "skipped_minute_out_of_range, skipped_week_filter, skipped_sender_box";

// Version 2 reads the window's days from the table keyed by day; version
// 1 scans its whole table (its indexes lead with the kind).
std::string WindowRowsQuery(int version, RowOrder order) {
  if (version == 1)
    return "SELECT home, kind, box, no, written, exchanged, arrived, writer, we, wa, ea, day, "
           "rowid, run FROM messages NOT INDEXED WHERE kind IN (?1, ?2) AND exchanged >= ?3 AND "
           "exchanged < ?4 ORDER BY rowid";
  return std::string("SELECT ") + Loader::kColumns +
         " FROM messages WHERE day BETWEEN ?3 AND ?4 AND kind IN (?1, ?2) ORDER BY " +
         (order == RowOrder::Recorded ? "seq" : "day");
}

void BindWindowRows(Statement& s, int version, results::Analysis kind, Window window) {
  const bool pms = kind == results::Analysis::Pms;
  s.BindText(1, pms ? "P" : "N");
  s.BindText(2, pms ? "P" : "L");
  s.BindInt(3, version == 1 ? WindowStart(window) : WindowFirstDay(window));
  s.BindInt(4, version == 1 ? WindowEnd(window) : WindowLastDay(window));
}

bool Loader::Damaged(const std::string& what) {
  error_ =
      "ist besch\x84"
      "digt: " +
      what;
  return false;
}

// Step gives false at the end and on failure alike. Without this check after a loop, a read that
// broke off would pass for a complete one.
bool Loader::Ended(Statement& s) {
  if (s.Done()) return true;
  error_ = Fault("l\x84\xE1t sich nicht lesen", db_);
  return false;
}

bool Loader::Text(Statement& s, int column, std::string& out, const char* what) {
  // The length is checked before the bytes are copied. They are taken as a blob, which is how the
  // store writes names, so no text conversion touches them.
  if (!s.IsText(column) || s.Bytes(column) > kMaxText) return Damaged(what);
  out = s.Blob(column);
  return true;
}

bool Loader::Text(Statement& s, int column, results::Name& out, const char* what) {
  std::string text;
  if (!Text(s, column, text, what)) return false;
  out = results::Name(text);
  return true;
}

bool Loader::Boxes() {
  Statement s(db_, "SELECT id, name, mark, known FROM boxes ORDER BY id");
  while (s.Step()) {
    results::BoxId box;
    if (!Text(s, 1, box.Name, "boxes.name")) return false;
    if (kChecked && (!s.IsInt(0) || !s.IsInt(2) || !s.IsInt(3))) return Damaged("boxes");
    if (kChecked && version_ >= 2) {
      RowHash hash;
      hash.Columns(s, 0, 4);
      read_[{0, kBoxesPart}].Add(hash.Value());
    }
    const int64_t mark = s.Int(2), known = s.Int(3);
    if (mark < 0 || mark > 255 || (known != 0 && known != 1)) return Damaged("boxes");
    box.Mark = static_cast<char>(mark);
    box.Known = known == 1;
    boxes_[s.Int(0)] = box;
  }
  if (!Ended(s)) return false;
  if (!kChecked || version_ < 2) return true;
  return RunsAgree();
}

bool Loader::RunsAgree() {
  Statement s(db_, (std::string("SELECT ") + kRunColumns + " FROM runs").c_str());
  while (s.Step()) {
    RowHash hash;
    if (!hash.Columns(s, 0, 23)) return Damaged("runs");
    read_[{0, kRunsPart}].Add(hash.Value());
  }
  if (!Ended(s)) return false;
  std::string damaged;
  for (const char part : {kBoxesPart, kRunsPart}) {
    Tallies one;
    if (const auto it = read_.find({0, part}); it != read_.end()) one.insert(*it);
    if (SumsAgree(db_, 0, 0, std::string_view(&part, 1), one, damaged)) continue;
    if (!damaged.empty()) return Damaged(damaged);
    error_ = Fault("l\x84\xE1t sich nicht lesen", db_);
    return false;
  }
  read_.clear();
  return true;
}

bool Loader::RowsAgree(Analysis kind, Window window) {
  if (!kChecked || version_ < 2) return true;
  std::string damaged;
  if (SumsAgree(db_, WindowFirstDay(window), WindowLastDay(window),
                kind == Analysis::Pms ? "P" : "NL", read_, damaged))
    return true;
  if (!damaged.empty()) return Damaged(damaged);
  error_ = Fault("l\x84\xE1t sich nicht lesen", db_);
  return false;
}

// Of a box's runs over the same window only the latest counts (a day
// recorded twice).
bool Loader::Runs(Analysis kind, Window window, results::Result& result, uint64_t& evaluated) {
  Statement s(db_,
              "SELECT now, days, block_hours, week_filter, listing, first_day, last_day, "
              "merged_inputs, duplicates, evaluated, skipped_deleted, skipped_not_candidate, "
              "skipped_no_arrival, skipped_no_written_time, skipped_minute_out_of_range, "
              "skipped_week_filter, skipped_sender_box, box_name, box_mark FROM runs AS r WHERE "
              "analysis = ?1 AND "
              "(first_day IS NULL OR first_day <= ?3) AND "
              "coalesce(last_day, now / 1440) >= ?2 AND NOT EXISTS (SELECT 1 FROM runs AS s "
              "WHERE s.id > r.id AND s.analysis = r.analysis AND s.first_day IS r.first_day "
              "AND coalesce(s.last_day, s.now / 1440) = coalesce(r.last_day, r.now / 1440) "
              "AND s.box_name = r.box_name AND s.box_mark = r.box_mark) ORDER BY id");
  s.BindText(1, kind == Analysis::Pms ? "pms" : "public");
  s.BindInt(2, window.FirstDay == kNone ? 0 : window.FirstDay);
  s.BindInt(3, window.LastDay == kNone ? kLastDay : window.LastDay);
  results::RunInfo& info = result.Info;
  bool first = true;
  while (s.Step()) {
    for (int c = 0; kChecked && c <= 16; ++c)
      if (c == 3 ? !s.IsNull(c) && !s.IsText(c)
                 : !s.IsInt(c) && !((c == 5 || c == 6) && s.IsNull(c)))
        return Damaged("runs");
    const int64_t now = s.Int(0), days = s.Int(1), hours = s.Int(2);
    const std::string filter = s.IsNull(3) ? "" : s.Text(3);
    if (!TimeFits(now) || days < 0 || days > kLastDay || hours < 1 || hours > 6 || hours == 5 ||
        (!filter.empty() && filter != "mo-fr" && filter != "sa-so"))
      return Damaged("runs");
    const int32_t firstDay = s.IsNull(5) ? kNone : static_cast<int32_t>(s.Int(5));
    const int32_t lastDay = s.IsNull(6) ? kNone : static_cast<int32_t>(s.Int(6));
    if ((firstDay != kNone && !DayFits(firstDay)) || (lastDay != kNone && !DayFits(lastDay)))
      return Damaged("runs");
    for (int c = 7; c <= 16; ++c)
      if (s.Int(c) < 0 || s.Int(c) > UINT32_MAX) return Damaged("runs");
    const int32_t nowDay = static_cast<int32_t>(now / kMinutesPerDay);
    const int32_t nowMinute = static_cast<int32_t>(now % kMinutesPerDay);
    const int32_t until = lastDay != kNone ? lastDay : nowDay;
    if (first || std::tie(nowDay, nowMinute) > std::tie(info.NowDay, info.NowMinute)) {
      info.NowDay = nowDay, info.NowMinute = nowMinute;
      info.BlockHours = static_cast<uint16_t>(hours);
    }
    // The store keeps the messages of filtered runs and of others alike:
    // its figures have no weekday filter.
    if (first) {
      info.FirstDay = firstDay, info.LastDay = until;
      info.Days = static_cast<uint16_t>(days);
    } else {
      if (firstDay == kNone || (info.FirstDay != kNone && firstDay < info.FirstDay))
        info.FirstDay = firstDay;
      info.LastDay = std::max(info.LastDay, until);
      info.Days = std::max(info.Days, static_cast<uint16_t>(days));
    }
    first = false;
    if (s.Int(7) == 0) {  // a run names its box; a merge's boxes come with its messages
      results::BoxId box;
      if (!Text(s, 17, box.Name, "runs.box_name") || s.Int(18) < 0 || s.Int(18) > 255)
        return Damaged("runs");
      box.Mark = static_cast<char>(s.Int(18));
      runBoxes_.push_back({{firstDay, nowDay, nowMinute}, box});
    }
    result.MergedInputs += std::max<uint32_t>(1, static_cast<uint32_t>(s.Int(7)));
    result.Duplicates += static_cast<uint32_t>(s.Int(8));
    evaluated += static_cast<uint64_t>(s.Int(9));
    for (int r = 0; r < results::kSkipReasons; ++r)
      result.Counts.Skipped[r] += static_cast<uint32_t>(s.Int(10 + r));
  }
  if (!Ended(s)) return false;
  // In the order a merge of the runs' documents takes them: by window.
  std::stable_sort(runBoxes_.begin(), runBoxes_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [order, box] : runBoxes_) AddHome(box, result);
  return true;
}

// The home of a box: its index in result.Homes, entered where it is new.
uint16_t Loader::AddHome(const results::BoxId& box, results::Result& result) {
  for (size_t h = 0; h < result.Homes.size(); ++h) {
    const results::BoxId& home = result.Homes[h];
    if (home.Name == box.Name && home.Mark == box.Mark && home.Known == box.Known)
      return static_cast<uint16_t>(h);
  }
  result.Homes.push_back(box);
  return static_cast<uint16_t>(result.Homes.size() - 1);
}

bool Loader::Row(Statement& s, Analysis kind, results::Result& result, results::Message& m) {
  m = results::Message{};
  // Each column's type once: SQLite's type call costs as much as a value.
  ValueType type[kColumnCount];
  for (int c = 0; c < kColumnCount; ++c) type[c] = s.Type(c);
  const auto isNull = [&](int c) { return type[c] == ValueType::Null; };
  const auto isText = [&](int c) {
    return type[c] == ValueType::Text || type[c] == ValueType::Blob;
  };
  if (kChecked) {
    for (const int c : {0, 3, 4, 5, 11, 12, 13})
      if (type[c] != ValueType::Int) return Damaged("messages: Typ");
    for (const int c : {6, 8, 9, 10})
      if (type[c] != ValueType::Int && !isNull(c)) return Damaged("messages: Typ");
  }
  const std::string_view k = isText(1) ? s.View(1) : std::string_view();
  const bool pms = kind == Analysis::Pms;
  if (pms ? k != "P" : k != "N" && k != "L") return Damaged("messages.kind");
  m.Kind = k[0];
  const int64_t home = s.Int(0), no = s.Int(3), written = s.Int(4), exchanged = s.Int(5);
  if (home != lastHome_) {
    const auto box = boxes_.find(home);
    if (box == boxes_.end()) return Damaged("messages.home");
    auto it = homeOf_.find(home);
    if (it == homeOf_.end()) {
      if (result.Homes.size() >= 65535) return Damaged("boxes");
      it = homeOf_.emplace(home, AddHome(box->second, result)).first;
    }
    lastHome_ = home, lastHomeIndex_ = it->second;
  }
  m.Home = lastHomeIndex_;
  for (const int c : {2, 7})
    if (!isText(c) || s.Bytes(c) > kMaxText)
      return Damaged(c == 2 ? "messages.box" : "messages.writer");
  const std::string_view boxText = s.View(2), writerText = s.View(7);
  m.Box = results::Name(boxText);
  m.Writer = results::Name(writerText);
  if (no < 0 || no > 65535 || !TimeFits(written) || !TimeFits(exchanged) ||
      s.Int(11) != exchanged / kMinutesPerDay)
    return Damaged("messages");
  m.MsgNo = static_cast<uint16_t>(no);
  m.WrittenDay = static_cast<int32_t>(written / kMinutesPerDay);
  m.WrittenMinute = static_cast<int32_t>(written % kMinutesPerDay);
  m.ExchDay = static_cast<int32_t>(exchanged / kMinutesPerDay);
  m.ExchMinute = static_cast<int32_t>(exchanged % kMinutesPerDay);
  const int64_t arrived = isNull(6) ? 0 : s.Int(6);
  if (!isNull(6)) {
    if (!TimeFits(arrived)) return Damaged("messages.arrived");
    m.ArrivalDay = static_cast<int32_t>(arrived / kMinutesPerDay);
    m.ArrivalMinute = static_cast<int32_t>(arrived % kMinutesPerDay);
  }
  int32_t* const times[] = {&m.WE, &m.WA, &m.EA};
  int64_t runTimes[3] = {};
  for (int t = 0; t < 3; ++t) {
    if (isNull(8 + t)) continue;
    const int64_t value = runTimes[t] = s.Int(8 + t);
    if (value < 0 || value > INT32_MAX) return Damaged("messages");
    *times[t] = static_cast<int32_t>(value);
  }
  const bool we = m.WE != kNone, wa = m.WA != kNone, ea = m.EA != kNone;
  const bool fits = m.Kind == results::kNetwork ? wa && !we && !ea
                    : m.Kind == results::kLocal ? we && !wa && !ea
                                                : we && wa && ea && m.ArrivalDay != kNone;
  if (!fits) return Damaged("messages: Laufzeiten passen nicht zur Art");
  if (kChecked && version_ >= 2) {
    // The hash of kColumns from the values read (RowHash::Columns would
    // read them again).
    RowHash hash;
    const auto optional = [&](int c, int64_t value) { isNull(c) ? hash.Null() : hash.Int(value); };
    hash.Int(home);
    hash.Bytes(k);
    hash.Bytes(boxText);
    hash.Int(no);
    hash.Int(written);
    hash.Int(exchanged);
    optional(6, arrived);
    hash.Bytes(writerText);
    for (int t = 0; t < 3; ++t) optional(8 + t, runTimes[t]);
    hash.Int(exchanged / kMinutesPerDay);
    hash.Int(s.Int(12));
    hash.Int(s.Int(13));
    const Part part{m.ExchDay, m.Kind};
    if (part != lastPart_) {
      lastPart_ = part;
      lastTally_ = &read_[part];
    }
    lastTally_->Add(hash.Value());
  }
  return true;
}

int Loader::HomeIndexOf(int64_t id) const {
  const auto it = homeOf_.find(id);
  return it == homeOf_.end() ? -1 : it->second;
}

// Counts.Evaluated must be set before the call, and the runs' skip counts added: Walked and the
// duplicates are worked out from them.
void Loader::Finish(results::Result& result, Window window, uint64_t evaluated) {
  results::Coverage& c = result.Counts;
  c.Walked = c.Evaluated;
  for (uint32_t n : c.Skipped) c.Walked += n;
  // Messages that the runs evaluated more than once: known for the whole
  // store only (a narrower window cuts runs whose other messages it leaves
  // out).
  const bool whole = window.FirstDay == kNone && window.LastDay == kNone;
  // If the runs evaluated 120 messages in all and the store holds 100, 20 were duplicates. The
  // comparison also keeps the unsigned subtraction from wrapping.
  if (whole && evaluated > c.Evaluated)
    result.Duplicates +=
        static_cast<uint32_t>(std::min<uint64_t>(evaluated - c.Evaluated, UINT32_MAX));
  results::RunInfo& info = result.Info;
  if (window.FirstDay != kNone) info.FirstDay = window.FirstDay;
  if (window.LastDay != kNone) info.LastDay = window.LastDay;
  if (result.MergedInputs == 0) info.NowDay = info.LastDay != kNone ? info.LastDay : 1;
  // Both ends count: days 10 to 16 are 7 days. A window whose end lies before its start gives 0
  // instead of a negative number that the cast would turn into a large one.
  if (info.FirstDay != kNone && info.LastDay != kNone)
    info.Days = static_cast<uint16_t>(std::clamp(info.LastDay - info.FirstDay + 1, 0, 32767));
  // front() below needs at least one home.
  if (result.Homes.empty()) result.Homes.push_back(results::BoxId{});
  // The own box as a merge names it: the known boxes' names, the mark
  // where all share it.
  info.OwnBoxName.clear();
  info.OwnBoxMark = result.Homes.front().Mark;
  std::vector<std::string> names;
  for (const results::BoxId& home : result.Homes) {
    if (home.Known && std::find(names.begin(), names.end(), home.Name) == names.end())
      names.push_back(home.Name);
    // Once 0 the mark stays 0, since a later home either has 0 too or sets it again.
    if (home.Mark != info.OwnBoxMark) info.OwnBoxMark = 0;
  }
  for (const std::string& name : names)
    info.OwnBoxName += (info.OwnBoxName.empty() ? "" : ", ") + name;
  info.Listing = false;
}

namespace {

bool LoadFrom(Db& db, int version, Analysis kind, Window window, results::Result& result,
              std::string& error) {
  result = results::Result{};
  result.Info.Kind = kind;
  Loader loader(db, error, version);
  uint64_t evaluated = 0;
  if (!loader.Boxes() || !loader.Runs(kind, window, result, evaluated)) return false;
  result.Messages.reserve(ExpectedRows(db, version, kind, window));
  Statement s(db, WindowRowsQuery(version, RowOrder::Recorded).c_str());
  BindWindowRows(s, version, kind, window);
  results::Message m;
  while (s.Step()) {
    if (!loader.Row(s, kind, result, m)) return false;
    result.Messages.push_back(std::move(m));
  }
  if (!loader.Ended(s) || !loader.RowsAgree(kind, window)) return false;
  result.Counts.Evaluated = static_cast<uint32_t>(result.Messages.size());
  Loader::Finish(result, window, evaluated);
  return true;
}

}  // namespace

bool Load(const std::string& hostPath, Analysis kind, Window window, results::Result& result,
          std::string& error) {
  Db db;
  int version = 0;
  result = results::Result{};
  result.Info.Kind = kind;
  if (!OpenForReading(db, hostPath, version, error)) return false;
  if (!LoadFrom(db, version, kind, window, result, error)) return false;
  db.Exec("COMMIT");
  return true;
}

struct Reader::Session {
  Db db;
  int version = 0;
};

Reader::Reader() = default;
Reader::~Reader() {
  if (session_) session_->db.Exec("COMMIT");
}

bool Reader::Open(const std::string& hostPath, std::string& error) {
  auto session = std::make_shared<Session>();
  if (!OpenForReading(session->db, hostPath, session->version, error)) return false;
  session_ = std::move(session);
  return true;
}

int Reader::Version() const { return session_ ? session_->version : 0; }

bool Reader::Load(Analysis kind, Window window, results::Result& result, std::string& error) {
  return LoadFrom(session_->db, session_->version, kind, window, result, error);
}

bool Reader::ScanDays(Analysis kind, Window window, results::Result& result,
                      const std::function<void(DayMessages&)>& use, std::string& error) {
  result = results::Result{};
  result.Info.Kind = kind;
  error.clear();
  if (session_->version < 2) return false;
  Db& db = session_->db;
  Loader loader(db, error, session_->version);
  uint64_t evaluated = 0;
  if (!loader.Boxes() || !loader.Runs(kind, window, result, evaluated)) return false;
  Statement s(db, WindowRowsQuery(session_->version, RowOrder::Days).c_str());
  BindWindowRows(s, session_->version, kind, window);
  DayMessages day;
  uint64_t count = 0;
  const auto endDay = [&] {
    if (day.empty()) return;
    std::stable_sort(day.begin(), day.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    use(day);
    day.clear();
  };
  results::Message m;
  while (s.Step()) {
    if (!loader.Row(s, kind, result, m)) return false;
    if (!day.empty() && day.back().second.ExchDay != m.ExchDay) endDay();
    const int64_t seq = s.Int(Loader::kSeq);
    day.emplace_back(seq, std::move(m));
    ++count;
  }
  if (!loader.Ended(s)) return false;
  endDay();
  if (!loader.RowsAgree(kind, window)) return false;
  result.Counts.Evaluated = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
  Loader::Finish(result, window, evaluated);
  return true;
}

bool Reader::Sums(Analysis kind, std::vector<PartSum>& parts, std::string& error) {
  parts.clear();
  error.clear();
  if (session_->version < 2) return false;
  Statement s(session_->db,
              "SELECT day, kind, rows, hash FROM sums WHERE (day > 0 AND kind IN (?1, ?2)) OR "
              "(day = 0 AND kind = 'B') ORDER BY day, kind");
  const bool pms = kind == Analysis::Pms;
  s.BindText(1, pms ? "P" : "N");
  s.BindText(2, pms ? "P" : "L");
  while (s.Step()) {
    if (!s.IsInt(0) || !s.IsText(1) || s.Bytes(1) != 1 || !s.IsInt(2) || !s.IsInt(3)) {
      error =
          "ist besch\x84"
          "digt: sums";
      return false;
    }
    parts.push_back(
        {s.Int(0), s.View(1)[0], static_cast<uint64_t>(s.Int(2)), static_cast<uint64_t>(s.Int(3))});
  }
  if (s.Done()) return true;
  error = Fault("l\x84\xE1t sich nicht lesen", session_->db);
  return false;
}

bool Reader::Shell(Analysis kind, uint64_t messages, const std::vector<results::BoxId>& rowHomes,
                   results::Result& result, std::string& error) {
  result = results::Result{};
  result.Info.Kind = kind;
  error.clear();
  if (session_->version < 2) return false;
  Loader loader(session_->db, error, session_->version);
  uint64_t evaluated = 0;
  if (!loader.Boxes() || !loader.Runs(kind, {}, result, evaluated)) return false;
  if (messages > 0)
    for (const results::BoxId& home : rowHomes) loader.AddRowHome(home, result);
  result.Counts.Evaluated = static_cast<uint32_t>(std::min<uint64_t>(messages, UINT32_MAX));
  Loader::Finish(result, {}, evaluated);
  return true;
}

}  // namespace history
