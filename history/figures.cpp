// The figures of a store's window computed from its database without
// holding the messages: one pass over the window's rows for the counts, the
// sums by block of hours and the slowest messages. Of version 2 the same
// pass, in the order of the days, gives the run-time counts of each day
// and of each peer box; of version 1 they come from its (kind, day, run
// time) and (kind, box, run time) indexes. Every row read is checked (and
// of version 2 added up against the store's checksums).
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/load.h"
#include "results/precomputed.h"
#include "results/trend.h"

namespace history {

namespace {

using results::Analysis;
using results::Histogram;
using results::Measure;
using results::Message;
using results::Summary;

struct Column {
  char Kind;
  const char* Name;
};

Column ColumnOf(Measure measure) {
  switch (measure) {
    case Measure::NetWA: return {'N', "wa"};
    case Measure::LocalWE: return {'L', "we"};
    case Measure::PmWE: return {'P', "we"};
    case Measure::PmWA: return {'P', "wa"};
    case Measure::PmEA: return {'P', "ea"};
  }
  return {'N', "wa"};
}

// A public message by its own run time; a PM by W->A.
int32_t RankedTime(const Message& m) { return m.Kind == results::kLocal ? m.WE : m.WA; }

// A message and its place in the recording order.
struct Ranked {
  Message M;
  int64_t Seq;
  // Slower first, among equal times the one recorded first.
  bool Before(const Ranked& other) const {
    const int32_t a = RankedTime(M), b = RankedTime(other.M);
    return a > b || (a == b && Seq < other.Seq);
  }
};

// Keeps the n slowest, earlier recorded rows first among equal times.
void KeepSlowest(std::vector<Ranked>& slowest, const Message& m, int64_t seq, size_t n) {
  const Ranked r{m, seq};
  if (slowest.size() >= n && slowest.back().Before(r)) return;
  const auto at =
      std::find_if(slowest.begin(), slowest.end(), [&](const Ranked& s) { return r.Before(s); });
  slowest.insert(at, r);
  if (slowest.size() > n) slowest.pop_back();
}

void AddSums(results::HourSums& sums, const Message& m, int blockMinutes) {
  const int k = results::KindIndex(m.Kind);
  for (results::BlockSums* b : {&sums.ByWritten[k][m.WrittenMinute / blockMinutes],
                                &sums.ByExchange[k][m.ExchMinute / blockMinutes]}) {
    b->Count += 1;
    b->WE += m.WE == results::kNone ? 0 : m.WE;
    b->WA += m.WA == results::kNone ? 0 : m.WA;
    b->EA += m.EA == results::kNone ? 0 : m.EA;
  }
}

// Adds one more (value, count) to a histogram whose values come in order.
void Count(Histogram& histogram, int32_t value, uint32_t n) {
  if (!histogram.empty() && histogram.back().first == value)
    histogram.back().second += n;
  else
    histogram.emplace_back(value, n);
}

// Counts by run time, in value order: one slot per minute for the small
// run times that most are, a map for the others.
class ValueCounts {
 public:
  void Add(int32_t value, uint64_t n) {
    if (value >= 0 && value < kDense) {
      const auto at = static_cast<size_t>(value);
      if (at >= dense_.size())
        dense_.resize(std::min<size_t>(kDense, std::max<size_t>(at + 1, dense_.size() * 2)), 0);
      dense_[at] += n;
    } else {
      sparse_[value] += n;
    }
  }
  Histogram Counts() const {
    Histogram histogram;
    const auto add = [&](int32_t value, uint64_t n) {
      histogram.emplace_back(value, static_cast<uint32_t>(n));
    };
    for (auto it = sparse_.begin(); it != sparse_.end() && it->first < 0; ++it)
      add(it->first, it->second);
    for (size_t v = 0; v < dense_.size(); ++v)
      if (dense_[v] > 0) add(static_cast<int32_t>(v), dense_[v]);
    for (auto it = sparse_.lower_bound(kDense); it != sparse_.end(); ++it)
      add(it->first, it->second);
    return histogram;
  }
  void Clear() {
    std::fill(dense_.begin(), dense_.end(), 0);
    sparse_.clear();
  }

 private:
  static constexpr int32_t kDense = 1 << 14;
  std::vector<uint64_t> dense_;
  std::map<int32_t, uint64_t> sparse_;
};

// One measure's run-time counts, fed in the order of exchange days: the
// summary of each day, of each trend period and of the window.
struct Counter {
  size_t Index;
  size_t Measures;
  results::TrendUnit Unit;
  std::map<int32_t, std::vector<Summary>>& Days;
  std::map<int32_t, std::vector<Summary>>& PeriodMeasures;
  int64_t day = -1;
  int32_t period = -1;
  Histogram today = {};
  ValueCounts overall = {}, inPeriod = {};

