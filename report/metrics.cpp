// The metrics file in the Prometheus text format: one family after the
// other, each with its HELP and TYPE lines, samples without timestamps.
#include "report/metrics.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "results/document.h"
#include "results/figures.h"
#include "results/iso.h"
#include "results/precomputed.h"
#include "runtime/runtime.h"
#include "util/datetime.h"

namespace metrics {

namespace {

using results::Analysis;
using results::Measure;

// Run times reach this file in minutes and leave it in seconds, so a median of 90 is written as
// 5400.
constexpr int kSecondsPerMinute = 60;

// Called without a format or precision, std::to_chars writes the shortest text that reads back as
// the same double, with '.' as decimal point whatever the locale. That text is far shorter than
// the 64 bytes.
std::string Number(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// A 32-bit argument would be ambiguous between the three overloads, so callers widen it first with
// int64_t{...} or uint64_t{...}.
std::string Number(int64_t value) { return std::to_string(value); }
std::string Number(uint64_t value) { return std::to_string(value); }

// Label pairs in the order given: {name, value already escaped}.
using Labels = std::vector<std::pair<std::string, std::string>>;

// The pairs {analysis, pms} and {le, 60} give {analysis="pms",le="60"}. Values go in as they are,
// so text from outside must pass through LabelValue first.
std::string LabelText(const Labels& labels) {
  if (labels.empty()) return std::string();
  std::string text = "{";
  for (const auto& [name, value] : labels) {
    // A length above 1 means that a pair already stands after the opening brace.
    if (text.size() > 1) text += ',';
    text += name + "=\"" + value + '"';
  }
  return text + '}';
}

// One family: its samples are added after the HELP and TYPE lines, and a
// family without samples leaves no line.
class Family {
 public:
  // Only the name is copied. The type and help pointers are kept as they are and must outlive the
  // family, as string literals do.
  Family(std::string name, const char* type, const char* help)
      : name_(std::move(name)), type_(type), help_(help) {}

  // The suffix lets a histogram put its _bucket, _sum and _count samples under one family, whose
  // HELP and TYPE lines carry the bare name.
  void Add(const std::string& suffix, const Labels& labels, const std::string& value) {
    samples_ += name_ + suffix + LabelText(labels) + ' ' + value + '\n';
  }
  void Add(const Labels& labels, const std::string& value) { Add("", labels, value); }

  void AppendTo(std::string& out) const {
    if (samples_.empty()) return;
    // The help text is written unescaped, so it must hold no backslash or line feed.
    out += "# HELP " + name_ + ' ' + help_ + '\n';
    out += "# TYPE " + name_ + ' ' + type_ + '\n';
    out += samples_;
  }

 private:
  std::string name_;
  const char* type_;
  const char* help_;
  std::string samples_;
};

const char* AnalysisKey(Analysis kind) { return kind == Analysis::Pms ? "pms" : "public"; }

// The local midnight of a day number, or the time of day given; false for
// a day that names no date.
bool UnixTime(int32_t day, int32_t minute, int64_t& seconds) {
  const std::string date = results::IsoDate(day);  // YYYY-MM-DD
  // The length is tested before substr and stoi, which rely on the YYYY-MM-DD positions. A minute
  // of 615 passes and becomes 10:15 below.
  if (date.size() != 10 || minute < 0 || minute >= v7time::kMinutesPerDay) return false;
  const int y = std::stoi(date.substr(0, 4)), m = std::stoi(date.substr(5, 2));
  const int d = std::stoi(date.substr(8, 2));
  return platform::UnixTimeOfLocal(y, m, d, minute / 60, minute % 60, seconds);
}

// One pass over the measures fills five families side by side. They are appended only afterwards,
// because the format wants the samples of a family in one group.
void AddWindowFigures(const results::Result& result, std::string& out) {
  const Analysis kind = result.Info.Kind;
  const Labels analysis = {{"analysis", AnalysisKey(kind)}};
  Family messages("korval_messages", "gauge",
                  "Evaluated messages of the window, by analysis and measure.");
  Family mean("korval_transit_mean_seconds", "gauge",
              "Mean run time of the window's messages in a measure.");
  Family median("korval_transit_median_seconds", "gauge",
                "Median run time (nearest rank) of the window's messages in a measure.");
  Family p90("korval_transit_p90_seconds", "gauge",
             "90th percentile run time (nearest rank) of the window's messages in a measure.");
  Family max("korval_transit_max_seconds", "gauge",
             "Longest run time of the window's messages in a measure.");
  for (Measure m : results::MeasuresOf(kind)) {
    const results::Summary s = results::MeasureSummary(result, m);
    Labels labels = analysis;
    labels.emplace_back("measure", results::MeasureKey(m));
    messages.Add(labels, Number(uint64_t{s.Count}));
    // A measure without messages still reports its count of 0 but gets no run time samples, since
    // a 0 there would read as a real run time.
    if (s.Count == 0) continue;
    mean.Add(labels, Number(s.Mean * kSecondsPerMinute));
    // The value is widened before the multiplication, so the product is formed in 64 bits.
    median.Add(labels, Number(int64_t{s.Median} * kSecondsPerMinute));
    p90.Add(labels, Number(int64_t{s.P90} * kSecondsPerMinute));
    max.Add(labels, Number(int64_t{s.Max} * kSecondsPerMinute));
  }
  for (const Family* f : {&messages, &mean, &median, &p90, &max}) f->AppendTo(out);

  Family skipped("korval_skipped", "gauge",
                 "Index entries of the window that were not evaluated, by reason.");
  // Reasons with a count of 0 are written too, so their series do not come and go between runs.
  for (int r = 0; r < results::kSkipReasons; ++r) {
    Labels labels = analysis;
    labels.emplace_back("reason", results::kSkipKeys[r]);
    skipped.Add(labels, Number(uint64_t{result.Counts.Skipped[r]}));
  }
  skipped.AppendTo(out);
}

void AddTimes(const results::Result& result, bool merge, std::string& out) {
  const results::RunInfo& info = result.Info;
  const Labels analysis = {{"analysis", AnalysisKey(info.Kind)}};
  Family first("korval_window_first_day_timestamp_seconds", "gauge",
               "Local midnight of the window's first exchange day, in seconds since the epoch.");
  Family last("korval_window_last_day_timestamp_seconds", "gauge",
              "Local midnight of the window's last exchange day, in seconds since the epoch.");
  Family run("korval_last_run_timestamp_seconds", "gauge",
             "Time of the run, or of the latest run a merge read, in seconds since the epoch.");
  // A merge that read no run knows no time of its own.
  const bool timed = !merge || result.MergedInputs > 0;
  // A window without a last day runs up to the day of the run (or to its
  // first day where that lies later), as a merge reads it.
  const int32_t lastDay = info.LastDay != results::kNone ? info.LastDay
                          : timed                        ? std::max(info.NowDay, info.FirstDay)
                                                         : results::kNone;
  // Shared by the three calls below, and read only after UnixTime has returned true.
  int64_t seconds = 0;
  if (info.FirstDay != results::kNone && UnixTime(info.FirstDay, 0, seconds))
    first.Add(analysis, Number(seconds));
  // With no last day, a first day of 100 and a run on day 107, lastDay is 107; a first day of 110
  // would make it 110. An untimed merge without a last day leaves this sample out.
  if (lastDay != results::kNone && UnixTime(lastDay, 0, seconds))
    last.Add(analysis, Number(seconds));
  if (timed && UnixTime(info.NowDay, info.NowMinute, seconds)) run.Add(analysis, Number(seconds));
  for (const Family* f : {&first, &last, &run}) f->AppendTo(out);
}

// The class limits in seconds as the le labels.
std::vector<std::string> Bounds() {
  std::vector<std::string> bounds;
  for (int32_t limit : results::kClassLimits)
    bounds.push_back(Number(int64_t{limit} * kSecondsPerMinute));
  // AddHistogram reads an entry for each class, so the limits and this open last class together
  // must cover kClasses entries.
  bounds.push_back("+Inf");
  return bounds;
}

// The labels are taken by value because "le" is added to them here; the caller's list stays as it
// was.
void AddHistogram(Family& family, Labels labels, const results::ClassCounts& counts) {
  static const std::vector<std::string> bounds = Bounds();
  uint64_t cumulative = 0;
  labels.emplace_back("le", "");
  for (int c = 0; c < results::kClasses; ++c) {
    // Buckets are cumulative in this format: class counts of 3, 0 and 2 are written as 3, 3 and 5.
    // The last one, +Inf, has to equal _count, so the classes must add up to counts.Count.
    cumulative += counts.Classes[c];
    labels.back().second = bounds[c];
    family.Add("_bucket", labels, Number(cumulative));
  }
  // The _sum and _count samples carry no "le" label.
  labels.pop_back();
  family.Add("_sum", labels, Number(counts.Sum * kSecondsPerMinute));
  family.Add("_count", labels, Number(counts.Count));
}

// The sending boxes by their label: the kTopBoxes with the most messages
// (then by label), and the rest added up. A box whose label would be empty
// (the totals' series) or "other" goes with the rest.
std::vector<std::pair<std::string, results::ClassCounts>> BoxSeries(
    const results::Recorded& recorded) {
  std::map<std::string, results::ClassCounts> byLabel;
  // Different names can give the same label, for instance where control bytes turn into '?'.
  // Adding them up under the label avoids two series with identical labels, which the format does
  // not allow.
  for (const auto& [box, counts] : recorded.NetBoxes) byLabel[LabelValue(box)] += counts;
  std::vector<std::pair<std::string, results::ClassCounts>> boxes, series;
  results::ClassCounts rest;
  bool anyRest = false;
  for (auto& [label, counts] : byLabel) {
    // Boxes without messages are dropped before the rest is formed, so they cannot bring about an
    // "other" series of zeros.
    if (counts.Count == 0) continue;
    if (label.empty() || label == "other") {
      rest += counts;
      anyRest = true;
    } else {
      boxes.emplace_back(label, counts);
    }
  }
  // The map delivers the labels in ascending order and the stable sort keeps that order among
  // equal counts, so the choice at the limit is the same on each run.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const auto& a, const auto& b) { return a.second.Count > b.second.Count; });
  for (size_t i = 0; i < boxes.size(); ++i) {
    // With 23 boxes, the first 20 keep their own series and the last 3 are added to the rest.
    if (i < kTopBoxes) {
      series.push_back(std::move(boxes[i]));
    } else {
      rest += boxes[i].second;
      anyRest = true;
    }
  }
  if (anyRest) series.emplace_back("other", rest);
  return series;
}

void AddRecorded(Analysis kind, const results::Recorded& recorded, std::string& out) {
  Family family("korval_recorded_transit_seconds", "histogram",
                "Run times of every message the store holds, by analysis and measure; with a "
                "box label the network messages by sending box.");
  const Labels analysis = {{"analysis", AnalysisKey(kind)}};
  for (Measure m : results::MeasuresOf(kind)) {
    Labels labels = analysis;
    labels.emplace_back("measure", results::MeasureKey(m));
    // The array is indexed by the enum's numeric value, so the order of Measure and that of
    // Measures must agree.
    AddHistogram(family, labels, recorded.Measures[static_cast<size_t>(m)]);
  }
  if (kind == Analysis::Public) {
    // These series share the family and the measure with the NetWA total, which has no box label.
    // A query that adds up the family must pick one of the two, or it counts messages twice.
    for (const auto& [box, counts] : BoxSeries(recorded)) {
      Labels labels = analysis;
      labels.emplace_back("measure", results::MeasureKey(Measure::NetWA));
      labels.emplace_back("box", box);
      AddHistogram(family, labels, counts);
    }
  }
  family.AppendTo(out);
}

}  // namespace

std::string LabelValue(const std::string& cp437) {
  std::string out;
  for (char c : platform::Cp437ToUtf8(cp437)) {
    // UTF-8 bytes from 0x80 up are negative where char is signed and would pass for control bytes
    // in the test below 0x20. The unsigned copy lets them through unchanged.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else if (b < 0x20 || b == 0x7F)
      out += '?';
    else
      out += c;
  }
  return out;
}

std::string Text(const results::Result& result, bool merge, const results::Recorded* recorded) {
  std::string out;
  AddWindowFigures(result, out);
  AddTimes(result, merge, out);
  // A null pointer leaves the histograms out; the gauges are written either way.
  if (recorded) AddRecorded(result.Info.Kind, *recorded, out);
  return out;
}

void WriteFile(const std::string& file, const results::Result& result, bool merge,
               const results::Recorded* recorded) {
  // The text is complete before the file is touched, and IoCheck receives the error number of the
  // write.
  diag::IoCheck(platform::WriteOutputFile(file, Text(result, merge, recorded)));
}

}  // namespace metrics
