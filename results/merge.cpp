// The union of stored results and the net matrix.
#include "results/merge.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>

#include "results/identity.h"

namespace results {

namespace {

bool EarlierWindow(const Result& a, const Result& b) {
  return std::tie(a.Info.FirstDay, a.Info.NowDay, a.Info.NowMinute) <
         std::tie(b.Info.FirstDay, b.Info.NowDay, b.Info.NowMinute);
}

uint16_t HomeIndex(std::vector<BoxId>& homes, const BoxId& box) {
  const auto it = std::find(homes.begin(), homes.end(), box);
  if (it != homes.end()) return static_cast<uint16_t>(it - homes.begin());
  homes.push_back(box);
  return static_cast<uint16_t>(homes.size() - 1);
}

// A run without --to walked to the end of its index: up to its day.
int32_t LastDayOf(const RunInfo& info) {
  return info.LastDay != kNone ? info.LastDay : info.NowDay;
}

void AddCoverage(Coverage& sum, const Coverage& part) {
  sum.Walked += part.Walked;
  for (int i = 0; i < kSkipReasons; ++i) sum.Skipped[i] += part.Skipped[i];
}

// Options and window of the merge: the earliest first and the latest last
// day; block hours of the first input; a weekday filter only where all
// inputs had the same.
RunInfo MergedInfo(const std::vector<Result>& inputs, const std::vector<BoxId>& homes) {
  RunInfo info = inputs.front().Info;
  info.Listing = false;
  info.LastDay = LastDayOf(info);
  for (const Result& in : inputs) {
    const RunInfo& i = in.Info;
    if (i.FirstDay == kNone || (info.FirstDay != kNone && i.FirstDay < info.FirstDay))
      info.FirstDay = i.FirstDay;
    info.LastDay = std::max(info.LastDay, LastDayOf(i));
    if (std::tie(i.NowDay, i.NowMinute) > std::tie(info.NowDay, info.NowMinute))
      info.NowDay = i.NowDay, info.NowMinute = i.NowMinute;
    if (i.WeekFilter != info.WeekFilter || i.WeekdaysOnly != info.WeekdaysOnly)
      info.WeekFilter = info.WeekdaysOnly = false;
    info.Days = std::max(info.Days, i.Days);
  }
  if (info.FirstDay != kNone)
    info.Days = static_cast<uint16_t>(std::clamp(info.LastDay - info.FirstDay + 1, 0, 32767));
  std::vector<std::string> names;
  for (const BoxId& home : homes)
    if (home.Known && std::find(names.begin(), names.end(), home.Name) == names.end())
      names.push_back(home.Name);
  info.OwnBoxName.clear();
  for (const std::string& name : names) info.OwnBoxName += (info.OwnBoxName.empty() ? "" : ", ") + name;
  for (const BoxId& home : homes)
    if (home.Mark != homes.front().Mark) info.OwnBoxMark = 0;
  return info;
}

}  // namespace

Result Merge(std::vector<Result> inputs) {
  Result merged;
  if (inputs.empty()) return merged;
  std::stable_sort(inputs.begin(), inputs.end(), EarlierWindow);
  std::unordered_set<MessageIdentity, MessageIdentityHash> seen;
  for (Result& in : inputs) {
    std::vector<uint16_t> homeOf;
    for (const BoxId& home : in.Homes) homeOf.push_back(HomeIndex(merged.Homes, home));
    AddCoverage(merged.Counts, in.Counts);
    merged.MergedInputs += std::max<uint32_t>(1, in.MergedInputs);
    merged.Duplicates += in.Duplicates;
    for (Message& m : in.Messages) {
      m.Home = m.Home < homeOf.size() ? homeOf[m.Home] : 0;
      if (!seen.insert(IdentityOf(m)).second) {
        ++merged.Duplicates;
        --merged.Counts.Walked;  // walked in two inputs, evaluated once
        continue;
      }
      merged.Messages.push_back(std::move(m));
    }
  }
  merged.Counts.Evaluated = static_cast<uint32_t>(merged.Messages.size());
  merged.Info = MergedInfo(inputs, merged.Homes);
  return merged;
}

NetMatrix NetMatrixOf(const Result& result) {
  NetMatrix matrix;
  if (result.Info.Kind != Analysis::Public) return matrix;
  std::map<std::string, std::map<uint16_t, std::vector<int32_t>>> cells;
  std::vector<uint16_t> homes;
  for (size_t h = 0; h < result.Homes.size(); ++h)
    if (result.Homes[h].Known) homes.push_back(static_cast<uint16_t>(h));
  for (const Message& m : result.Messages)
    if (m.Kind == kNetwork && m.Home < result.Homes.size() && result.Homes[m.Home].Known)
      cells[m.Box][m.Home].push_back(m.WA);
  std::stable_sort(homes.begin(), homes.end(), [&](uint16_t a, uint16_t b) {
    const BoxId &x = result.Homes[a], &y = result.Homes[b];
    return std::tie(x.Name, x.Mark) < std::tie(y.Name, y.Mark);
  });
  for (uint16_t h : homes) matrix.Receivers.push_back(result.Homes[h]);
  for (auto& [sender, byHome] : cells) {
    matrix.Senders.push_back(sender);
    std::vector<Summary> row;
    for (uint16_t h : homes) row.push_back(Summarize(std::move(byHome[h])));
    matrix.Cells.push_back(std::move(row));
  }
  return matrix;
}

}  // namespace results