  bool Trend() const { return Unit != results::TrendUnit::None; }

  void Add(int64_t d, int32_t value, uint32_t n) {
    if (d != day) {
      EndDay(), day = d;
      const int32_t p = Trend() ? results::PeriodStart(static_cast<int32_t>(d), Unit) : -1;
      if (Trend() && p != period) EndPeriod(), period = p;
    }
    today.emplace_back(value, n);
  }
  void EndDay() {
    if (day < 0) return;
    std::sort(today.begin(), today.end());
    Histogram histogram;
    for (const auto& [value, n] : today) Count(histogram, value, n);
    auto& row = Days[static_cast<int32_t>(day)];
    row.resize(Measures);
    row[Index] = results::SummarizeCounts(histogram);
    for (const auto& [value, n] : histogram) {
      overall.Add(value, n);
      if (Trend()) inPeriod.Add(value, n);
    }
    today.clear();
  }
  void EndPeriod() {
    if (period < 0) return;
    auto& row = PeriodMeasures[period];
    row.resize(Measures);
    row[Index] = results::SummarizeCounts(inPeriod.Counts());
    inPeriod.Clear();
  }
  Summary Finish() {
    EndDay();
    EndPeriod();
    return results::SummarizeCounts(overall.Counts());
  }
};

// Counts by a 64-bit key in one open-addressed table: no node per key.
class FlatCounts {
 public:
  void Add(uint64_t key) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = Find(key);
    if (slot.Count == 0) slot.Key = key, ++used_;
    ++slot.Count;
  }
  template <typename Use>
  void ForEach(Use use) const {
    for (const Slot& slot : slots_)
      if (slot.Count > 0) use(slot.Key, slot.Count);
  }

