// The JSON document of a result. All durations are whole minutes (means
// unrounded); time points are ISO 8601 local times; box texts are UTF-8.
#include "report/json.h"

#include <cstdio>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "report/rows.h"
#include "report/title.h"
#include "report/trend.h"
#include "results/document.h"
#include "results/figures.h"
#include "results/iso.h"
#include "results/merge.h"
#include "results/precomputed.h"
#include "util/conout.h"

namespace korval {

namespace {

using Json = nlohmann::ordered_json;

// The run and the messages, in the names that results/store reads back.

Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }
Json OrNull(int32_t value) { return value == results::kNone ? Json(nullptr) : Json(value); }

Json OptionsJson(const results::RunInfo& info) {
  Json options;
  options["days"] = info.Days;
  options["block_hours"] = info.BlockHours;
  const char* filter = results::WeekFilterKey(info);
  options["week_filter"] = filter ? Json(filter) : Json(nullptr);
  options["listing"] = info.Listing;
  return options;
}

// A box's name and mark as UTF-8 texts.
Json BoxJson(const results::BoxId& box) {
  Json json;
  if (!box.Known) return {{"name", nullptr}, {"mark", nullptr}};
  json["name"] = results::ToUtf8(box.Name);
  json["mark"] = box.Mark ? results::ToUtf8(std::string(1, box.Mark)) : std::string();
  return json;
}

// "analysis", "now", "options", "window", "box", "boxes" and, for a merge,
// "merged".
void WriteRunPart(const results::Result& result, Json& doc) {
  const results::RunInfo& info = result.Info;
  doc["analysis"] = info.Kind == results::Analysis::Pms ? "pms" : "public";
  doc["now"] = results::IsoTime(info.NowDay, info.NowMinute);
  doc["options"] = OptionsJson(info);
  doc["window"] = {{"first", OrNull(results::IsoDate(info.FirstDay))},
                   {"last", OrNull(results::IsoDate(info.LastDay))}};
  doc["box"] = BoxJson(results::BoxId{info.OwnBoxName, info.OwnBoxMark});
  Json boxes = Json::array();
  for (const results::BoxId& home : result.Homes) boxes.push_back(BoxJson(home));
  doc["boxes"] = std::move(boxes);
  if (result.MergedInputs > 0)
    doc["merged"] = {{"inputs", result.MergedInputs}, {"duplicates", result.Duplicates}};
}

Json CoverageJson(const results::Coverage& counts) {
  Json skipped;
  for (int i = 0; i < results::kSkipReasons; ++i)
    skipped[results::kSkipKeys[i]] = counts.Skipped[i];
  return {{"walked", counts.Walked}, {"evaluated", counts.Evaluated}, {"skipped", skipped}};
}

Json MessageColumns() {
  return Json(std::vector<std::string>(results::kMessageColumns,
                                       results::kMessageColumns + results::kMessageColumnCount));
}

// [kind, no, box, writer, written, exchanged, arrived, we, wa, ea, home];
// texts converted to UTF-8.
Json MessageRowJson(const results::Message& m) {
  return Json::array({std::string(1, m.Kind), m.MsgNo, results::ToUtf8(m.Box),
                      results::ToUtf8(m.Writer),
                      OrNull(results::IsoTime(m.WrittenDay, m.WrittenMinute)),
                      OrNull(results::IsoTime(m.ExchDay, m.ExchMinute)),
                      OrNull(results::IsoTime(m.ArrivalDay, m.ArrivalMinute)), OrNull(m.WE),
                      OrNull(m.WA), OrNull(m.EA), m.Home});
}

Json MessagesJson(const results::Result& result) {
  Json rows = Json::array();
  for (const results::Message& m : result.Messages) rows.push_back(MessageRowJson(m));
  return {{"columns", MessageColumns()}, {"rows", std::move(rows)}};
}

const char* const kClassKeys[results::kClasses] = {"up_to_1h",  "up_to_3h",  "up_to_6h",
                                                   "up_to_12h", "up_to_24h", "up_to_2d",
                                                   "up_to_7d",  "beyond_7d"};

Json Mean(int64_t sum, uint32_t count) {
  return count ? Json(static_cast<double>(sum) / count) : Json(nullptr);
}

Json Share(uint32_t count, uint32_t total) {
  return total ? Json(static_cast<double>(count) / total * 100.0) : Json(nullptr);
}

std::string Clock(int hour, int minute) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", hour % 100, minute % 100);
  return text;
}

