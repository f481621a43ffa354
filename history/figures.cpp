// The figures of a store's window computed by its database: one pass over
// the rows for the counts, the sums by block of hours and the slowest
// messages; run-time counts by day from the (kind, day, run time) indexes
// for the distributions; run-time counts by peer box from the (kind, box,
// run time) index for the peer boxes and the net matrix.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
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

// Keeps the n slowest, earlier rows first among equal times.
void KeepSlowest(std::vector<Message>& slowest, const Message& m, size_t n) {
  const int32_t t = RankedTime(m);
  if (slowest.size() >= n && RankedTime(slowest.back()) >= t) return;
  const auto at = std::find_if(slowest.begin(), slowest.end(),
                               [&](const Message& s) { return RankedTime(s) < t; });
  slowest.insert(at, m);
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

struct Computer {
  Db& db;
  Loader& loader;
  Analysis kind;
  Window window;
  results::Result& result;
  results::Precomputed& figures;
  std::vector<uint32_t> rowCounts = {};  // messages with each measure, by the rows
  // --trend: per period start its messages, measures and peer boxes.
  std::map<int32_t, uint32_t> periodCounts = {};
  std::map<int32_t, std::vector<Summary>> periodMeasures = {};
  std::map<int32_t, std::vector<results::BoxRow>> periodBoxes = {};

  bool Trend() const { return result.Trend != results::TrendUnit::None; }
  int32_t PeriodOf(int32_t day) const { return results::PeriodStart(day, result.Trend); }

  // The indexes of a damaged file can disagree with its rows.
  bool Agrees(uint64_t fromIndex, size_t measure) {
    return fromIndex == rowCounts[measure] || loader.Damaged("Indexe passen nicht zu den Msgs");
  }

  // Every row of the window once, checked.
  bool EveryRow() {
    Statement s(db, WindowRowsQuery(false).c_str());
    BindWindowRows(s, kind, window);
    const int blockMinutes = result.Info.BlockHours * 60;
    const std::vector<results::Measure> measures = results::MeasuresOf(kind);
    rowCounts.assign(measures.size(), 0);
    Message m;
    uint32_t count = 0;
    while (s.Step()) {
      if (!loader.Row(s, kind, result, m)) return false;
      ++count;
      if (Trend()) ++periodCounts[PeriodOf(m.ExchDay)];
      for (size_t i = 0; i < measures.size(); ++i)
        if (results::RunTime(m, measures[i]) != results::kNone) ++rowCounts[i];
      AddSums(figures.Sums, m, blockMinutes);
      if (kind == Analysis::Public || m.Kind == results::kPm) KeepSlowest(figures.Slowest, m, 10);
    }
    result.Counts.Evaluated = count;
    return loader.Ended(s);
  }

  // A measure's run-time counts by day, in index order.
  bool Measure(size_t index, results::Measure measure, std::map<int32_t, std::vector<Summary>>& days,
               size_t measures) {
    const Column c = ColumnOf(measure);
    const std::string sql = std::string("SELECT day, ") + c.Name + ", count(*) FROM messages " +
                            "INDEXED BY messages_day_" + c.Name + " WHERE kind = '" + c.Kind +
                            "' AND day BETWEEN ?1 AND ?2 AND " + c.Name + " IS NOT NULL GROUP BY day, " +
                            c.Name + " ORDER BY day, " + c.Name;
    Statement s(db, sql.c_str());
    s.BindInt(1, WindowStart(window) / kMinutesPerDay);
    s.BindInt(2, WindowEnd(window) / kMinutesPerDay - 1);
    std::map<int32_t, uint64_t> overall, period;
    Histogram day;
    int64_t current = -1;
    int32_t currentPeriod = -1;
    const auto endPeriod = [&] {
      if (currentPeriod < 0) return;
      auto& row = periodMeasures[currentPeriod];
      row.resize(measures);
      row[index] = results::SummarizeCounts(Histogram(period.begin(), period.end()));
      period.clear();
    };
    const auto endDay = [&] {
      if (current < 0) return;
      auto& row = days[static_cast<int32_t>(current)];
      row.resize(measures);
      row[index] = results::SummarizeCounts(day);
      day.clear();
    };
    while (s.Step()) {
      if (s.Int(0) != current) {
        endDay(), current = s.Int(0);
        if (Trend() && PeriodOf(static_cast<int32_t>(current)) != currentPeriod)
          endPeriod(), currentPeriod = PeriodOf(static_cast<int32_t>(current));
      }
      const auto value = static_cast<int32_t>(s.Int(1));
      const auto n = static_cast<uint32_t>(s.Int(2));
      Count(day, value, n);
      overall[value] += n;
      if (Trend()) period[value] += n;
    }
    endDay();
    endPeriod();
    Histogram all(overall.begin(), overall.end());
    figures.Measures[index] = results::SummarizeCounts(all);
    return loader.Ended(s) && Agrees(figures.Measures[index].Count, index);
  }

  bool Distributions() {
    const std::vector<results::Measure> measures = results::MeasuresOf(kind);
    figures.Measures.resize(measures.size());
    std::map<int32_t, std::vector<Summary>> days;
    for (size_t i = 0; i < measures.size(); ++i)
      if (!Measure(i, measures[i], days, measures.size())) return false;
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

  // Peer boxes and, for public messages, the net matrix: the main run
  // time's counts by box in index order.
  bool Boxes() {
    const Column c = ColumnOf(results::MainMeasure(kind));
    const bool matrix = kind == Analysis::Public;
    const std::vector<int> receivers = matrix ? Receivers() : std::vector<int>{};
    Statement s(db, (std::string("SELECT box, wa, home, exchanged FROM messages INDEXED BY "
                                 "messages_box_wa "
                                 "WHERE kind = '") +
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
      if (!started) return;
      figures.Boxes.push_back({box, results::SummarizeCounts(all)});
      for (const auto& [start, histogram] : byPeriod)
        periodBoxes[start].push_back({box, results::SummarizeCounts(histogram)});
      byPeriod.clear();
      if (matrix && !byHome.empty()) {
        figures.Matrix.Senders.push_back(box);
        std::vector<Summary> row;
        for (int h : receivers) row.push_back(results::SummarizeCounts(byHome[h]));
        figures.Matrix.Cells.push_back(std::move(row));
      }
      all.clear();
      byHome.clear();
    };
    while (s.Step()) {
      const std::string b = s.Blob(0);
      if (!started || b != box) endBox(), box = b, started = true;
      const auto value = static_cast<int32_t>(s.Int(1));
      Count(all, value, 1);
      const int home = loader.HomeIndexOf(s.Int(2));
      if (matrix && home >= 0 && result.Homes[home].Known) Count(byHome[home], value, 1);
      if (Trend()) Count(byPeriod[PeriodOf(static_cast<int32_t>(s.Int(3) / kMinutesPerDay))], value, 1);
    }
    endBox();
    std::stable_sort(figures.Boxes.begin(), figures.Boxes.end(),
                     [](const results::BoxRow& a, const results::BoxRow& b) {
                       return a.Figures.Count > b.Figures.Count;
                     });
    if (!loader.Ended(s)) return false;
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
  Loader loader{db, error};
};

// Streams the checked rows of the window in model order.
bool StreamRows(Session& session, Analysis kind, Window window, results::Result& shape,
                const std::function<void(const Message&)>& use) {
  Statement s(session.db, WindowRowsQuery(true).c_str());
  BindWindowRows(s, kind, window);
  Message m;
  while (s.Step()) {
    if (!session.loader.Row(s, kind, shape, m)) return false;
    use(m);
  }
  return session.loader.Ended(s);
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
  if (!OpenForReading(session->db, hostPath, error)) return false;
  if (!session->db.Exec("BEGIN")) return error = Fault("ist gesperrt", session->db), false;
  Loader& loader = session->loader;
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