 private:
  struct Slot {
    uint64_t Key = 0;
    uint32_t Count = 0;
  };
  Slot& Find(uint64_t key) {
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
    while (slots_[at].Count > 0 && slots_[at].Key != key) at = (at + 1) & mask;
    return slots_[at];
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    for (const Slot& slot : old)
      if (slot.Count > 0) Find(slot.Key) = slot;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

struct Computer {
  Db& db;
  Loader& loader;
  Analysis kind;
  Window window;
  results::Result& result;
  results::Precomputed& figures;
  std::vector<uint32_t> rowCounts = {};  // messages with each measure, by the rows
  std::map<int32_t, std::vector<Summary>> days = {};
  std::vector<Counter> counters = {};  // version 2: the measures, from the rows
  std::vector<Ranked> slowest = {};
  // Version 2: the main measure's counts by peer box, from the rows, keyed
  // by the box's place in peerBoxes (16 bits), a group (17 bits; 0: the
  // window, 1 + home: a receiver) and the run time (31 bits); those of the
  // trend period the rows are in (by box and run time), summed up when it
  // ends (the rows come by day).
  std::unordered_map<const void*, uint16_t> peerIndex = {};
  std::vector<results::Name> peerBoxes = {};
  FlatCounts boxCounts = {};
  FlatCounts periodBoxCounts = {};
  int32_t openPeriod = -1;
  // --trend: per period start its messages, measures and peer boxes.
  std::map<int32_t, uint32_t> periodCounts = {};
  std::map<int32_t, std::vector<Summary>> periodMeasures = {};
  std::map<int32_t, std::vector<results::BoxRow>> periodBoxes = {};

  bool Trend() const { return result.Trend != results::TrendUnit::None; }
  // The trend period of a day (rows come by day: the last one is kept).
  mutable int32_t lastDay = -1, lastPeriod = 0;
  int32_t PeriodOf(int32_t day) const {
    if (day != lastDay) lastDay = day, lastPeriod = results::PeriodStart(day, result.Trend);
    return lastPeriod;
  }

  // The indexes of a damaged file can disagree with its rows.
  bool Agrees(uint64_t fromIndex, size_t measure) {
    return fromIndex == rowCounts[measure] || loader.Damaged("Indexe passen nicht zu den Msgs");
  }

  int Version() const { return loader.Version(); }

  Counter MakeCounter(size_t index, size_t measures) {
    return Counter{index, measures, result.Trend, days, periodMeasures};
  }

  // Every row of the window once, checked; of version 2 by day, with the
  // run-time counts of each day.
  bool EveryRow() {
    Statement s(db, WindowRowsQuery(Version(), RowOrder::Days).c_str());
    BindWindowRows(s, Version(), kind, window);
    Begin();
    Message m;
    while (s.Step()) {
      if (!loader.Row(s, kind, result, m) || !Take(m, s.Int(Loader::kSeq))) return false;
    }
    End();
    return loader.Ended(s) && loader.RowsAgree(kind, window);
  }

  std::vector<results::Measure> measureList = {};
  char mainKind = 0;
  uint32_t count = 0;

  void Begin() {
    measureList = results::MeasuresOf(kind);
    rowCounts.assign(measureList.size(), 0);
    mainKind = ColumnOf(results::MainMeasure(kind)).Kind;
    if (Version() >= 2)
      for (size_t i = 0; i < measureList.size(); ++i)
        counters.push_back(MakeCounter(i, measureList.size()));
  }

  // One checked row (of version 2 in the order of the days).
  bool Take(const Message& m, int64_t seq) {
    const bool counting = Version() >= 2;
    ++count;
    if (Trend()) ++periodCounts[PeriodOf(m.ExchDay)];
    for (size_t i = 0; i < measureList.size(); ++i) {
      const int32_t t = results::RunTime(m, measureList[i]);
      if (t == results::kNone) continue;
      ++rowCounts[i];
      if (counting) counters[i].Add(m.ExchDay, t, 1);
    }
    AddSums(figures.Sums, m, result.Info.BlockHours * 60);
    if (kind == Analysis::Public || m.Kind == results::kPm) KeepSlowest(slowest, m, seq, 10);
    return !(counting && m.Kind == mainKind && !CountBox(m));
  }

  void End() {
    result.Counts.Evaluated = count;
    for (Ranked& r : slowest) figures.Slowest.push_back(std::move(r.M));
    slowest.clear();
  }

  // Version 1: a measure's run-time counts by day, in index order.
  bool Measure(size_t index, results::Measure measure, size_t measures) {
    const Column c = ColumnOf(measure);
    const std::string sql = std::string("SELECT day, ") + c.Name + ", count(*) FROM messages " +
                            "INDEXED BY messages_day_" + c.Name + " WHERE kind = '" + c.Kind +
                            "' AND day BETWEEN ?1 AND ?2 AND " + c.Name +
                            " IS NOT NULL GROUP BY day, " + c.Name + " ORDER BY day, " + c.Name;
    Statement s(db, sql.c_str());
    s.BindInt(1, WindowStart(window) / kMinutesPerDay);
    s.BindInt(2, WindowEnd(window) / kMinutesPerDay - 1);
    Counter counter = MakeCounter(index, measures);
    while (s.Step()) {
      if (!s.IsInt(0) || !s.IsInt(1) || !s.IsInt(2)) return loader.Damaged("messages: Typ");
      counter.Add(s.Int(0), static_cast<int32_t>(s.Int(1)), static_cast<uint32_t>(s.Int(2)));
    }
    figures.Measures[index] = counter.Finish();
    return loader.Ended(s) && Agrees(figures.Measures[index].Count, index);
  }

  bool Distributions() {
    const std::vector<results::Measure> measures = results::MeasuresOf(kind);
    figures.Measures.resize(measures.size());
    if (Version() >= 2) {
      for (size_t i = 0; i < measures.size(); ++i) figures.Measures[i] = counters[i].Finish();
    } else {
      for (size_t i = 0; i < measures.size(); ++i)
        if (!Measure(i, measures[i], measures.size())) return false;
    }
    for (auto& [day, perMeasure] : days) {
      perMeasure.resize(measures.size());
      figures.Days.push_back({day, std::move(perMeasure)});
    }
    return true;
  }

  // The receivers of the net matrix: the known boxes, by name and mark.
  std::vector<int> Receivers() {
    std::vector<int> homes;
    for (size_t h = 0; h < result.Homes.size(); ++h)
      if (result.Homes[h].Known) homes.push_back(static_cast<int>(h));
    std::stable_sort(homes.begin(), homes.end(), [&](int a, int b) {
      const results::BoxId &x = result.Homes[a], &y = result.Homes[b];
      return std::tie(x.Name, x.Mark) < std::tie(y.Name, y.Mark);
    });
    for (int h : homes) figures.Matrix.Receivers.push_back(result.Homes[h]);
    return homes;
  }

  // One peer box's figures: over the window, by period, by receiver.
  void EmitBox(const std::string& box, const Histogram& all, std::map<int, Histogram>& byHome,
               const std::map<int32_t, Histogram>& byPeriod, const std::vector<int>& receivers) {
    figures.Boxes.push_back({box, results::SummarizeCounts(all)});
    for (const auto& [start, histogram] : byPeriod)
      periodBoxes[start].push_back({box, results::SummarizeCounts(histogram)});
    if (kind == Analysis::Public && !byHome.empty()) {
      figures.Matrix.Senders.push_back(box);
      std::vector<Summary> row;
      for (int h : receivers) row.push_back(results::SummarizeCounts(byHome[h]));
      figures.Matrix.Cells.push_back(std::move(row));
    }
  }

  // Version 2: a row of the main measure's kind counted for its peer box.
  bool CountBox(const Message& m) {
    const auto [at, added] =
        peerIndex.emplace(m.Box.Handle(), static_cast<uint16_t>(peerBoxes.size()));
    if (added) {
      if (peerBoxes.size() >= 65535) return loader.Damaged("messages.box");
      peerBoxes.push_back(m.Box);
    }
    const uint64_t box = uint64_t{at->second} << 48;
    const uint64_t value = static_cast<uint32_t>(m.WA);  // 0..INT32_MAX, checked
    boxCounts.Add(box | value);
    if (kind == Analysis::Public && result.Homes[m.Home].Known)
      boxCounts.Add(box | (uint64_t{1} + m.Home) << 31 | value);
    if (Trend()) {
      const int32_t start = PeriodOf(m.ExchDay);
      if (start != openPeriod) EndBoxPeriod(), openPeriod = start;
      periodBoxCounts.Add(box | value);
    }
    return true;
  }

  // The peer boxes of the open trend period, in byte order of their names.
  void EndBoxPeriod() {
    if (openPeriod < 0) return;
    std::map<uint32_t, Histogram> byBox;
    periodBoxCounts.ForEach([&](uint64_t key, uint32_t n) {
      byBox[static_cast<uint32_t>(key >> 48)].emplace_back(static_cast<int32_t>(key & 0x7FFFFFFF),
                                                           n);
    });
    std::vector<uint32_t> order;
    for (const auto& [index, histogram] : byBox) order.push_back(index);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return peerBoxes[a].str() < peerBoxes[b].str(); });
    auto& rows = periodBoxes[openPeriod];
    for (const uint32_t index : order) {
      Histogram& histogram = byBox[index];
      std::sort(histogram.begin(), histogram.end());
      rows.push_back({peerBoxes[index], results::SummarizeCounts(histogram)});
    }
    periodBoxCounts = FlatCounts{};
    openPeriod = -1;
  }