// The hours of a bucket of the hourly tables.
void AddHours(Json& row, int bucket, int blockHours) {
  row["from"] = Clock(bucket * blockHours, 0);
  row["to"] = Clock(bucket * blockHours + blockHours - 1, 59);
}

Json Group(uint32_t count, int64_t sum, uint32_t total) {
  return {
      {"count", count}, {"sum", sum}, {"mean", Mean(sum, count)}, {"share", Share(count, total)}};
}

Json PublicReport(const PublicStatsRecord& s, int blockHours) {
  Json report;
  report["net"] = {{"count", s.NetCount}, {"sum", s.NetSum}, {"mean", Mean(s.NetSum, s.NetCount)}};
  report["local"] = {
      {"count", s.LocalCount}, {"sum", s.LocalSum}, {"mean", Mean(s.LocalSum, s.LocalCount)}};
  Json rows = Json::array();
  for (int b = 0; b < 24 / blockHours; ++b) {
    Json row;
    AddHours(row, b, blockHours);
    row["net"] = Group(s.NetCountByWritten[b], s.NetSumByWritten[b], s.NetCount);
    row["local"] = Group(s.LocalCountByWritten[b], s.LocalSumByWritten[b], s.LocalCount);
    rows.push_back(std::move(row));
  }
  report["by_written"] = std::move(rows);
  return report;
}

Json PmReport(const PmStatsRecord& s, int blockHours) {
  Json report;
  report["count"] = s.PmCount;
  report["sum_we"] = s.PmSumWE;
  report["sum_wa"] = s.PmSumWA;
  report["sum_ea"] = s.PmSumEA;
  report["mean_we"] = Mean(s.PmSumWE, s.PmCount);
  report["mean_wa"] = Mean(s.PmSumWA, s.PmCount);
  report["mean_ea"] = Mean(s.PmSumEA, s.PmCount);
  Json written = Json::array(), exchanged = Json::array();
  for (int b = 0; b < 24 / blockHours; ++b) {
    Json w, e;
    AddHours(w, b, blockHours);
    const uint32_t k = s.PmCountByWritten[b];
    w["count"] = k;
    w["share"] = Share(k, s.PmCount);
    w["sum_we"] = s.PmSumWEByWritten[b];
    w["sum_wa"] = s.PmSumWAByWritten[b];
    w["mean_we"] = Mean(s.PmSumWEByWritten[b], k);
    w["mean_wa"] = Mean(s.PmSumWAByWritten[b], k);
    written.push_back(std::move(w));
    AddHours(e, b, blockHours);
    const uint32_t x = s.PmCountByExchange[b];
    e["count"] = x;
    e["share"] = Share(x, s.PmCount);
    e["sum_ea"] = s.PmSumEAByExchange[b];
    e["mean_ea"] = Mean(s.PmSumEAByExchange[b], x);
    exchanged.push_back(std::move(e));
  }
  report["by_written"] = std::move(written);
  report["by_exchange"] = std::move(exchanged);
  return report;
}

Json OrNull(int32_t value, bool has) { return has ? Json(value) : Json(nullptr); }

Json SummaryJson(const results::Summary& s, bool withClasses = true) {
  const bool has = s.Count > 0;
  Json json = {{"count", s.Count},
               {"sum", s.Sum},
               {"mean", has ? Json(s.Mean) : Json(nullptr)},
               {"median", OrNull(s.Median, has)},
               {"p90", OrNull(s.P90, has)},
               {"max", OrNull(s.Max, has)}};
  if (!withClasses) return json;
  Json classes;
  for (int c = 0; c < results::kClasses; ++c) classes[kClassKeys[c]] = s.Classes[c];
  json["classes"] = std::move(classes);
  return json;
}

