// Distributions, peer boxes, days and the slowest messages of a model.
#include "results/figures.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

namespace results {

std::vector<Measure> MeasuresOf(Analysis kind) {
  if (kind == Analysis::Pms) return {Measure::PmWE, Measure::PmWA, Measure::PmEA};
  return {Measure::NetWA, Measure::LocalWE};
}

bool SkipOccursIn(Skip reason, Analysis kind) {
  switch (reason) {
    case Skip::NoArrival: return kind == Analysis::Pms;
    case Skip::WeekFilter:
    case Skip::SenderBox: return kind == Analysis::Public;
    default: return true;
  }
}

Measure MainMeasure(Analysis kind) {
  return kind == Analysis::Pms ? Measure::PmWA : Measure::NetWA;
}

const char* MeasureKey(Measure measure) {
  switch (measure) {
    case Measure::NetWA: return "net_wa";
    case Measure::LocalWE: return "local_we";
    case Measure::PmWE: return "pm_we";
    case Measure::PmWA: return "pm_wa";
    case Measure::PmEA: return "pm_ea";
  }
  return "";
}

const char* MeasureShortName(Measure measure) {
  switch (measure) {
    case Measure::NetWA: return "Netz";
    case Measure::LocalWE: return "Lokal";
    case Measure::PmWE: return "Schreiben-Tausch";
    case Measure::PmWA: return "Schreiben-Ankunft";
    case Measure::PmEA: return "Tausch-Ankunft";
  }
  return "";
}

int32_t NearestRank(const std::vector<int32_t>& sorted, int percent) {
  if (sorted.empty()) return 0;
  // ceil(percent * n / 100), at least rank 1.
  const size_t n = sorted.size();
  size_t rank = (static_cast<size_t>(percent) * n + 99) / 100;
  if (rank < 1) rank = 1;
  return sorted[rank - 1];
}

int ClassOf(int32_t minutes) {
  for (size_t i = 0; i < kClassLimits.size(); ++i)
    if (minutes <= kClassLimits[i]) return static_cast<int>(i);
  return kClasses - 1;
}

namespace {

size_t RankOf(size_t n, int percent) {
  const size_t rank = (static_cast<size_t>(percent) * n + 99) / 100;
  return rank < 1 ? 1 : rank;
}

int32_t ClassLimit(int cls) {
  return cls < static_cast<int>(kClassLimits.size()) ? kClassLimits[static_cast<size_t>(cls)]
                                                     : std::numeric_limits<int32_t>::max();
}

// Median, 90 % value and classes from a count per minute from low on.
void FromCounts(const std::vector<uint32_t>& counts, int32_t low, size_t n, Summary& s) {
  const size_t medianRank = RankOf(n, 50), p90Rank = RankOf(n, 90);
  int cls = ClassOf(low);
  int32_t limit = ClassLimit(cls);
  uint64_t seen = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    const uint32_t count = counts[i];
    if (count == 0) continue;
    const int32_t value = low + static_cast<int32_t>(i);
    while (value > limit) limit = ClassLimit(++cls);
    s.Classes[static_cast<size_t>(cls)] += count;
    if (seen < medianRank && seen + count >= medianRank) s.Median = value;
    if (seen < p90Rank && seen + count >= p90Rank) s.P90 = value;
    seen += count;
  }
}

}  // namespace