  // Peer boxes and, for public messages, the net matrix: the main run
  // time's counts by box, the boxes in byte order. Version 2 counted them
  // in its pass over the rows; version 1 reads its (kind, box, run time)
  // index.
  bool Boxes() {
    const std::vector<int> receivers = kind == Analysis::Public ? Receivers() : std::vector<int>{};
    if (Version() >= 2) {
      EndBoxPeriod();
      // Each box's groups: run time and count, sorted.
      std::vector<std::map<uint32_t, Histogram>> groups(peerBoxes.size());
      boxCounts.ForEach([&](uint64_t key, uint32_t n) {
        groups[key >> 48][static_cast<uint32_t>(key >> 31) & 0x1FFFF].emplace_back(
            static_cast<int32_t>(key & 0x7FFFFFFF), n);
      });
      std::vector<size_t> order(peerBoxes.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(),
                [&](size_t a, size_t b) { return peerBoxes[a].str() < peerBoxes[b].str(); });
      for (const size_t i : order) {
        Histogram all;
        std::map<int, Histogram> byHome;
        std::map<int32_t, Histogram> byPeriod;
        for (auto& [group, histogram] : groups[i]) {
          std::sort(histogram.begin(), histogram.end());
          if (group == 0)
            all = std::move(histogram);
          else
            byHome[static_cast<int>(group - 1)] = std::move(histogram);
        }
        EmitBox(peerBoxes[i], all, byHome, byPeriod, receivers);
      }
      return SortBoxes(true);
    }
    const Column c = ColumnOf(results::MainMeasure(kind));
    Statement s(db, (std::string("SELECT box, wa, home, exchanged FROM messages INDEXED BY "
                                 "messages_box_wa WHERE kind = '") +
                     c.Kind + "' AND exchanged >= ?1 AND exchanged < ?2 ORDER BY box, wa")
                        .c_str());
    s.BindInt(1, WindowStart(window));
    s.BindInt(2, WindowEnd(window));
    std::string box;
    Histogram all;
    std::map<int, Histogram> byHome;
    std::map<int32_t, Histogram> byPeriod;
    bool started = false;
    const auto endBox = [&] {
      if (started) EmitBox(box, all, byHome, byPeriod, receivers);
      all.clear();
      byHome.clear();
      byPeriod.clear();
    };
    while (s.Step()) {
      if (kChecked && (!s.IsText(0) || !s.IsInt(1) || !s.IsInt(2) || !s.IsInt(3)))
        return loader.Damaged("messages: Typ");
      const std::string b = s.Blob(0);
      if (!started || b != box) endBox(), box = b, started = true;
      const auto value = static_cast<int32_t>(s.Int(1));
      Count(all, value, 1);
      const int home = loader.HomeIndexOf(s.Int(2));
      if (kind == Analysis::Public && home >= 0 && result.Homes[home].Known)
        Count(byHome[home], value, 1);
      if (Trend())
        Count(byPeriod[PeriodOf(static_cast<int32_t>(s.Int(3) / kMinutesPerDay))], value, 1);
    }
    endBox();
    return SortBoxes(loader.Ended(s));
  }

