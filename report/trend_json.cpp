// The periods of --trend in the JSON document.
#include "report/trend.h"
#include "results/figures.h"
#include "results/iso.h"
#include "results/precomputed.h"

namespace korval {

namespace {

using results::Json;

Json Figures(const results::Summary& s) {
  if (s.Count == 0) return {{"count", 0}, {"mean", nullptr}, {"median", nullptr}, {"p90", nullptr}};
  return {{"count", s.Count}, {"mean", s.Mean}, {"median", s.Median}, {"p90", s.P90}};
}

}  // namespace

Json TrendJson(const results::Result& result) {
  const std::vector<results::Measure> measures = results::MeasuresOf(result.Info.Kind);
  Json periods = Json::array();
  for (const results::TrendPeriod& p : results::TrendOf(result)) {
    Json period;
    period["from"] = results::IsoDate(p.FromDay);
    period["to"] = results::IsoDate(p.ToDay);
    period["count"] = p.Count;
    Json figures = Json::object();
    for (size_t i = 0; i < measures.size() && i < p.Measures.size(); ++i)
      figures[results::MeasureKey(measures[i])] = Figures(p.Measures[i]);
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

}  // namespace korval