// Run times are small whole minutes: where their span is at most twice
// their number (and 1,024), a count per minute gives ranks and classes in
// one pass (in no more memory than the values);
// otherwise selection places the two ranks. Either gives what a full sort
// gives.
Summary Summarize(std::vector<int32_t> values) {
  Summary s;
  if (values.empty()) return s;
  const size_t n = values.size();
  int32_t low = values[0], high = values[0];
  for (int32_t v : values) {
    s.Sum += v;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  s.Count = static_cast<uint32_t>(n);
  s.Mean = static_cast<double>(s.Sum) / s.Count;
  s.Max = high;
  const uint64_t span = static_cast<uint64_t>(int64_t{high} - low) + 1;
  if (span <= 2 * static_cast<uint64_t>(n) + 1024) {
    std::vector<uint32_t> counts(static_cast<size_t>(span));
    for (int32_t v : values) ++counts[static_cast<size_t>(int64_t{v} - low)];
    FromCounts(counts, low, n, s);
    return s;
  }
  for (int32_t v : values) ++s.Classes[static_cast<size_t>(ClassOf(v))];
  const size_t medianRank = RankOf(n, 50), p90Rank = RankOf(n, 90);
  const auto at = [&](size_t rank) {
    return values.begin() + static_cast<std::ptrdiff_t>(rank - 1);
  };
  std::nth_element(values.begin(), at(p90Rank), values.end());
  s.P90 = *at(p90Rank);
  // Everything before the 90 % rank is at most that value.
  std::nth_element(values.begin(), at(medianRank), at(p90Rank));
  s.Median = *at(medianRank);
  return s;
}

std::vector<int32_t> Values(const std::vector<Message>& messages, Measure measure) {
  std::vector<int32_t> values;
  values.reserve(messages.size());
  for (const Message& m : messages) {
    const int32_t t = RunTime(m, measure);
    if (t != kNone) values.push_back(t);
  }
  return values;
}

std::vector<BoxRow> ByBox(const std::vector<Message>& messages, Analysis kind) {
  const Measure measure = MainMeasure(kind);
  // Groups by the name's handle (one per text), then in the order of the texts.
  std::vector<std::pair<Name, std::vector<int32_t>>> groups;
  std::unordered_map<const void*, size_t> group;
  const void* last = nullptr;
  size_t lastGroup = 0;
  for (const Message& m : messages) {
    const int32_t t = RunTime(m, measure);
    if (t == kNone) continue;
    if (m.Box.Handle() != last || groups.empty()) {
      const auto [it, fresh] = group.try_emplace(m.Box.Handle(), groups.size());
      if (fresh) groups.emplace_back(m.Box, std::vector<int32_t>());
      last = m.Box.Handle();
      lastGroup = it->second;
    }
    groups[lastGroup].second.push_back(t);
  }
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.first.str() < b.first.str(); });
  std::vector<BoxRow> rows;
  rows.reserve(groups.size());
  for (auto& [box, values] : groups) rows.push_back({box.str(), Summarize(std::move(values))});
  std::stable_sort(rows.begin(), rows.end(), [](const BoxRow& a, const BoxRow& b) {
    return a.Figures.Count > b.Figures.Count;
  });
  return rows;
}

std::vector<DayRow> ByDay(const std::vector<Message>& messages, Analysis kind) {
  const std::vector<Measure> measures = MeasuresOf(kind);
  std::map<int32_t, std::vector<std::vector<int32_t>>> days;
  // The messages come in runs of one exchange day.
  std::vector<std::vector<int32_t>>* perMeasure = nullptr;
  int32_t lastDay = 0;
  for (const Message& m : messages) {
    if (!perMeasure || m.ExchDay != lastDay) {
      perMeasure = &days[m.ExchDay];
      perMeasure->resize(measures.size());
      lastDay = m.ExchDay;
    }
    for (size_t i = 0; i < measures.size(); ++i) {
      const int32_t t = RunTime(m, measures[i]);
      if (t != kNone) (*perMeasure)[i].push_back(t);
    }
  }
  std::vector<DayRow> rows;
  for (auto& [day, values] : days) {
    DayRow row;
    row.Day = day;
    for (auto& v : values) row.Figures.push_back(Summarize(std::move(v)));
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// Network and local messages of a public run each by their own run time.
int32_t OwnRunTime(const Message& m) {
  switch (m.Kind) {
    case kNetwork: return m.WA;
    case kLocal: return m.WE;
    default: return m.WA;
  }
}

}  // namespace

std::vector<const Message*> Slowest(const std::vector<Message>& messages, Analysis kind, size_t n) {
  // Longest first, ties in model order (the order of the messages' places).
  const auto longer = [](const Message* a, const Message* b) {
    const int32_t x = OwnRunTime(*a), y = OwnRunTime(*b);
    return x != y ? x > y : std::less<const Message*>()(a, b);
  };
  // One pass in model order keeps the n longest so far, sorted: a later
  // message of the same run time as the last kept one comes after it.
  std::vector<const Message*> kept;
  if (n == 0) return kept;
  kept.reserve(n + 1);
  int32_t shortest = 0;  // the run time of kept.back() once n are kept
  for (const Message& m : messages) {
    if (kind != Analysis::Public && m.Kind != kPm) continue;
    if (kept.size() == n && OwnRunTime(m) <= shortest) continue;
    kept.insert(std::upper_bound(kept.begin(), kept.end(), &m, longer), &m);
    if (kept.size() > n) kept.pop_back();
    shortest = OwnRunTime(*kept.back());
  }
  return kept;
}

}  // namespace results