  // The boxes by their count; their total is the main measure's.
  bool SortBoxes(bool read) {
    std::stable_sort(figures.Boxes.begin(), figures.Boxes.end(),
                     [](const results::BoxRow& a, const results::BoxRow& b) {
                       return a.Figures.Count > b.Figures.Count;
                     });
    if (!read) return false;
    uint64_t total = 0;
    for (const results::BoxRow& row : figures.Boxes) total += row.Figures.Count;
    const std::vector<results::Measure> measures = results::MeasuresOf(kind);
    const size_t main = static_cast<size_t>(
        std::find(measures.begin(), measures.end(), results::MainMeasure(kind)) - measures.begin());
    return Agrees(total, main);
  }

  // The periods in order, each with its figures.
  void Periods() {
    const size_t measures = results::MeasuresOf(kind).size();
    for (const auto& [start, count] : periodCounts) {
      results::TrendPeriod p;
      p.FromDay = start;
      p.ToDay = results::PeriodEnd(start, result.Trend);
      p.Count = count;
      p.Measures = periodMeasures[start];
      p.Measures.resize(measures);
      p.Boxes = std::move(periodBoxes[start]);
      std::stable_sort(p.Boxes.begin(), p.Boxes.end(),
                       [](const results::BoxRow& a, const results::BoxRow& b) {
                         return a.Figures.Count > b.Figures.Count;
                       });
      figures.Trend.push_back(std::move(p));
    }
  }
};

// The connection stays open with its read transaction for the rows the
// outputs stream: they read the snapshot the figures came from.
struct Session {
  Db db;
  std::string error;
  std::optional<Loader> loader;
};

// Streams the checked rows of the window in model order.
bool StreamRows(Session& session, Analysis kind, Window window, results::Result& shape,
                const std::function<void(const Message&)>& use) {
  Loader& loader = *session.loader;
  Statement s(session.db, WindowRowsQuery(loader.Version(), RowOrder::Recorded).c_str());
  BindWindowRows(s, loader.Version(), kind, window);
  Message m;
  while (s.Step()) {
    if (!loader.Row(s, kind, shape, m)) return false;
    use(m);
  }
  return loader.Ended(s);
}

}  // namespace

bool LoadFigures(const std::string& hostPath, Analysis kind, Window window,
                 results::TrendUnit trend, results::Result& result, std::string& error) {
  result = results::Result{};
  result.Info.Kind = kind;
  result.Trend = trend;
  auto session = std::make_shared<Session>();
  const auto failed = [&] {
    error = session->error.empty() ? error : session->error;
    return false;
  };
  int version = 0;
  if (!OpenForReading(session->db, hostPath, version, error)) return false;
  Loader& loader = session->loader.emplace(session->db, session->error, version);
  uint64_t evaluated = 0;
  auto figures = std::make_shared<results::Precomputed>();
  Computer computer{session->db, loader, kind, window, result, *figures};
  if (!loader.Boxes() || !loader.Runs(kind, window, result, evaluated) || !computer.EveryRow() ||
      !computer.Distributions() || !computer.Boxes())
    return failed();
  computer.Periods();
  Loader::Finish(result, window, evaluated);
  // The homes are known now; the stream maps its rows to the same ones.
  figures->Rows = [session, kind, window,
                   shape = result](const std::function<void(const Message&)>& use) mutable {
    return StreamRows(*session, kind, window, shape, use);
  };
  result.Figures = std::move(figures);
  return true;
}

}  // namespace history