Json Measures(const results::Result& result) {
  Json measures;
  for (results::Measure m : results::MeasuresOf(result.Info.Kind))
    measures[results::MeasureKey(m)] = SummaryJson(results::MeasureSummary(result, m));
  return measures;
}

Json ByBox(const results::Result& result) {
  Json rows = Json::array();
  for (const results::BoxRow& row : results::BoxesOf(result)) {
    Json json = {{"box", results::ToUtf8(row.Box)}};
    json.update(SummaryJson(row.Figures));
    rows.push_back(std::move(json));
  }
  return rows;
}

Json ByDay(const results::Result& result) {
  const std::vector<results::Measure> measures = results::MeasuresOf(result.Info.Kind);
  Json rows = Json::array();
  for (const results::DayRow& row : results::DaysOf(result)) {
    // A day that no date names (an index entry's day at or below 0) is null.
    const std::string day = results::IsoDate(row.Day);
    Json json = {{"day", day.empty() ? Json(nullptr) : Json(day)}};
    for (size_t i = 0; i < measures.size(); ++i)
      json[results::MeasureKey(measures[i])] = SummaryJson(row.Figures[i]);
    rows.push_back(std::move(json));
  }
  return rows;
}

Json TimePoint(int32_t day, int32_t minute) {
  const std::string iso = results::IsoTime(day, minute);
  return iso.empty() ? Json(nullptr) : Json(iso);
}

Json Slowest(const results::Result& result) {
  Json rows = Json::array();
  for (const results::Message* m : results::SlowestOf(result)) {
    const int32_t minutes = m->Kind == results::kLocal ? m->WE : m->WA;
    rows.push_back({{"kind", std::string(1, m->Kind)},
                    {"no", m->MsgNo},
                    {"box", results::ToUtf8(m->Box)},
                    {"writer", results::ToUtf8(m->Writer)},
                    {"written", TimePoint(m->WrittenDay, m->WrittenMinute)},
                    {"exchanged", TimePoint(m->ExchDay, m->ExchMinute)},
                    {"arrived", TimePoint(m->ArrivalDay, m->ArrivalMinute)},
                    {"minutes", minutes},
                    {"home", m->Home}});
  }
  return rows;
}

Json Matrix(const results::Result& result) {
  const results::NetMatrix matrix = results::MatrixOf(result);
  Json receivers = Json::array(), rows = Json::array();
  for (const results::BoxId& box : matrix.Receivers) receivers.push_back(BoxJson(box));
  for (size_t s = 0; s < matrix.Senders.size(); ++s) {
    Json cells = Json::array();
    for (const results::Summary& cell : matrix.Cells[s]) cells.push_back(SummaryJson(cell, false));
    rows.push_back({{"sender", results::ToUtf8(matrix.Senders[s])}, {"cells", std::move(cells)}});
  }
  return {{"measure", results::MeasureKey(results::Measure::NetWA)},
          {"receivers", std::move(receivers)},
          {"rows", std::move(rows)}};
}

// Objects and lists are laid out one member per line down to rows of
// tables (hourly buckets, days, boxes, messages), which take one line each.
constexpr int kExpandedDepth = 3;

// DEL is a control character too: it goes out as an escape like the bytes
// below 0x20. A raw 0x7F can stand only inside a string of the dump (no
// byte of a UTF-8 sequence is one), so each one is replaced there.
std::string Compact(const Json& value) {
  const std::string dump = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (dump.find('\x7F') == std::string::npos) return dump;
  std::string out;
  out.reserve(dump.size() + 8);
  for (char c : dump) {
    if (c == '\x7F')
      out += "\\u007f";
    else
      out += c;
  }
  return out;
}

void Pretty(const Json& value, int depth, std::string& out) {
  if (!value.is_structured() || value.empty() || depth >= kExpandedDepth) {
    out += Compact(value);
    return;
  }
  const std::string indent(2 * depth + 2, ' ');
  const bool object = value.is_object();
  out += object ? "{" : "[";
  bool first = true;
  for (const auto& item : value.items()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += indent;
    if (object) out += Compact(Json(item.key())) + ": ";
    Pretty(item.value(), depth + 1, out);
  }
  out += '\n';
  out.append(2 * static_cast<size_t>(depth), ' ');
  out += object ? '}' : ']';
}

// Room for a message row beside its lead and its three texts: the numbers,
// three time points, commas and brackets.
constexpr size_t kFixedRowRoom = 512;

// The message rows as Compact(MessageRowJson(m)) writes them, without a
// JSON value per row: each box and writer text is dumped once (names are
// interned, so the handle stands for the text), numbers and time points
// are written straight into the row buffer.
class MessageRows {
 public:
  MessageRows()
      : texts_([](const results::Name& name) { return Compact(Json(results::ToUtf8(name))); }) {}

  // The row after lead.
  void Append(RowBuffer& out, std::string_view lead, const results::Message& m) {
    const std::string& kind = Kind(m.Kind);
    const std::string& box = texts_.Of(m.Box);
    const std::string& writer = texts_.Of(m.Writer);
    char* p = out.Room(lead.size() + kind.size() + box.size() + writer.size() + kFixedRowRoom);
    p = Put(p, lead);
    *p++ = '[';
    p = Put(p, kind);
    *p++ = ',';
    p = PutNumber(p, m.MsgNo);
    *p++ = ',';
    p = Put(p, box);
    *p++ = ',';
    p = Put(p, writer);
    *p++ = ',';
    p = TimePoint(p, m.WrittenDay, m.WrittenMinute);
    *p++ = ',';
    p = TimePoint(p, m.ExchDay, m.ExchMinute);
    *p++ = ',';
    p = TimePoint(p, m.ArrivalDay, m.ArrivalMinute);
    *p++ = ',';
    p = Minutes(p, m.WE);
    *p++ = ',';
    p = Minutes(p, m.WA);
    *p++ = ',';
    p = Minutes(p, m.EA);
    *p++ = ',';
    p = PutNumber(p, m.Home);
    *p++ = ']';
    out.Commit(p);
  }

 private:
  static char* Minutes(char* p, int32_t minutes) {
    return minutes == results::kNone ? Put(p, "null") : PutNumber(p, minutes);
  }
  char* TimePoint(char* p, int32_t day, int32_t minute) {
    char* start = p;
    *p++ = '"';
    if (!dates_.WriteIsoTime(p, day, minute)) return Put(start, "null");
    *p++ = '"';
    return p;
  }
  const std::string& Kind(char kind) {
    std::string& text = kinds_[static_cast<unsigned char>(kind)];
    if (text.empty()) text = Compact(Json(std::string(1, kind)));
    return text;
  }

  results::DayDates dates_;
  std::string kinds_[256];
  NameTexts texts_;
};

}  // namespace

namespace {

Json PeriodFigures(const results::Summary& s) {
  if (s.Count == 0) return {{"count", 0}, {"mean", nullptr}, {"median", nullptr}, {"p90", nullptr}};
  return {{"count", s.Count}, {"mean", s.Mean}, {"median", s.Median}, {"p90", s.P90}};
}

// The periods of --trend: {"unit": "week"|"month", "periods": [{"from",
// "to", "count", "measures", "boxes"}]}.
Json TrendJson(const results::Result& result) {
  const std::vector<results::Measure> measures = results::MeasuresOf(result.Info.Kind);
  Json periods = Json::array();
  for (const results::TrendPeriod& p : results::TrendOf(result)) {
    Json period;
    // The period of the entries whose exchange day names no date: null,
    // as in by_day.
    period["from"] = OrNull(results::IsoDate(p.FromDay));
    period["to"] = OrNull(results::IsoDate(p.ToDay));
    period["count"] = p.Count;
    Json figures = Json::object();
    for (size_t i = 0; i < measures.size() && i < p.Measures.size(); ++i)
      figures[results::MeasureKey(measures[i])] = PeriodFigures(p.Measures[i]);
    period["measures"] = std::move(figures);
    Json boxes = Json::array();
    for (const results::BoxRow& row : p.Boxes)
      boxes.push_back({{"box", results::ToUtf8(row.Box)},
                       {"count", row.Figures.Count},
                       {"median", row.Figures.Median}});
    period["boxes"] = std::move(boxes);
    periods.push_back(std::move(period));
  }
  return {{"unit", result.Trend == results::TrendUnit::Week ? "week" : "month"},
          {"periods", std::move(periods)}};
}

// Everything but the messages.
Json Figures(const results::Result& result, const PublicStatsRecord& publicStats,
             const PmStatsRecord& pmStats) {
  const bool pms = result.Info.Kind == results::Analysis::Pms;
  const int blockHours = result.Info.BlockHours ? result.Info.BlockHours : 1;
  Json doc;
  doc["program"] = "KORVAL";
  doc["version"] = Version;
  doc["schema"] = results::kSchemaVersion;
  WriteRunPart(result, doc);
  doc["coverage"] = CoverageJson(result.Counts);
  doc["report"] = pms ? PmReport(pmStats, blockHours) : PublicReport(publicStats, blockHours);
  doc["main_measure"] = results::MeasureKey(results::MainMeasure(result.Info.Kind));
  doc["measures"] = Measures(result);
  doc["by_box"] = ByBox(result);
  doc["by_day"] = ByDay(result);
  doc["slowest"] = Slowest(result);
  if (!pms) doc["matrix"] = Matrix(result);
  if (result.Trend != results::TrendUnit::None) doc["trend"] = TrendJson(result);
  return doc;
}

Json BuildDocument(const results::Result& result, const PublicStatsRecord& publicStats,
                   const PmStatsRecord& pmStats) {
  Json doc = Figures(result, publicStats, pmStats);
  doc["messages"] = MessagesJson(result);
  return doc;
}

}  // namespace

std::string WholeDocumentText(const results::Result& result, const PublicStatsRecord& publicStats,
                              const PmStatsRecord& pmStats) {
  std::string out;
  Pretty(BuildDocument(result, publicStats, pmStats), 0, out);
  return out + "\n";
}

void WriteDocument(const results::Result& result, const PublicStatsRecord& publicStats,
                   const PmStatsRecord& pmStats,
                   const std::function<void(std::string_view)>& write) {
  Json doc = Figures(result, publicStats, pmStats);
  doc["messages"] = {{"columns", MessageColumns()}, {"rows", Json::array()}};
  std::string frame;
  Pretty(doc, 0, frame);
  frame += "\n";
  // The empty row list is the last "[]" of the text: the rows go in there,
  // laid out as Pretty lays out a filled one, one at a time.
  const size_t rows = frame.rfind("[]");
  if (results::MessageCount(result) == 0) return write(frame);
  write(std::string_view(frame).substr(0, rows));
  MessageRows writer;
  RowBuffer out([&write](std::string_view part) { write(part); });
  size_t i = 0;
  results::ForEachMessage(result, [&](const results::Message& m) {
    writer.Append(out, i++ ? ",\n      " : "[\n      ", m);
  });
  out.Flush();
  write("\n    ]");
  write(std::string_view(frame).substr(rows + 2));
}

std::string DocumentText(const results::Result& result, const PublicStatsRecord& publicStats,
                         const PmStatsRecord& pmStats) {
  std::string out;
  WriteDocument(result, publicStats, pmStats, [&out](std::string_view part) { out += part; });
  return out;
}

void WriteJson(const results::Result& result, const results::Sums& sums) {
  conout::UseStandardOutput();
  WriteDocument(result, sums.Public, sums.Pm,
                [](std::string_view part) { conout::WriteUtf8(part); });
  conout::Flush();
}

}  // namespace korval
